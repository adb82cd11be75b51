/*
 * Copies text byte by byte, keeping printable bytes and writing control bytes as backslash
 * escapes; the reservation fits text with none to escape.
 */
#include "record/control_escape.h"

namespace shell {

std::string escapeControls(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            escaped += c;
            continue;
        }
        // 0x7F and every control byte other than these three fall to the hexadecimal form, e.g.
        // 0x7F as "\x7f".
        switch (c) {
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default: {
            constexpr char digits[] = "0123456789abcdef";
            escaped += "\\x";
            // High nibble then low nibble: 0x1B gives '1' then 'b', so "\x1b".
            escaped += digits[byte >> 4];
            escaped += digits[byte & 0x0F];
        }
        }
    }
    return escaped;
}

}  // namespace shell
