#include "legacy/install_info.h"

#include "runtime/file_reading.h"
#include "runtime/number.h"

namespace legacy {
namespace {

// Characters first..first+count-1 (counted from 1), as far as the line goes.
std::string_view columns(std::string_view line, std::size_t first, std::size_t count) {
    if (line.size() < first) return {};
    return line.substr(first - 1, count);
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Columns 1-2 and 4-5 of a version line, each a decimal number; character 3 is skipped. A failure
// names the file, the line and the field.
void readVersion(shell::TextFile& file, const char* field, InstallVersion& version) {
    const std::string line = file.readLine();
    try {
        version.Major = shell::strToInt(columns(line, 1, 2));
        version.Minor = shell::strToInt(columns(line, 4, 2));
    } catch (const shell::RunError& e) {
        throw file.fieldError(e, field, "two decimal digits, a separator and two more, e.g. 01.05");
    }
}

}  // namespace

std::int32_t lenientHexColumn(std::string_view column) {
    if (column.empty()) return 0;
    std::int32_t value = 0;
    for (char c : column) {
        if (!isHexDigit(c)) return 0;
        value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
}

void readInstallInfo(shell::TextFile& file, InstallInfo& info) {
    const std::string oui = file.readLine();
    for (std::size_t i = 0; i < info.Oui.size(); ++i) info.Oui[i] = lenientHexColumn(columns(oui, 1 + 2 * i, 2));
    info.ModelName = file.readLine();
    readVersion(file, "hardware version", info.HardwareVersion);
    readVersion(file, "software version", info.SoftwareVersion);
}

}  // namespace legacy
