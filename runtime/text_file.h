// The run time's text-file reading, as the description files need it.
#pragma once

#include <string>
#include <string_view>

namespace shell {

class FileError;
class RunError;

// The whole file is read when it is opened. A line ends at CR or CR LF; a lone LF does not end a
// line. Ctrl-Z (26) ends the file; a UTF-8 byte-order mark at its start is skipped. Reading past
// the end is no error and gives empty lines.
class TextFile {
public:
    // Throws FileError (file_reading.h) when the file cannot be opened or read, or is larger than
    // a description file can be.
    explicit TextFile(const std::string& path);
    // A reader over text already in memory.
    static TextFile fromText(std::string_view text);

    std::string readLine();
    bool atEnd() const { return pos_ >= text_.size(); }

    // The number of the line readLine() gave last, from 1; 0 before the first.
    int lineNumber() const { return linesRead_; }
    // How many lines the file holds.
    int lineCount() const;
    // True when the file has line feeds but no carriage return: written by an editor that ends
    // lines in LF alone, so that it reads as one line.
    bool endsLinesInLineFeedsOnly() const;

    // A conversion of the line read last failed: the error for the box keeps the run time's text;
    // its log lines name the file, the line, the field and what was expected there (and say so
    // when the file's lines end in LF alone).
    FileError fieldError(const RunError& conversion, std::string_view field, std::string_view expected) const;

private:
    TextFile() = default;
    std::string name_;  // the file's name, for the log lines
    std::string text_;
    std::size_t pos_ = 0;
    int linesRead_ = 0;
};

}  // namespace shell
