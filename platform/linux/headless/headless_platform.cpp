#include "platform/linux/headless/headless_platform.h"

#include <unistd.h>

#include "platform/linux/headless/hidden_line.h"

namespace shell::posix {

std::optional<std::string> HeadlessPlatform::readHiddenLine(std::string_view prompt, std::size_t longest) {
    return posix::readHiddenLine(prompt, longest, signal_.wakeFd());
}

bool HeadlessPlatform::standardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace shell::posix
