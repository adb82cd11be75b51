// Text for the record, always valid UTF-8 whatever bytes it was given (an image name in Latin-1, a
// model name from the box): valid UTF-8 stays as it is, and each byte that is not part of a valid
// UTF-8 sequence is written as the Latin-1 character of that byte (0xE9 becomes "é", U+00E9).
#pragma once

#include <string>
#include <string_view>

namespace shell {

std::string validUtf8(std::string_view bytes);

}  // namespace shell
