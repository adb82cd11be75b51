#include "transfer/image_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "shell/run_error.h"

namespace transfer {
namespace {

int openFiles = 0;

}  // namespace

ImageFile::ImageFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A folder or a device is no image; and while the upload runs no other program may hold it.
    const bool usable = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                        ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (!usable) {
        if (fd >= 0) ::close(fd);
        throw shell::RunError("Cannot open file " + path);
    }
    fd_ = fd;
    ++openFiles;
}

ImageFile::~ImageFile() { close(); }

void ImageFile::close() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    --openFiles;
}

std::size_t ImageFile::read(std::uint8_t* buffer, std::size_t n) {
    if (fd_ < 0) return 0;
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd_, buffer + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return 0;  // a failed read counts as nothing read
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

int ImageFile::openCount() { return openFiles; }

void dropLegacyHead(ImageFile& file) {
    std::array<std::uint8_t, 1024> piece{};
    for (int i = 0; i < 64; ++i) file.read(piece.data(), piece.size());
}

}  // namespace transfer
