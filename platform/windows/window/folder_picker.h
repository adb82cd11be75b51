// The system's folder picker, for a program started without a folder where the operator's files
// are not (from the Start menu, or the program itself opened in Explorer).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell::win32 {

// The folder chosen (UTF-8), starting in the user's Documents; none when the operator cancels.
std::optional<std::string> pickFolder(std::string_view title);

}  // namespace shell::win32
