/*
 * Holds a whole description file in memory and hands it out line by line, pos_ marking the next
 * unread byte and linesRead_ counting every readLine call, even past the end. fieldError rescans
 * the text through lineCount and the LF-only check, so it belongs right after the readLine whose
 * field failed.
 */
#include "runtime/text_file.h"

#include <algorithm>

#include "runtime/file_reading.h"

namespace shell {
namespace {

// A UTF-8 byte-order mark at the start is no part of the first line (an editor that saves as UTF-8
// writes one); Ctrl-Z ends the file.
void takeText(std::string& text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    if (auto eof = text.find('\x1A'); eof != std::string::npos) text.resize(eof);
}

}  // namespace

TextFile::TextFile(const std::string& path) : name_(path), text_(readDescriptionFile(path)) { takeText(text_); }

TextFile TextFile::fromText(std::string_view text) {
    TextFile file;
    file.text_.assign(text);
    takeText(file.text_);
    return file;
}

std::string TextFile::readLine() {
    // Counted before the end check, so a read past the end still advances lineNumber and
    // fieldError can report the line as missing.
    ++linesRead_;
    if (atEnd()) return {};
    const std::size_t cr = text_.find('\r', pos_);
    if (cr == std::string::npos) {
        std::string line = text_.substr(pos_);
        pos_ = text_.size();
        return line;
    }
    std::string line = text_.substr(pos_, cr - pos_);
    pos_ = cr + 1;
    // CR LF is taken as one line end; a CR that ends the text leaves pos_ at the size, so no empty
    // line follows it.
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    return line;
}

int TextFile::lineCount() const {
    if (text_.empty()) return 0;
    int lines = 0;
    // Counts as readLine splits: "a\r\nb" gives 2, and "a\r" gives 1 because a final CR ends the
    // loop instead of starting a line.
    for (std::size_t at = 0; at < text_.size(); ++lines) {
        const std::size_t cr = text_.find('\r', at);
        if (cr == std::string::npos) return lines + 1;
        at = cr + 1;
        if (at < text_.size() && text_[at] == '\n') ++at;
    }
    return lines;
}

bool TextFile::endsLinesInLineFeedsOnly() const {
    return text_.find('\n') != std::string::npos && text_.find('\r') == std::string::npos;
}

FileError TextFile::fieldError(const RunError& conversion, std::string_view field, std::string_view expected) const {
    const std::string where = "  - " + shownText(name_.empty() ? "the file" : name_) + ", line " +
                              std::to_string(linesRead_) + " (" + std::string(field) + "): ";
    const int count = lineCount();
    std::vector<std::string> lines;
    // A field read past the last line: with 3 lines and linesRead_ at 4, the log says the field is
    // missing and that the file has 3 lines.
    if (linesRead_ > count)
        lines.push_back(where + "missing, the file has " + std::to_string(count) + (count == 1 ? " line" : " lines") +
                        "; expected " + std::string(expected) + ".");
    else
        lines.push_back(where + "expected " + std::string(expected) + ".");
    if (endsLinesInLineFeedsOnly())
        lines.push_back("  - " + shownText(name_.empty() ? "the file" : name_) +
                        ": its lines end in LF alone; each line must end in CR LF (as a Windows editor writes).");
    return FileError(shownText(conversion.what()), std::move(lines));
}

}  // namespace shell
