#include "headless/attempt_json.h"

#include <cstdio>

namespace shell {
namespace {

// The length of the valid UTF-8 sequence at the start of `text` (not overlong, no surrogate), or 0.
std::size_t utf8Length(std::string_view text) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    std::size_t n = 0;
    char32_t code = 0;
    // 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms, and 0xF5
    // and above because they would exceed 0x10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) n = 2, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4, code = lead & 0x07;
    else return 0;
    // A sequence cut short by the end of the text returns 0, so its lead byte is taken as Latin-1.
    if (text.size() < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((at(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (at(i) & 0x3F);
    }
    // Indexed by sequence length. E0 80 80 decodes to 0, which is below 0x800, so it is overlong
    // and rejected. C3 A9 decodes to 0xE9, which is at least 0x80, so it is kept as 2 bytes.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // A byte that starts no valid sequence falls through to the Latin-1 case: a lone 0xE9
            // becomes C3 A9.
            if (const std::size_t n = utf8Length(text.substr(i))) {
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
            // Latin-1: the code point is the byte.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out + "\"";
}

std::string attemptJson(const AttemptSummary& a, int status) {
    using namespace std::chrono;
    // Flooring to milliseconds and then to days keeps ms - day within 0 to 24 h, even for times
    // before the epoch.
    const auto ms = floor<milliseconds>(a.start);
    const sys_days day = floor<days>(ms);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> time{ms - day};
    char start[40];
    std::snprintf(start, sizeof start, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(time.hours().count()), int(time.minutes().count()),
                  int(time.seconds().count()), int(time.subseconds().count()));
    char duration[32];
    // Written unquoted, so the duration is a JSON number.
    std::snprintf(duration, sizeof duration, "%.3f", a.durationS);

    std::string line = "{\"start\": " + jsonString(start);
    const auto field = [&line](std::string_view name, const std::string& value) {
        line += ", \"";
        line += name;
        line += "\": ";
        line += value;
    };
    field("program", jsonString(a.program));
    field("version", jsonString(a.version));
    field("mode", jsonString(a.mode));
    field("port", jsonString(a.port));
    field("box", jsonString(a.box));
    field("image", jsonString(a.image));
    // An absent size becomes the bare literal null, not a quoted string.
    field("image_bytes", a.imageBytes ? std::to_string(*a.imageBytes) : "null");
    field("image_sha256", a.imageSha256.empty() ? "null" : jsonString(a.imageSha256));
    field("bytes_sent", std::to_string(a.bytesSent));
    field("outcome", jsonString(outcomeWord(a.outcome)));
    field("deciding_line", jsonString(a.decidingLine));
    field("duration_s", duration);
    field("status", std::to_string(status));
    return line + "}";
}

}  // namespace shell
