// One line of standard input that is not shown: where standard input is a terminal, echo is off
// while it is typed and the prompt goes to standard error; elsewhere (a pipe, a file) the line is
// just read. Nothing beyond the line is read, and no more than longest + 1 bytes of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell::posix {

// The line without its line end (longer than `longest` when it did not end within it); nothing at
// the end of the input, or once wakeFd is readable (a stop signal came).
std::optional<std::string> readHiddenLine(std::string_view prompt, std::size_t longest, int wakeFd);

}  // namespace shell::posix
