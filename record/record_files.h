// The files the record writes, as the platform opens them: a session file created exclusively, a
// shared file appended under an exclusive lock that is waited for a limited time, the console's two
// streams, and the folder the records go to. Each platform implements it once
// (platform/linux/record_files.cpp, platform/windows/record_files.cpp); a test may stand in for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Where the records go: DOWNLOADER_RECORD_DIR when set ("off" in any case: nothing); else the
// user's own folder for programs' state. Nothing when recording is off or no such folder is known.
std::optional<std::filesystem::path> recordFolder();

// Whether DOWNLOADER_RECORD_DIR's value (UTF-8) turns the record off: "off", whatever its case, as
// a Windows user types it.
inline bool meansRecordOff(std::string_view value) {
    constexpr std::string_view off = "off";
    if (value.size() != off.size()) return false;
    for (std::size_t i = 0; i < off.size(); ++i)
        if ((value[i] | 0x20) != off[i]) return false;  // ASCII letters only: 'O' | 0x20 is 'o'
    return true;
}

// The bench the history names: DOWNLOADER_BENCH when set, else the computer's name (UTF-8).
std::string benchName();

// A file of the record, open for writing; closed (and its lock let go) when destroyed.
class RecordFile {
public:
    virtual ~RecordFile() = default;
    // Writes all of the bytes at the file's end. False when they could not all be written.
    virtual bool append(std::string_view bytes) = 0;
    // The file from byte `from` to its end (a locked file only); nothing when it cannot be read.
    virtual std::optional<std::string> readFrom(std::uint64_t from) = 0;
    // The file's length in bytes; nothing when it cannot be had.
    virtual std::optional<std::uint64_t> size() = 0;
    // Cuts the file back to `size` bytes: a write that failed halfway is taken back so, and an
    // emptied history-pending.csv is cut to 0.
    virtual bool truncateTo(std::uint64_t size) = 0;
    // The reason of the last failure, as a sentence part ("No space left on device").
    virtual std::string error() const = 0;
};

struct RecordFileOpening {
    enum class Result {
        Opened,
        Exists,   // createNew: the name is taken
        Missing,  // openLocked without create: there is no such file
        Busy,     // openLocked: the lock (or, on Windows, the file held without sharing) was not had in time
        Failed,   // anything else; why says it
    };
    Result result = Result::Failed;
    std::unique_ptr<RecordFile> file;
    std::string why;
};

class RecordFiles {
public:
    enum class Stream { Output, Error };

    virtual ~RecordFiles() = default;
    // Neither opening follows a symbolic link (on Windows: a reparse point) in the file's own place:
    // a link there is refused (Failed, "it is a symbolic link"), and its target is never read,
    // written or cut. The record's folder is shared by many people; a link could turn the record's
    // writes against another file of the operator's.
    //
    // Creates the file anew; Exists when a file (of any kind, a link too) has that name already.
    virtual RecordFileOpening createNew(const std::filesystem::path& path) = 0;
    // Opens a regular file for appending, with an exclusive lock on it that holds between programs
    // (also between PCs on a network share), waiting at most `wait` for it. Creates the file when
    // `create`. Anything but a regular file (a folder, a FIFO, a device, a link) is refused without
    // waiting.
    virtual RecordFileOpening openLocked(const std::filesystem::path& path, std::chrono::milliseconds wait,
                                         bool create) = 0;
    // Writes the bytes to the process's standard output or error, unbuffered. False when the stream
    // is gone (no console, closed).
    virtual bool writeStream(Stream stream, std::string_view bytes) = 0;
};

// The platform's, for the life of the process.
RecordFiles& platformRecordFiles();

// A path as UTF-8 text, for messages and the record.
inline std::string pathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace shell
