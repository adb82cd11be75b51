#include "platform/windows/headless/headless_platform.h"

#include <windows.h>

#include "platform/windows/headless/hidden_line.h"
#include "platform/windows/serial/win32_serial_link.h"

namespace shell::win32 {

std::unique_ptr<SerialLink> HeadlessPlatform::makeLink(const std::string& port) {
    // The port as the operator names it (COM5, \\.\COM12); the link reaches its device.
    return std::make_unique<Win32SerialLink>(port.empty() ? portFromEnvironment(Win32SerialLink::kCom1) : port);
}

std::optional<std::string> HeadlessPlatform::readHiddenLine(std::string_view prompt, std::size_t longest) {
    return win32::readHiddenLine(prompt, longest);
}

bool HeadlessPlatform::standardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace shell::win32
