#include "transfer/image_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "runtime/run_error.h"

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
    ahead_.clear();
    next_ = 0;
    --openFiles;
}

std::size_t ImageFile::read(std::uint8_t* buffer, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        if (next_ == ahead_.size() && !refill()) break;
        const std::size_t take = std::min(n - got, ahead_.size() - next_);
        std::memcpy(buffer + got, ahead_.data() + next_, take);
        next_ += take;
        got += take;
    }
    return got;
}

bool ImageFile::refill() {
    ahead_.clear();
    next_ = 0;
    if (fd_ < 0 || failed_) return false;
    ahead_.resize(kReadAhead);
    std::size_t got = 0;
    while (got < ahead_.size()) {
        const ssize_t r = ::read(fd_, ahead_.data() + got, ahead_.size() - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            // A failed read ends the file: what follows it is never handed out, so no later read
            // can resume past a gap.
            failed_ = true;
            ahead_.clear();
            return false;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    ahead_.resize(got);
    return got > 0;
}

int ImageFile::openCount() { return openFiles; }

}  // namespace transfer
