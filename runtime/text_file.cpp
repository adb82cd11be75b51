#include "runtime/text_file.h"

#include "runtime/file_reading.h"

namespace shell {

TextFile::TextFile(const std::string& path) : text_(readWholeFile(path)) {
    if (auto eof = text_.find('\x1A'); eof != std::string::npos) text_.resize(eof);
}

TextFile TextFile::fromText(std::string_view text) {
    TextFile file;
    file.text_.assign(text);
    if (auto eof = file.text_.find('\x1A'); eof != std::string::npos) file.text_.resize(eof);
    return file;
}

std::string TextFile::readLine() {
    if (atEnd()) return {};
    const std::size_t cr = text_.find('\r', pos_);
    if (cr == std::string::npos) {
        std::string line = text_.substr(pos_);
        pos_ = text_.size();
        return line;
    }
    std::string line = text_.substr(pos_, cr - pos_);
    pos_ = cr + 1;
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
    return line;
}

}  // namespace shell
