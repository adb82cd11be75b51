// The operator's files on Windows: names and texts in the system's ANSI code page, as the files
// written on the bench hold them; opened through the wide API.
#include "runtime/file_open.h"

#include <windows.h>

#include <string>

namespace shell {
namespace {

// The name exactly as written, in the system's ANSI code page.
std::wstring wideName(std::string_view name) {
    if (name.empty()) return {};
    const int size = static_cast<int>(name.size());
    const int length = ::MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, name.data(), size, wide.data(), length);
    return wide;
}

// The folder part of a name: everything before its last separator.
std::wstring folderOf(const std::wstring& name) {
    const std::size_t cut = name.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return {};
    if (cut == 0 || (cut == 2 && name[1] == L':')) return name.substr(0, cut + 1);  // "\", "C:\"
    return name.substr(0, cut);
}

bool isFolder(const std::wstring& name) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

FileFault faultOf(DWORD error, const std::string& path) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return folderOfExists(path) ? FileFault::NotFound : FileFault::NoFolder;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE: return FileFault::NoFolder;
    case ERROR_ACCESS_DENIED: return FileFault::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FileFault::InUse;
    default: return FileFault::Other;
    }
}

}  // namespace

ReadOnlyFile::ReadOnlyFile(const std::string& path, Hold hold) {
    const std::wstring name = wideName(path);
    // Folders are refused by name; anything else that is not a file on a disk (a port, a pipe, a
    // console, "NUL") by its type right after the open, before anything is read.
    if (isFolder(name)) {
        fault_ = FileFault::NotAFile;
        systemError_ = ERROR_ACCESS_DENIED;
        return;
    }
    // An image is shared with readers only: other uploads may send it, nobody may change it.
    const DWORD share = hold == Hold::NoWriters ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        fault_ = faultOf(error, path);
        systemError_ = static_cast<int>(error);
        return;
    }
    LARGE_INTEGER size{};
    if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size)) {
        ::CloseHandle(file);
        fault_ = FileFault::NotAFile;
        systemError_ = ERROR_ACCESS_DENIED;
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    length_ = size.QuadPart;
}

ReadOnlyFile::~ReadOnlyFile() { close(); }

void ReadOnlyFile::close() {
    if (handle_ == kClosed) return;
    ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = kClosed;
}

std::ptrdiff_t ReadOnlyFile::read(void* buffer, std::size_t n) {
    if (handle_ == kClosed) return -1;
    DWORD got = 0;
    const DWORD want = n > 0x4000'0000 ? 0x4000'0000 : static_cast<DWORD>(n);
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &got, nullptr)) {
        systemError_ = static_cast<int>(::GetLastError());
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

bool folderOfExists(const std::string& path) {
    const std::wstring folder = folderOf(wideName(path));
    return folder.empty() || isFolder(folder);
}

std::string shownText(std::string_view fileText) {
    const std::wstring wide = wideName(fileText);
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

}  // namespace shell
