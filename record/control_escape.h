// The one way a text goes into a line of the record (the session file, history.csv): its control
// characters escaped, so that no field, whatever it holds (a port named with a line end, an
// include file's name with a tab or a NUL), can end the line or start one of its own, the session
// file's "#" header lines included.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Every byte below 0x20 and 0x7F written as an escape: "\n", "\r", "\t", else "\x00" (two
// lower-case hexadecimal digits). Every other byte is kept as it is, a backslash too: a path keeps
// its look ("C:\images\rom.bin"), and nothing a line holds can break it.
std::string escapeControls(std::string_view text);

}  // namespace shell
