// What a windowed program says before its window, or instead of it (help, version, the list of
// ports, a wrong command line, in UTF-8): Windows starts such a program without a console.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell::win32 {

// The command line from the wide API, in UTF-8, the program's name left out: a folder outside
// ASCII, dropped on the program or on a shortcut to it, arrives whole.
std::vector<std::string> commandLineArguments();

// Shows the text where the one who started the program sees it: on standard output (or error)
// where it was started with them (a file, a pipe, a console), else on the console of the program
// that started it (a command prompt), else in a message box with this title.
void sayOutsideWindow(std::string_view title, const std::string& text, bool error);

// The text as a box shows it: its columns of blanks as tab stops.
std::string boxText(const std::string& text);

}  // namespace shell::win32
