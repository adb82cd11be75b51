#include "platform/windows/headless/console_control.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace shell::win32 {
namespace {

std::atomic<bool> stopAsked{false};
HANDLE wake = nullptr;      // set when a stop is asked
HANDLE runOver = nullptr;   // set when the run has finished
constexpr DWORD kCloseWaitMs = 4500;  // the system gives a closed console's handler about 5 s

BOOL WINAPI onControl(DWORD type) {
    // A second Ctrl-C: the system's own handling, which ends the program.
    if (stopAsked.exchange(true) && (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT)) return FALSE;
    if (wake != nullptr) SetEvent(wake);
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) {
        // The process ends when this returns: give the run the time to finish its record.
        if (runOver != nullptr) WaitForSingleObject(runOver, kCloseWaitMs);
    }
    return TRUE;
}

}  // namespace

ConsoleControl::ConsoleControl() {
    wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    runOver = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onControl, TRUE);
}

ConsoleControl::~ConsoleControl() {
    if (runOver != nullptr) SetEvent(runOver);
    SetConsoleCtrlHandler(onControl, FALSE);
    // The handles stay: a handler still returning may look at them; the process ends soon.
}

bool ConsoleControl::asked() { return stopAsked.load(); }

void ConsoleControl::sleepFor(std::int64_t ms) {
    if (asked()) return;
    const auto wait = static_cast<DWORD>(std::clamp<std::int64_t>(ms, 0, 1000));
    if (wake != nullptr) WaitForSingleObject(wake, wait);
    else Sleep(wait);
}

bool isConsoleProgram() {
    const auto* base = reinterpret_cast<const BYTE*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_CUI;
}

}  // namespace shell::win32
