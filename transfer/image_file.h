// The image file, held from the start of an upload to its end and closed on every way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/file_open.h"

namespace transfer {

class ImageFile {
public:
    // Opens the file for reading, not shared with other programs (on Windows nobody else may open
    // it; on Linux no other upload may take it). Throws shell::RunError "Cannot open file %s"
    // (with the name) when it cannot be opened, is held elsewhere or is not a regular file.
    explicit ImageFile(const std::string& path);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Reads up to n bytes; returns the count read, 0 at the end or on a failed read. The file is
    // read ahead kReadAhead bytes at a time: one system call for 64 blocks.
    std::size_t read(std::uint8_t* buffer, std::size_t n);
    static constexpr std::size_t kReadAhead = 64 * 1024;
    void close();
    bool isOpen() const { return file_.isOpen(); }

    // How many image files are open in this process (tests check that every way out closes it).
    static int openCount();

private:
    // Fills the read-ahead from the file; false at its end or on a failed read.
    bool refill();

    shell::ReadOnlyFile file_;
    std::vector<std::uint8_t> ahead_;  // read from the file, not yet handed out
    std::size_t next_ = 0;             // the first byte of ahead_ not handed out
    bool failed_ = false;              // a read failed: the file reads as ended from there
};

}  // namespace transfer
