// The operator's files as the system gives them: what kind a file is, opening one for reading,
// and the texts they hold. Declared here for the plain code; each platform implements it
// (platform/linux/file_open.cpp, platform/windows/file_open.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

// Why a file could not be opened.
enum class FileFault {
    None,
    NotFound,      // no such file in an existing folder
    NoFolder,      // the folder named does not exist, or the name is malformed
    AccessDenied,  // the system refused access
    NotAFile,      // a folder, a device, a FIFO or a socket: nothing the programs read
    InUse,         // held by another program that writes it (an image keeps writers out)
    Other,         // any other cause; systemError() tells which
};

// A regular file open for reading. Names are given as the operator's files write them: UTF-8 on
// Linux, the system's ANSI code page on Windows. Anything that is not a regular file is refused
// before it is opened in a way that could wait (a FIFO, a terminal), and nothing is read from it.
class ReadOnlyFile {
public:
    // Shared: others may read and write it meanwhile (a description file). NoWriters: others may
    // read it, also as NoWriters (eight uploads of one image at once), but no program may write
    // it while it is held (the image during an upload): on Linux a shared lock, which a writer's
    // exclusive lock waits for; on Windows no sharing but for reading. A file held by a writer is
    // refused (InUse).
    enum class Hold { Shared, NoWriters };

    ReadOnlyFile() = default;
    ReadOnlyFile(const std::string& path, Hold hold);
    ~ReadOnlyFile();
    ReadOnlyFile(ReadOnlyFile&& other) noexcept { *this = std::move(other); }
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept {
        if (this == &other) return *this;
        close();
        handle_ = std::exchange(other.handle_, kClosed);
        fault_ = other.fault_;
        systemError_ = other.systemError_;
        length_ = other.length_;
        return *this;
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool isOpen() const { return handle_ != kClosed; }
    FileFault fault() const { return fault_; }
    int systemError() const { return systemError_; }  // the system's number for the fault or a failed read
    std::int64_t length() const { return length_; }   // the length when it was opened

    // Reads up to n bytes: the count read, 0 at the end, -1 when the read failed.
    std::ptrdiff_t read(void* buffer, std::size_t n);
    void close();

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;  // the descriptor on Linux, the HANDLE on Windows
    FileFault fault_ = FileFault::None;
    int systemError_ = 0;
    std::int64_t length_ = -1;
};

// Whether the folder a path names (its parent) exists; true for a bare name.
bool folderOfExists(const std::string& path);

// A text of an operator's file, as the window, the boxes and the record show it (UTF-8). Linux
// takes the files as UTF-8 and keeps the bytes; Windows converts from the system's ANSI code page.
std::string shownText(std::string_view fileText);

}  // namespace shell
