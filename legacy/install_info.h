// "install.inc": what the image in rom.bin is for. Four lines are read; the rest is ignored.
//   line 1  vendor identifier, three hexadecimal pairs (lenient: a bad pair reads as 0)
//   line 2  model name, the whole line as it stands
//   line 3  hardware version the box must have, "01.05": decimal columns 1-2 and 4-5
//   line 4  software version of the image, as line 3
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/text_file.h"

namespace legacy {

inline constexpr const char* kInstallFileName = "install.inc";

struct InstallVersion {
    std::int32_t Major = 0;
    std::int32_t Minor = 0;
};

struct InstallInfo {
    std::array<std::int32_t, 3> Oui{};  // bytes 0, 1, 2, each 0..255
    std::string ModelName;
    InstallVersion SoftwareVersion;
    InstallVersion HardwareVersion;
};

// A column of line 1: hexadecimal digits in either case; anything else, a blank or nothing
// included, gives 0 without a word.
std::int32_t lenientHexColumn(std::string_view column);

// Reads the four lines into info, each field stored as soon as it is converted. A version column
// that is no number throws shell::FileError "'%s' is not a valid integer value", with log lines
// that name the line and what was expected; the fields read before it keep their new values.
void readInstallInfo(shell::TextFile& file, InstallInfo& info);

}  // namespace legacy
