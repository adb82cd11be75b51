/*
 * Starts this same program again as a child for one rack position. Its command line is quoted so
 * the child's C run time splits it back into the same arguments, the word is written as the first
 * line of its standard input, its standard output is read back line by line through a pipe, and
 * its standard error goes to NUL. Process owns the child's handles: stop asks with Ctrl-Break in
 * the child's own process group, while kill and the destructor terminate it. RackHost also gives
 * the console's width, writes to it, reads files and resolves folders through wide paths.
 */
#include "platform/windows/headless/rack_host.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "record/exit_status.h"
#include "platform/windows/headless/hidden_line.h"
#include "platform/windows/window/wide_text.h"

namespace shell::win32 {
namespace {

// One argument as the C run time of the program started splits its command line again.
std::wstring quotedArgument(const std::wstring& argument) {
    // An argument with no blank, tab, newline or quote passes as it stands; an empty one still
    // gets quotes, or it would vanish.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') quoted.append(backslashes * 2 + 1, L'\\');
        else quoted.append(backslashes, L'\\');
        quoted.push_back(*it);
    }
    return quoted + L"\"";
}

class Process : public PositionProcess {
public:
    // Owns the process and thread handles and the read end of the output pipe; the destructor
    // closes each once.
    Process(PROCESS_INFORMATION info, HANDLE output) : info_(info), output_(output) {}
    ~Process() override {
        // A child never waited for is terminated with the failed status before its handles are
        // closed.
        if (!ended_) TerminateProcess(info_.hProcess, exit_status::kFailed);
        CloseHandle(output_);
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
    }

    // Returns a line without its newline or a trailing carriage return, keeping bytes after it in
    // buffer_ for the next call. When the pipe ends or fails, what remains comes back as a last
    // line, then nullopt once buffer_ is empty.
    std::optional<std::string> readLine() override {
        for (;;) {
            if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            char chunk[4096];
            DWORD n = 0;
            if (!ReadFile(output_, chunk, sizeof chunk, &n, nullptr) || n == 0) {
                if (buffer_.empty()) return std::nullopt;
                return std::exchange(buffer_, std::string());
            }
            buffer_.append(chunk, n);
        }
    }

    RunEnd wait() override {
        // Blocks until the child ends; ended_, set after, keeps stop, kill and the destructor from
        // acting on a finished process.
        WaitForSingleObject(info_.hProcess, INFINITE);
        ended_ = true;
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        // Ended by the rack's Ctrl-Break before it could take it (a program just started): stopped.
        if (stopped_ && code == 0xC000013Au) return {exit_status::kStopped, {}};
        // An exception's code (0xC0000005 and the like) is a crash, not a status.
        if (code >= 0xC0000000u) {
            char text[64];
            std::snprintf(text, sizeof text, "the program crashed (exception 0x%08lX)", static_cast<unsigned long>(code));
            // A crash gives status 0 with a text; code 0xC0000005 gives "the program crashed
            // (exception 0xC0000005)".
            return {0, text};
        }
        return {static_cast<int>(code), {}};
    }

    void stop() override {
        // stopped_ is set first, so that wait() can read a Ctrl-Break ending as stopped. The event
        // goes to the group whose id is the child's, made its own by CREATE_NEW_PROCESS_GROUP in
        // start.
        stopped_ = true;
        if (!ended_) GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, info_.dwProcessId);
    }
    void kill() override {
        // Ended by the rack's stop: its status says stopped.
        if (!ended_) TerminateProcess(info_.hProcess, exit_status::kStopped);
    }

private:
    PROCESS_INFORMATION info_;
    HANDLE output_;
    std::string buffer_;
    std::atomic<bool> ended_{false}, stopped_{false};
};

}  // namespace

// Only when standard output is a console is its mode saved and virtual-terminal processing asked
// for; terminal_ is true only if that took, and only then does the destructor give the old mode
// back.
RackHost::RackHost() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) {
        savedMode_ = mode;
        // The colours and the cursor's moves of the screen are the console's virtual-terminal codes.
        terminal_ = SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT) != 0;
    }
}

RackHost::~RackHost() {
    if (terminal_) SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), savedMode_);
}

std::unique_ptr<PositionProcess> RackHost::start(const std::vector<std::string>& arguments, const std::string& word) {
    // The path of this program's own executable; a length of zero means no child is started.
    wchar_t self[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    if (length == 0) return nullptr;
    std::wstring commandLine = quotedArgument(std::wstring(self, length));
    for (const std::string& argument : arguments) commandLine += L" " + quotedArgument(widen(argument));

    // Both pipes are made inheritable, then the parent's ends (input's write, output's read) are
    // made not inheritable, so the child holds only its own ends.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, &inherit, 0)) return nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        CloseHandle(inRead);
        CloseHandle(inWrite);
        return nullptr;
    }
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    // Its boxes and notes are in its record; on the rack's screen they would only scribble.
    HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = nul;
    PROCESS_INFORMATION info{};
    const BOOL started = CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr,
                                        &startup, &info);
    // The parent's copies of the child's ends are closed at once; with outWrite still open here,
    // readLine would never see the output end when the child exits.
    CloseHandle(inRead);
    CloseHandle(outWrite);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!started) {
        CloseHandle(inWrite);
        CloseHandle(outRead);
        return nullptr;
    }
    // The word as one line; the pipe takes it whole, whether the program reads it or not.
    const std::string line = word + "\r\n";
    DWORD written = 0;
    WriteFile(inWrite, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    // Closing the write end right after the line gives the child end of input once it has read the
    // word.
    CloseHandle(inWrite);
    return std::make_unique<Process>(info, outRead);
}

std::optional<std::string> RackHost::readHiddenLine(std::string_view prompt, std::size_t longest) {
    return win32::readHiddenLine(prompt, longest);
}

std::int64_t RackHost::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The visible window's width in columns: Left 0 and Right 119 give 120. Without a console the
// width is 120 as well.
std::size_t RackHost::outputWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
    return 120;
}

void RackHost::write(std::string_view text) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    while (!text.empty()) {
        DWORD n = 0;
        // Partial writes are continued; a failed or empty write drops the rest.
        if (!WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0) return;
        text.remove_prefix(n);
    }
}

// Reads the whole file as bytes; nullopt when it cannot be opened or a read fails.
std::optional<std::string> RackHost::readFile(const std::string& path) {
    std::ifstream file(std::filesystem::path(widen(path)), std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) return std::nullopt;
    return text.str();
}

// A relative folder is taken against the rack file's own folder and normalised: rack file
// C:\racks\a.rack with folder ..\out gives C:\out. An absolute folder is returned as given.
std::string RackHost::folderOf(const std::string& rackFile, const std::string& folder) {
    const std::filesystem::path path(widen(folder));
    if (path.is_absolute()) return folder;
    std::error_code error;
    const std::filesystem::path base = std::filesystem::absolute(widen(rackFile), error).parent_path();
    return narrow((base / path).lexically_normal().wstring());
}

// Any error counts as not a folder.
bool RackHost::isFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(std::filesystem::path(widen(path)), error);
}

}  // namespace shell::win32
