// The run time's text-file reading, as the description files need it.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// The whole file is read when it is opened. A line ends at CR or CR LF; a lone LF does not end a
// line. Ctrl-Z (26) ends the file. Reading past the end is no error and gives empty lines.
class TextFile {
public:
    // Throws RunError with the file-open text when the file cannot be opened or read.
    explicit TextFile(const std::string& path);
    // A reader over text already in memory.
    static TextFile fromText(std::string_view text);

    std::string readLine();
    bool atEnd() const { return pos_ >= text_.size(); }

private:
    TextFile() = default;
    std::string text_;
    std::size_t pos_ = 0;
};

}  // namespace shell
