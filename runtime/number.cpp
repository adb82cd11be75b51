/*
 * Converts text to a 32-bit signed integer. parseInteger takes the hexadecimal form when a prefix
 * is there and a signed decimal one otherwise, giving nothing on any stray character or overflow.
 * strToInt turns that empty result into a RunError that quotes the text.
 */
#include "runtime/number.h"

#include <algorithm>
#include <string>

#include "runtime/run_error.h"

namespace shell {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::int32_t> parseInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::string_view rest = text.substr(i);

    std::size_t prefix = 0;
    // The two-character prefix is tested first: "0x1F" starts with '0', so without this test it
    // would reach the decimal branch and fail at 'x'.
    if (rest.starts_with("0x") || rest.starts_with("0X")) prefix = 2;
    else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) prefix = 1;

    if (prefix != 0) {
        std::string_view digits = rest.substr(prefix);
        if (digits.empty()) return std::nullopt;
        std::uint64_t value = 0;
        for (char c : digits) {
            const int d = hexDigit(c);
            if (d < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(d);
            // Checked after each digit, so the 64-bit value never overflows; "$FFFFFFFF" passes
            // and wraps to -1 at the cast.
            if (value > 0xFFFF'FFFFu) return std::nullopt;
        }
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }

    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // 2147483648 is let through so that "-2147483648" can be negated; the check after negation
        // rejects it when no minus sign came.
        if (value > 2'147'483'648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2'147'483'647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int32_t strToInt(std::string_view text) {
    if (auto value = parseInteger(text)) return *value;
    // A NUL byte would cut the message short where it stands: it is shown as '?'.
    std::string shown(text);
    std::replace(shown.begin(), shown.end(), '\0', '?');
    throw RunError("'" + shown + "' is not a valid integer value");
}

}  // namespace shell
