/*
 * Gives the console run its Linux pieces: a termios serial link on the named port, or on the
 * device com1Device() gives when none is named; the unechoed line; and whether standard error is a
 * terminal.
 */
#include "platform/linux/console/console_platform.h"

#include <unistd.h>

#include "platform/linux/console/hidden_line.h"
#include "platform/linux/termios/termios_serial_link.h"

namespace shell::posix {

std::unique_ptr<SerialLink> ConsolePlatform::makeLink(const std::string& port) {
    return std::make_unique<TermiosSerialLink>(port.empty() ? TermiosSerialLink::com1Device() : port);
}

std::optional<std::string> ConsolePlatform::readHiddenLine(std::string_view prompt) {
    return posix::readHiddenLine(prompt);
}

bool ConsolePlatform::standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace shell::posix
