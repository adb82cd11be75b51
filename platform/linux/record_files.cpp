// The record's files on Linux: open(2) with O_EXCL for a session file, flock(2) for the shared
// history, write(2) for the console's streams (never stdio: a stream blocked in a pipe must not hold
// a buffer that the end of the program would try to flush).
#include "record/record_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace shell {

namespace {

namespace fs = std::filesystem;

std::string errnoText(int error) { return std::strerror(error); }

class LinuxFile : public RecordFile {
public:
    explicit LinuxFile(int fd) : fd_(fd) {}
    ~LinuxFile() override { ::close(fd_); }

    bool append(std::string_view bytes) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? errnoText(errno) : "nothing was written";
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    std::optional<std::string> readFrom(std::uint64_t from) override {
        std::string text;
        char chunk[16 * 1024];
        for (off_t at = static_cast<off_t>(from);;) {
            const ssize_t n = ::pread(fd_, chunk, sizeof chunk, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = errnoText(errno);
                return std::nullopt;
            }
            if (n == 0) return text;
            text.append(chunk, static_cast<std::size_t>(n));
            at += n;
        }
    }

    std::optional<std::uint64_t> size() override {
        struct stat info {};
        if (::fstat(fd_, &info) == 0) return static_cast<std::uint64_t>(info.st_size);
        error_ = errnoText(errno);
        return std::nullopt;
    }

    bool truncateTo(std::uint64_t size) override {
        if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return true;
        error_ = errnoText(errno);
        return false;
    }

    std::string error() const override { return error_; }

private:
    int fd_;
    std::string error_;
};

RecordFileOpening failed(std::string why) {
    return {RecordFileOpening::Result::Failed, nullptr, std::move(why)};
}

class LinuxRecordFiles : public RecordFiles {
public:
    RecordFileOpening createNew(const fs::path& path) override {
        // O_EXCL alone already refuses a link in the name's place; O_NOFOLLOW says so twice.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) return {RecordFileOpening::Result::Exists, nullptr, "it exists"};
            return failed(errnoText(errno));
        }
        return {RecordFileOpening::Result::Opened, std::make_unique<LinuxFile>(fd), {}};
    }

    RecordFileOpening openLocked(const fs::path& path, std::chrono::milliseconds wait, bool create) override {
        // O_NONBLOCK: a FIFO (or a device) in the file's place must not stop the open; it is
        // refused below. O_NOFOLLOW: a symbolic link in the file's place is refused (ELOOP), never
        // followed to its target.
        const int fd = ::open(path.c_str(),
                              O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | (create ? O_CREAT : 0), 0644);
        if (fd < 0) {
            if (errno == ENOENT && !create) return {RecordFileOpening::Result::Missing, nullptr, "there is no such file"};
            if (errno == EISDIR) return failed("it is a folder");
            if (errno == ELOOP) return failed("it is a symbolic link");
            return failed(errnoText(errno));
        }
        auto file = std::make_unique<LinuxFile>(fd);
        struct stat info {};
        if (::fstat(fd, &info) != 0) return failed(errnoText(errno));
        if (S_ISDIR(info.st_mode)) return failed("it is a folder");
        if (!S_ISREG(info.st_mode)) return failed("it is not a regular file");
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        const auto until = std::chrono::steady_clock::now() + wait;
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) return failed("cannot lock it: " + errnoText(errno));
            if (std::chrono::steady_clock::now() >= until)
                return {RecordFileOpening::Result::Busy, nullptr, "another program holds its lock"};
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {RecordFileOpening::Result::Opened, std::move(file), {}};
    }

    bool writeStream(Stream stream, std::string_view bytes) override {
        const int fd = stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO;
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
};

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string benchName() {
    if (std::string named = env("DOWNLOADER_BENCH"); !named.empty()) return named;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return {};
    return host;
}

std::optional<fs::path> recordFolder() {
    const std::string named = env("DOWNLOADER_RECORD_DIR");
    if (meansRecordOff(named)) return std::nullopt;
    if (!named.empty()) return fs::path(named);
    const std::string state = env("XDG_STATE_HOME");
    // Only an absolute path counts, as the convention says.
    if (!state.empty() && fs::path(state).is_absolute()) return fs::path(state) / "stb-downloader";
    const std::string home = env("HOME");
    if (home.empty()) return std::nullopt;
    return fs::path(home) / ".local" / "state" / "stb-downloader";
}

RecordFiles& platformRecordFiles() {
    // Never destroyed: a writer thread still blocked at the end of the program may use it.
    static RecordFiles& files = *new LinuxRecordFiles;
    return files;
}

}  // namespace shell
