#include "platform/windows/headless/headless_platform.h"

#include <windows.h>

#include "platform/windows/headless/hidden_line.h"

namespace shell::win32 {

std::optional<std::string> HeadlessPlatform::readHiddenLine(std::string_view prompt, std::size_t longest) {
    return win32::readHiddenLine(prompt, longest);
}

bool HeadlessPlatform::standardErrorIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace shell::win32
