#include "platform/windows/console/console_platform.h"

#include <windows.h>

#include "platform/windows/console/hidden_line.h"
#include "platform/windows/serial/win32_serial_link.h"

namespace shell::win32 {

std::unique_ptr<SerialLink> ConsolePlatform::makeLink(const std::string& port) {
    // The port as the operator names it (COM5, \\.\COM12); the link reaches its device.
    return std::make_unique<Win32SerialLink>(port.empty() ? portFromEnvironment(Win32SerialLink::kCom1) : port);
}

std::optional<std::string> ConsolePlatform::readHiddenLine(std::string_view prompt) {
    return win32::readHiddenLine(prompt);
}

bool ConsolePlatform::standardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace shell::win32
