// The checks of a legacy box against install.inc: vendor identifier, model name, hardware version,
// and the version decision (only a box with older software is upgraded).
#pragma once

#include <string>

#include "legacy/install_info.h"
#include "legacy/machine_info.h"

namespace legacy {

// "%d.%d%d": Major, Minor div 10, Minor mod 10; so 1 and 5 read 1.05, 1 and 123 read 1.123.
std::string versionText(std::int32_t major, std::int32_t minor);

enum class VersionVerdict { Higher, Final, Low };

// The box's software against the image's, compared as numbers.
VersionVerdict decideVersion(BoxVersion box, InstallVersion image);

}  // namespace legacy
