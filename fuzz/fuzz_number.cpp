// The number conversion on any text: no crash, and whatever it accepts reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/number.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = shell::parseInteger(text);
    if (!value) return 0;
    // What was accepted has no character outside blanks, a sign, a prefix and digits.
    for (char c : text) {
        const bool allowed = c == ' ' || c == '+' || c == '-' || c == '$' || c == 'x' || c == 'X' ||
                             (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!allowed) std::abort();
    }
    if (shell::parseInteger(std::to_string(*value)) != value) std::abort();
    return 0;
}
