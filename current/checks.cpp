/*
 * Checks an include file's image description against what the box reported, one item at a time,
 * logging each pass and refusing on the first failure through shell::refuse. checkCompatibility
 * runs the identification checks in a fixed order: OUI, model code, hardware, bootloader, then
 * native and application versions as the mode's checks flag them. checkAddress then compares the
 * download addresses, guards the bootloader address or area, and enforces the mode's block limit.
 * Both write to the window's log and tell the notes how the attempt ended; pairLines writes the "(
 * include / box )" lines shown before a refusal.
 */
#include "current/checks.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "protocol/shared_steps.h"

namespace current {
namespace {

std::string text(const VersionPair& p) { return std::to_string(p.Major) + "." + std::to_string(p.Minor); }

// Include file's value first, the box's second.
void pairLines(shell::Window& window, std::initializer_list<std::pair<int, int>> pairs) {
    // Each pair becomes one log line with the include file's value left of the slash, e.g. {3, 2}
    // gives "( 3 / 2 )".
    for (const auto& [include, box] : pairs)
        window.appendLog("( " + std::to_string(include) + " / " + std::to_string(box) + " )");
}

// Writes the major and minor pair lines, then refuses with the given outcome. It returns that
// outcome so a caller can pass it straight on as the attempt's result.
std::optional<shell::Outcome> refusePair(shell::Window& window, shell::UpgradeNotes& notes, shell::Outcome outcome,
                                         const VersionPair& include, const VersionPair& box, std::string_view logLine,
                                         std::string_view boxText) {
    pairLines(window, {{include.Major, box.Major}, {include.Minor, box.Minor}});
    shell::refuse(window, notes, outcome, logLine, boxText);
    return outcome;
}

// Hardware and bootloader need an equal major and a minor at least the box's: include 2.5 against
// box 2.3 passes, while 2.1 against 2.3 fails and so does 3.0 against 2.3.
bool sameMajorMinorNotLower(const VersionPair& include, const VersionPair& box) {
    return include.Major == box.Major && include.Minor >= box.Minor;
}

// A higher major passes whatever the minor, e.g. include 3.0 against box 2.9 passes; with equal
// majors the minors decide.
bool notLower(const VersionPair& include, const VersionPair& box) {
    return include.Major > box.Major || (include.Major == box.Major && include.Minor >= box.Minor);
}

// Top bytes from 0xA0 up count 0x20 lower, so 0xBF folds to 0x9F and 0xBE to 0x9E; 0x9F and below
// are left as they are.
std::uint8_t folded(std::uint8_t top) { return top > 0x9F ? static_cast<std::uint8_t>(top - 0x20) : top; }

}  // namespace

std::optional<shell::Outcome> checkCompatibility(shell::Window& window, shell::UpgradeNotes& notes,
                                                 const DownloadModeInfo& mode, const ImageDescription& d,
                                                 const TargetInfo& t) {
    using shell::Outcome;
    // A version check of the software the mode's image brings fails only where the box has a newer
    // one (the bootloader's also where its major differs, which is another box's).
    const auto versionRefusal = [&](OwnSoftware software, const VersionPair& include, const VersionPair& box) {
        // For the bootloader, a differing major means another box's software, so it is plainly
        // refused rather than reported as already newer.
        const bool sameLine = software != OwnSoftware::Bootloader || include.Major == box.Major;
        return mode.own == software && sameLine ? Outcome::AlreadyNewer : Outcome::Refused;
    };

    // The image's OUI bytes 1 and 2 are matched against the box's bytes 0 and 1; the image's byte
    // 0 plays no part.
    if (d.Oui[1] != t.Oui[0] || d.Oui[2] != t.Oui[1]) {
        pairLines(window, {{d.Oui[1], t.Oui[0]}, {d.Oui[2], t.Oui[1]}});
        shell::refuse(window, notes, Outcome::Refused, "  - Invalid OUI !!", "Invalid OUI");
        return Outcome::Refused;
    }
    window.appendLog("  -. Pass OUI - Veltora. Co.");

    // The model code must match exactly, major and minor.
    if (!(d.ModelCode == t.ModelCode))
        return refusePair(window, notes, Outcome::Refused, d.ModelCode, t.ModelCode, "  - Invalid Model Code !!",
                          "Invalid Model Code !!");
    window.appendLog("  -. Model Code is same: " + text(t.ModelCode));

    if (!sameMajorMinorNotLower(d.HardwareVersion, t.HardwareVersion))
        return refusePair(window, notes, Outcome::Refused, d.HardwareVersion, t.HardwareVersion,
                          "  -Hardware version is invalid or lower!!", "Hardware version is invalid or lower!!");
    window.appendLog("  -. Hardware Version is same: " + text(t.HardwareVersion) + "<-->" + text(d.HardwareVersion));

    if (!sameMajorMinorNotLower(d.BootloaderVersion, t.BootloaderVersion))
        return refusePair(window, notes, versionRefusal(OwnSoftware::Bootloader, d.BootloaderVersion, t.BootloaderVersion),
                          d.BootloaderVersion, t.BootloaderVersion, "  -Bootloader version is invalid or lower!!",
                          "Bootloader version is invalid or lower!!");
    window.appendLog("  -. Bootloader Version: " + text(t.BootloaderVersion) + "-->" + text(d.BootloaderVersion));

    // The native, application 1 and application 2 checks run only where the mode's checks call for
    // them, and always in this order.
    if (mode.checks.nativeVersion) {
        if (!notLower(d.NativeVersion, t.NativeVersion))
            return refusePair(window, notes, versionRefusal(OwnSoftware::Native, d.NativeVersion, t.NativeVersion),
                              d.NativeVersion, t.NativeVersion, "  -Native Software version is invalid or lower!!",
                              "Native Software version is invalid or lower!!");
        window.appendLog("  -. Native Software Version: " + text(t.NativeVersion) + "-->" + text(d.NativeVersion));
    }

    // Application images go only onto the native software they were built for.
    const auto nativeMajorSame = [&] {
        // Equal native majors pass with nothing logged; otherwise the pair is logged and the
        // attempt refused, and the caller returns Refused.
        if (d.NativeVersion.Major == t.NativeVersion.Major) return true;
        pairLines(window, {{d.NativeVersion.Major, t.NativeVersion.Major}});
        shell::refuse(window, notes, Outcome::Refused, "  -Native Software Major version is nor same!!",
                      "Native Software Major version is nor same!!");
        return false;
    };
    if (mode.checks.application1) {
        // The native major check comes before the application version check. It runs again for
        // application 2 when both are flagged, and passes again because it compares the same
        // values.
        if (!nativeMajorSame()) return Outcome::Refused;
        if (!notLower(d.App1Version, t.App1Version))
            return refusePair(window, notes, versionRefusal(OwnSoftware::Application1, d.App1Version, t.App1Version),
                              d.App1Version, t.App1Version, "  -Application 1 version is invalid or lower!!",
                              "Application 1 version is invalid or lower!!");
        window.appendLog("  -. Application 1 Version: " + text(t.App1Version) + "-->" + text(d.App1Version));
    }
    if (mode.checks.application2) {
        if (!nativeMajorSame()) return Outcome::Refused;
        if (!notLower(d.App2Version, t.App2Version))
            return refusePair(window, notes, versionRefusal(OwnSoftware::Application2, d.App2Version, t.App2Version),
                              d.App2Version, t.App2Version, "  -Application 2 version is invalid or lower!!",
                              "Application 2 version is invalid or lower!!");
        window.appendLog("  -. Application 2 Version: " + text(t.App2Version) + "-->" + text(d.App2Version));
    }
    // nullopt means every check the mode asked for passed.
    return std::nullopt;
}

bool sameDownloadAddress(std::uint32_t a, std::uint32_t b) {
    // For example, 0xBFC00000 and 0x9FC00000 are the same download address because 0xBF folds to
    // 0x9F; the lower three bytes must match exactly.
    return (a & 0x00FF'FFFFu) == (b & 0x00FF'FFFFu) &&
           folded(static_cast<std::uint8_t>(a >> 24)) == folded(static_cast<std::uint8_t>(b >> 24));
}

bool checkAddress(shell::Window& window, shell::UpgradeNotes& notes, const DownloadModeInfo& mode,
                  const ImageDescription& d, const transfer::ImageSize& size, std::uint32_t targetDownloadAddress) {
    using shell::Outcome;
    // On a mismatch the user chooses: Yes stops the attempt as refused and closes the window, No
    // goes on with the include file's address. Either way the notes learn the address and which
    // choice was made.
    if (!sameDownloadAddress(targetDownloadAddress, d.downloadAddress())) {
        window.appendLog("  Warning !!!. Download Address MisMatch... !!!");
        window.showMessage("Warning !!!. Download Address MisMatch... !!!");
        if (window.askYesNo("Warning!!!. Download Address MisMatch!!!  Exit now?")) {
            notes.downloadAddress(d.downloadAddress(), shell::AddressMismatch::Stopped);
            notes.attemptEnded(Outcome::Refused, "  Warning !!!. Download Address MisMatch... !!!");
            window.showInformation("Download Address MisMatch!!!. Check Your installation file(./inc/xxxx.inc).");
            window.close();
            return false;
        }
        // Going on: the download uses the include file's address.
        notes.downloadAddress(d.downloadAddress(), shell::AddressMismatch::Continued);
    } else {
        notes.downloadAddress(d.downloadAddress(), shell::AddressMismatch::None);
    }

    const auto& a = d.DownloadAddress;  // byte 3 the most significant
    if (mode.checks.bootloaderAddress) {
        // Where the mode checks the bootloader address, it must fold to exactly 0x9FC00000:
        // 0xBFC00000 passes, 0x9FC00001 fails.
        if (folded(a[3]) != 0x9F || a[2] != 0xC0 || a[1] != 0 || a[0] != 0) {
            shell::refuse(window, notes, Outcome::Refused, "  -ERROR:Cannot Change Bootloader Address!!",
                          "ERROR:Cannot Change Bootloader Address!!");
            return false;
        }
    } else {
        // Otherwise a top byte of 0x9E, 0x9F, 0xBE or 0xBF with byte 2 at most 0xC0 lies in the
        // bootloader area and is refused: 0x9FC00000 is refused, 0x9FD00000 is allowed.
        const bool bootTop = a[3] == 0x9E || a[3] == 0x9F || a[3] == 0xBE || a[3] == 0xBF;
        if (bootTop && a[2] <= 0xC0) {
            shell::refuse(window, notes, Outcome::Refused, "  -ERROR:Cannot Write Bootloader Area!!",
                          "ERROR:Cannot Write Bootloader Area!!");
            return false;
        }
    }

    // Only modes with a block limit check the size. The size is KbHigh*256+KbLow, so KbHigh 1 and
    // KbLow 4 give 260, which is compared against the limit.
    if (mode.blockLimit) {
        if (size.KbHigh * 256 + size.KbLow > *mode.blockLimit) {
            shell::refuse(window, notes, Outcome::Refused, "  -Bootloader is too large!!", "Bootloader is too large!!");
            return false;
        }
        window.appendLog("  -. Bootloader size check OK !!!");
    }
    return true;
}

}  // namespace current
