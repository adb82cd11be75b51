#include "platform/windows/console/console_platform.h"

#include "platform/windows/console/hidden_line.h"
#include "platform/windows/serial/win32_serial_link.h"

namespace shell::win32 {

std::unique_ptr<SerialLink> ConsolePlatform::makeLink(const std::string& port) {
    return std::make_unique<Win32SerialLink>(port.empty() ? Win32SerialLink::com1Device() : Win32SerialLink::deviceName(port));
}

std::optional<std::string> ConsolePlatform::readHiddenLine(std::string_view prompt) {
    return win32::readHiddenLine(prompt);
}

}  // namespace shell::win32
