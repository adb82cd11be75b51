// What the box says about itself during the handshake.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "current/image_description.h"
#include "protocol/upgrade_notes.h"

namespace current {

// The box's 32-byte identification block.
struct TargetInfo {
    std::array<std::uint8_t, 2> Oui{};
    VersionPair ModelCode;
    VersionPair HardwareVersion;
    VersionPair BootloaderVersion;
    VersionPair NativeVersion;
    VersionPair App1Version;
    VersionPair App2Version;
    std::array<std::uint8_t, 5> StartDate{};  // the box's own date, not evaluated
    std::array<std::uint8_t, 13> Reserved{};

    static TargetInfo fromBytes(const std::array<std::uint8_t, 32>& raw);
};

// What the box said of itself, in the log's figures, for the session's record:
// "OUI 170 187; model 1.2; hardware 1.0; bootloader 1.0; native 2.3; application 1 1.1; application 2 0.0".
std::string describe(const TargetInfo& info);

// Tells the notes what the box said: the text above, and each field. The box sends the OUI's last
// two bytes only; the first pair of the six digits is the include file's (includeOuiFirst), so
// that the OUI reads as the include file writes it. The box's start date: a byte below 10 is its
// digit, printable ASCII itself, anything else '?'.
void noteBox(shell::UpgradeNotes& notes, const TargetInfo& info, std::uint8_t includeOuiFirst);

// The box's 16-byte address block: four 32-bit values, each sent most significant byte first.
struct TargetAddressBlock {
    std::uint32_t TargetDownloadAddress = 0;
    std::array<std::uint32_t, 3> Further{};  // not evaluated

    static TargetAddressBlock fromBytes(const std::array<std::uint8_t, 16>& raw);
};

}  // namespace current
