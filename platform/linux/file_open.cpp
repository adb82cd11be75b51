// The operator's files on Linux: POSIX descriptors; names and texts in UTF-8.
#include "runtime/file_open.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

namespace shell {
namespace {

FileFault faultOf(int error, const std::string& path) {
    switch (error) {
    case ENOENT: return folderOfExists(path) ? FileFault::NotFound : FileFault::NoFolder;
    case ENOTDIR:
    case ENAMETOOLONG: return FileFault::NoFolder;
    case EACCES:
    case EPERM: return FileFault::AccessDenied;
    case EISDIR: return FileFault::NotAFile;
    case EWOULDBLOCK: return FileFault::InUse;
    default: return FileFault::Other;
    }
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::string& path, Hold hold) {
    // The descriptor, or the error number of why there is none.
    const auto open = [&]() -> std::pair<int, int> {
        // The kind is looked at before the open: a FIFO would wait in open() for a writer, and a
        // terminal or a serial port would be set up by it.
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return {-1, errno};
        if (!S_ISREG(st.st_mode)) return {-1, EISDIR};
        // Non-blocking as well, should the name be replaced by something else in between.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return {-1, errno};
        int error = 0;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) error = EISDIR;
        // An advisory lock between the programs: uploads share it, a writer that takes the
        // exclusive lock waits until the last upload has ended, and one that holds it already
        // keeps the upload out.
        else if (hold == Hold::NoWriters && ::flock(fd, LOCK_SH | LOCK_NB) != 0) error = errno;
        if (error != 0) {
            ::close(fd);
            return {-1, error};
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        length_ = static_cast<std::int64_t>(st.st_size);
        return {fd, 0};
    };
    const auto [fd, error] = open();
    if (fd < 0) {
        fault_ = faultOf(error, path);
        systemError_ = error;
        return;
    }
    handle_ = fd;
}

ReadOnlyFile::~ReadOnlyFile() { close(); }

void ReadOnlyFile::close() {
    if (handle_ == kClosed) return;
    ::close(static_cast<int>(handle_));
    handle_ = kClosed;
}

std::ptrdiff_t ReadOnlyFile::read(void* buffer, std::size_t n) {
    if (handle_ == kClosed) return -1;
    for (;;) {
        const ssize_t got = ::read(static_cast<int>(handle_), buffer, n);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        systemError_ = errno;
        return -1;
    }
}

bool folderOfExists(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (parent.empty()) return true;
    std::error_code ec;
    return std::filesystem::is_directory(parent, ec);
}

std::string shownText(std::string_view fileText) { return std::string(fileText); }

}  // namespace shell
