// The eight download modes: what choosing one writes to the log, the file that describes its
// image, the tag that the poll sends to the box for it, the checks the box and the image must pass
// in it, and the most blocks its image may have.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace current {

// The checks that depend on the mode. The OUI, the model code, the hardware and the bootloader
// version are checked in every mode.
struct ModeChecks {
    bool nativeVersion;      // the native software version is not lower
    bool application1;       // the native software's major version is the same, application 1 not lower
    bool application2;       // the native software's major version is the same, application 2 not lower
    bool bootloaderAddress;  // the download address is the bootloader's; without it, the address must keep out
                             // of the bootloader's area
};

// The software whose version a mode's image brings, where it brings one: a box that already has that
// version's newer one is refused as already newer, not as a box the image is not for.
enum class OwnSoftware { None, Bootloader, Native, Application1, Application2 };

struct DownloadModeInfo {
    std::string_view logLine;      // appended when the mode is chosen
    // The mode's name, as the log line says it ("BootLoader Mode").
    std::string_view name() const { return logLine.substr(logLine.find(' ') + 1); }
    std::string_view includeFile;  // relative to the working directory
    std::string_view modeTag;      // five characters, sent after the poll byte
    ModeChecks checks;
    std::optional<std::int32_t> blockLimit;  // the most 1 KiB blocks the image may have; none: no limit
    OwnSoftware own;
};

// Columns: log line, include file, mode tag, {native, application 1, application 2, bootloader address},
// block limit, the software the image brings. Only the bootloader image has a limit, 60 KiB.
inline constexpr std::array<DownloadModeInfo, 8> kDownloadModes = {{
    {"0. BootLoader Mode", "./inc/bl.inc", "BOOTL", {false, false, false, true}, 60, OwnSoftware::Bootloader},
    {"0. Native Software Mode", "./inc/native.inc", "NATIV", {true, false, false, false}, std::nullopt, OwnSoftware::Native},
    {"0. Application Software 1. Mode", "./inc/app1.inc", "APPL1", {true, true, false, false}, std::nullopt, OwnSoftware::Application1},
    {"0. Application Software 2. Mode", "./inc/app2.inc", "APPL2", {true, false, true, false}, std::nullopt, OwnSoftware::Application2},
    {"0. Last Power Data Mode", "./inc/lpd.inc", "LASTP", {true, false, false, false}, std::nullopt, OwnSoftware::None},
    {"0. GUI Data Mode", "./inc/gui.inc", "GUIDT", {true, true, true, false}, std::nullopt, OwnSoftware::None},
    {"0. PSI Data Mode", "./inc/psi.inc", "CHANL", {true, true, true, false}, std::nullopt, OwnSoftware::None},
    {"0. Reserved Mode", "./inc/rsvd.inc", "RSVDD", {true, true, true, false}, std::nullopt, OwnSoftware::None},
}};

// DownloadMode 1..8; 0 while none is chosen.
inline const DownloadModeInfo& modeInfo(std::uint8_t downloadMode) { return kDownloadModes.at(downloadMode - 1u); }

}  // namespace current
