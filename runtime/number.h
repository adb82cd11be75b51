// The run time's integer conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace shell {

// Leading blanks are skipped; then either an optional '+' or '-' and decimal digits, or a
// hexadecimal prefix ("$", "x", "X", "0x", "0X") and hexadecimal digits in either case. Nothing
// may follow. The value must fit in 32 bits (hexadecimal wraps into the signed range).
std::optional<std::int32_t> parseInteger(std::string_view text);

// As parseInteger; a failure throws RunError "'%s' is not a valid integer value".
std::int32_t strToInt(std::string_view text);

}  // namespace shell
