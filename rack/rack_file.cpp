/*
 * Parses the rack file line by line into box positions, stopping at the first bad line with a
 * message that names the file and its 1-based line number. Comment and blank lines still count in
 * that numbering; each folder is checked through the caller's isFolder, and a port may appear on
 * one line only.
 */
#include "rack/rack_file.h"

namespace shell {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    // find_last_not_of cannot fail here because a non-blank was found; "  ab " gives first 2, last
    // 3, length 2.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

}  // namespace

RackFile parseRackFile(std::string_view text, std::string_view name,
                       const std::function<bool(const std::string&)>& isFolder) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte-order mark an editor left
    std::vector<RackPosition> positions;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still read, after which text is empty and the loop
        // ends.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trimmed(line);
        if (line.empty() || line.starts_with('#')) continue;

        const auto wrong = [&](const std::string& what) {
            return std::string(name) + ", line " + std::to_string(number) + ": " + what;
        };
        // The last blank splits the line, so "box 2 COM5" gives the folder "box 2" and the port
        // "COM5".
        const std::size_t blank = line.find_last_of(kBlanks);
        if (blank == std::string_view::npos)
            return wrong("give the folder and the port (FOLDER PORT), not just " + quoted(line));
        RackPosition position{std::string(trimmed(line.substr(0, blank))), std::string(line.substr(blank + 1)),
                              number};
        if (!isFolder(position.folder)) return wrong("no such folder: " + quoted(position.folder));
        for (const RackPosition& before : positions)
            if (before.port == position.port)
                return wrong("the port " + position.port + " is already on line " + std::to_string(before.line));
        positions.push_back(std::move(position));
    }
    if (positions.empty()) return std::string(name) + ": no box positions (a line FOLDER PORT for each)";
    return positions;
}

}  // namespace shell
