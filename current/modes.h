// The eight download modes: what choosing one writes to the log, the file that describes its
// image, and the tag that the poll sends to the box for it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace current {

struct DownloadModeInfo {
    std::string_view logLine;      // appended when the mode is chosen
    std::string_view includeFile;  // relative to the working directory
    std::string_view modeTag;      // five characters, sent after the poll byte
};

inline constexpr std::array<DownloadModeInfo, 8> kDownloadModes = {{
    {"0. BootLoader Mode", "./inc/bl.inc", "BOOTL"},
    {"0. Native Software Mode", "./inc/native.inc", "NATIV"},
    {"0. Application Software 1. Mode", "./inc/app1.inc", "APPL1"},
    {"0. Application Software 2. Mode", "./inc/app2.inc", "APPL2"},
    {"0. Last Power Data Mode", "./inc/lpd.inc", "LASTP"},
    {"0. GUI Data Mode", "./inc/gui.inc", "GUIDT"},
    {"0. PSI Data Mode", "./inc/psi.inc", "CHANL"},
    {"0. Reserved Mode", "./inc/rsvd.inc", "RSVDD"},
}};

// DownloadMode 1..8; 0 while none is chosen.
inline const DownloadModeInfo& modeInfo(std::uint8_t downloadMode) { return kDownloadModes.at(downloadMode - 1u); }

}  // namespace current
