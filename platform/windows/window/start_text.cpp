#include "platform/windows/window/start_text.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "platform/windows/window/wide_text.h"

namespace shell::win32 {

namespace {

bool usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// A console takes wide text (any letters); a file or a pipe takes the UTF-8 bytes.
bool write(HANDLE handle, const std::string& text) {
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = widen(text);
        return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) != 0;
    }
    return WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != 0;
}

}  // namespace

std::string boxText(const std::string& text) {
    // A box's font is not of fixed width and the box wraps long lines itself: the columns go, a
    // line indented far (the rest of an option's text, of a usage line) joins the one before it,
    // and a gap inside a line (between an option and what it does) becomes a colon.
    std::string result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        const std::size_t lead = std::min(line.find_first_not_of(' '), line.size());
        if (lead >= 8 && !result.empty() && result.back() == '\n') result.back() = ' ';
        for (std::size_t i = lead; i < line.size();) {
            const std::size_t blanks = std::min(line.find_first_not_of(' ', i), line.size()) - i;
            if (blanks >= 2) {
                result += ": ";
                i += blanks;
            } else {
                result += line[i++];
            }
        }
        result += '\n';
        start = end + 1;
    }
    return result;
}

std::vector<std::string> commandLineArguments() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (words == nullptr) return arguments;
    for (int i = 1; i < count; ++i) {
        std::string argument = narrow(words[i]);
        // A folder ending in a backslash, quoted ("C:\", as Explorer gives the open drive), reads
        // as ending in a quote; no Windows name has one.
        if (argument.ends_with('"')) argument.back() = '\\';
        arguments.push_back(std::move(argument));
    }
    LocalFree(words);
    return arguments;
}

void sayOutsideWindow(std::string_view title, const std::string& text, bool error) {
    const HANDLE given = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (usable(given) && write(given, text)) return;
    // Started from a command prompt: its console, on a line of its own after the prompt it has
    // already shown again.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           nullptr, OPEN_EXISTING, 0, nullptr);
        const bool said = usable(console) && write(console, "\n" + text);
        if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
        FreeConsole();
        if (said) return;
    }
    MessageBoxW(nullptr, widen(boxText(text)).c_str(), widen(title).c_str(),
                MB_OK | MB_SETFOREGROUND | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}

}  // namespace shell::win32
