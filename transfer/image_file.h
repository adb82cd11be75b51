// The image file, held from the start of an upload to its end and closed on every way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace transfer {

class ImageFile {
public:
    // Opens the file for reading, not shared with other programs. Throws shell::RunError
    // "Cannot open file %s" (with the name) when it cannot be opened.
    explicit ImageFile(const std::string& path);
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Reads up to n bytes; returns the count read, 0 at the end or on a failed read. The file is
    // read ahead kReadAhead bytes at a time: one system call for 64 blocks.
    std::size_t read(std::uint8_t* buffer, std::size_t n);
    static constexpr std::size_t kReadAhead = 64 * 1024;
    void close();
    bool isOpen() const { return fd_ >= 0; }

    // How many image files are open in this process (tests check that every way out closes it).
    static int openCount();

private:
    // Fills the read-ahead from the file; false at its end or on a failed read.
    bool refill();

    int fd_ = -1;
    std::vector<std::uint8_t> ahead_;  // read from the file, not yet handed out
    std::size_t next_ = 0;             // the first byte of ahead_ not handed out
    bool failed_ = false;              // a read failed: the file reads as ended from there
};

}  // namespace transfer
