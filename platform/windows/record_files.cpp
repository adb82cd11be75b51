// The record's files on Windows: CreateFileW with CREATE_NEW for a session file, LockFileEx for the
// shared history (a program that holds it without sharing, as a spreadsheet does, is waited for like
// the lock), WriteFile for the console's streams, and the record folder from the wide API so that an
// account name outside ASCII works.
#include "record/record_files.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <system_error>
#include <thread>

namespace shell {

namespace {

namespace fs = std::filesystem;

std::string systemText(DWORD error) {
    std::string text = std::system_category().message(static_cast<int>(error));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return text;
}

class WindowsFile : public RecordFile {
public:
    explicit WindowsFile(HANDLE handle) : handle_(handle) {}
    ~WindowsFile() override { CloseHandle(handle_); }  // the lock goes with the handle

    bool append(std::string_view bytes) override {
        LARGE_INTEGER zero{};
        if (!SetFilePointerEx(handle_, zero, nullptr, FILE_END)) return fail();
        while (!bytes.empty()) {
            DWORD written = 0;
            const DWORD n = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
            if (!WriteFile(handle_, bytes.data(), n, &written, nullptr)) return fail();
            if (written == 0) {
                error_ = "nothing was written";
                return false;
            }
            bytes.remove_prefix(written);
        }
        return true;
    }

    std::optional<std::string> readFrom(std::uint64_t from) override {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(from);
        if (!SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN)) {
            fail();
            return std::nullopt;
        }
        std::string text;
        char chunk[16 * 1024];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(handle_, chunk, sizeof chunk, &got, nullptr)) {
                fail();
                return std::nullopt;
            }
            if (got == 0) return text;
            text.append(chunk, got);
        }
    }

    std::optional<std::uint64_t> size() override {
        LARGE_INTEGER length{};
        if (GetFileSizeEx(handle_, &length)) return static_cast<std::uint64_t>(length.QuadPart);
        fail();
        return std::nullopt;
    }

    bool truncateTo(std::uint64_t size) override {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(size);
        if (!SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_)) return fail();
        return true;
    }

    std::string error() const override { return error_; }
    HANDLE handle() const { return handle_; }

private:
    bool fail() {
        error_ = systemText(GetLastError());
        return false;
    }

    HANDLE handle_;
    std::string error_;
};

RecordFileOpening failed(std::string why) {
    return {RecordFileOpening::Result::Failed, nullptr, std::move(why)};
}

bool hasAttribute(const fs::path& path, DWORD attribute) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & attribute) != 0;
}

// A link: a reparse point that names another file (a symbolic link, a junction). Other reparse
// points (a file kept in the cloud, a deduplicated one) are the file itself.
bool isLink(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

bool linkAt(const fs::path& path) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return isLink(found.dwFileAttributes, found.dwReserved0);  // dwReserved0: the reparse tag
}

// What a handle opened with FILE_FLAG_OPEN_REPARSE_POINT holds: the file, a link itself (never its
// target), or another kind of reparse point.
enum class Opened { File, Link, OtherReparsePoint };

Opened openedKind(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) ||
        (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return Opened::File;
    return isLink(info.FileAttributes, info.ReparseTag) ? Opened::Link : Opened::OtherReparsePoint;
}

class WindowsRecordFiles : public RecordFiles {
public:
    RecordFileOpening createNew(const fs::path& path) override {
        // CREATE_NEW fails on any name that exists, a link's too.
        const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                return {RecordFileOpening::Result::Exists, nullptr, "it exists"};
            return failed(systemText(error));
        }
        return {RecordFileOpening::Result::Opened, std::make_unique<WindowsFile>(handle), {}};
    }

    RecordFileOpening openLocked(const fs::path& path, std::chrono::milliseconds wait, bool create) override {
        // A link to a folder is a link first (it could not be opened as a file to be refused below).
        if (linkAt(path)) return failed("it is a symbolic link");
        if (hasAttribute(path, FILE_ATTRIBUTE_DIRECTORY)) return failed("it is a folder");
        const auto until = std::chrono::steady_clock::now() + wait;
        const auto late = [&] { return std::chrono::steady_clock::now() >= until; };
        const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
        // FILE_FLAG_OPEN_REPARSE_POINT: a link in the file's place is opened itself, never its
        // target, and refused below before anything is read or written.
        DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
        std::unique_ptr<WindowsFile> file;
        while (!file) {
            // Others may open it too, to wait for the lock; a program that opened it without
            // sharing (a spreadsheet) is waited for, then counted as busy.
            const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              create ? OPEN_ALWAYS : OPEN_EXISTING, flags, nullptr);
            if (handle == INVALID_HANDLE_VALUE) {
                const DWORD error = GetLastError();
                if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
                    if (late()) return {RecordFileOpening::Result::Busy, nullptr, "another program holds it open"};
                    pause();
                    continue;
                }
                if (!create && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
                    return {RecordFileOpening::Result::Missing, nullptr, "there is no such file"};
                return failed(systemText(error));
            }
            file = std::make_unique<WindowsFile>(handle);
            if ((flags & FILE_FLAG_OPEN_REPARSE_POINT) == 0) break;
            const Opened kind = openedKind(handle);
            if (kind == Opened::Link) return failed("it is a symbolic link");
            // A file in the cloud (or deduplicated) is opened again the ordinary way, so that the
            // system serves its contents.
            if (kind == Opened::OtherReparsePoint) {
                file.reset();
                flags = FILE_ATTRIBUTE_NORMAL;
            }
        }
        const HANDLE handle = file->handle();
        if (GetFileType(handle) != FILE_TYPE_DISK) return failed("it is not a regular file");
        OVERLAPPED whole{};
        while (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
            const DWORD error = GetLastError();
            if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
                return failed("cannot lock it: " + systemText(error));
            if (late()) return {RecordFileOpening::Result::Busy, nullptr, "another program holds its lock"};
            pause();
        }
        return {RecordFileOpening::Result::Opened, std::move(file), {}};
    }

    bool writeStream(Stream stream, std::string_view bytes) override {
        // Asked each time: a console may be attached after the start.
        const HANDLE handle = GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0)
                return false;
            bytes.remove_prefix(written);
        }
        return true;
    }
};

}  // namespace

std::string benchName() {
    const auto utf8 = [](std::wstring_view wide) {
        const std::u8string text = fs::path(wide).u8string();
        return std::string(text.begin(), text.end());
    };
    if (const wchar_t* named = _wgetenv(L"DOWNLOADER_BENCH"); named != nullptr && *named != L'\0') return utf8(named);
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &length)) return {};
    return utf8(std::wstring_view(name, length));
}

std::optional<fs::path> recordFolder() {
    if (const wchar_t* named = _wgetenv(L"DOWNLOADER_RECORD_DIR"); named != nullptr && *named != L'\0') {
        const std::u8string text = fs::path(named).u8string();
        if (meansRecordOff(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()))) return std::nullopt;
        return fs::path(named);
    }
    PWSTR local = nullptr;
    std::optional<fs::path> folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local)) && local != nullptr)
        folder = fs::path(local) / L"stb-downloader";
    CoTaskMemFree(local);
    return folder;
}

RecordFiles& platformRecordFiles() {
    // Never destroyed: a writer thread still blocked at the end of the program may use it.
    static RecordFiles& files = *new WindowsRecordFiles;
    return files;
}

}  // namespace shell
