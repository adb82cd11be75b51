/*
 * Gives the headless run its Linux pieces: a termios serial link on the named port, or on
 * com1Device() when none is named; a hidden line whose wait the stop signals' wake pipe ends; and
 * whether standard error is a terminal.
 */
#include "platform/linux/headless/headless_platform.h"

#include <unistd.h>

#include "platform/linux/headless/hidden_line.h"
#include "platform/linux/termios/termios_serial_link.h"

namespace shell::posix {

std::unique_ptr<SerialLink> HeadlessPlatform::makeLink(const std::string& port) {
    return std::make_unique<TermiosSerialLink>(port.empty() ? TermiosSerialLink::com1Device() : port);
}

std::optional<std::string> HeadlessPlatform::readHiddenLine(std::string_view prompt, std::size_t longest) {
    return posix::readHiddenLine(prompt, longest, signal_.wakeFd());
}

bool HeadlessPlatform::standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace shell::posix
