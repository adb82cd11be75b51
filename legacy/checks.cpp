/*
 * Formats versions and reads what a legacy box says about itself in a fixed order: OUI bytes,
 * unused bytes, the model name, hardware major and minor, then software major and minor. Each
 * piece is checked against install.inc as it arrives. A lost port is checked after each piece
 * rather than after each byte, so it is reported as lost instead of as a mismatch. Any refusal is
 * logged, boxed and noted, and it is returned to the caller.
 */
#include "legacy/checks.h"

#include <cstdio>

#include "legacy/legacy_downloader.h"
#include "protocol/failure_lines.h"
#include "protocol/shared_steps.h"
#include "runtime/file_open.h"

namespace legacy {

// Minor 40 gives "1.40", and minor 0 gives "1.00".
std::string versionText(std::int32_t major, std::int32_t minor) {
    return std::to_string(major) + "." + std::to_string(minor / 10) + std::to_string(minor % 10);
}

VersionVerdict decideVersion(BoxVersion box, InstallVersion image) {
    if (box.Major > image.Major || (box.Major == image.Major && box.Minor > image.Minor))
        return VersionVerdict::Higher;
    if (box.Major == image.Major && box.Minor == image.Minor) return VersionVerdict::Final;
    return VersionVerdict::Low;
}

// Reads MachineInfo piece by piece, each byte once, and checks each piece as it comes. Nothing when
// the box passed; else how the attempt ended (the window is then closing).
std::optional<shell::Outcome> LegacyDownloader::checkMachine(ReceiveVariables& rx) {
    using shell::Outcome;
    window_.appendLog("1. Check Machine");

    // A port that goes away under the checks is told as such, not as a box that does not fit.
    const auto portLost = [&] {
        // The lost line is used both for the log and for the box.
        if (!link_.lost()) return false;
        shell::refuse(window_, notes_, shell::lostOutcome(link_), shell::lostLine(link_), shell::lostLine(link_));
        return true;
    };
    const auto refused = [&](Outcome outcome, std::string_view logLine, std::string_view boxText) {
        shell::refuse(window_, notes_, outcome, logLine, boxText);
        return outcome;
    };

    // The OUI is as long as rx.version, and the same buffer later holds the version bytes.
    for (std::size_t i = 0; i < rx.version.size(); ++i) {
        link_.readByte(rx.version[i]);
        MachineInfo.Oui[i] = rx.version[i];
    }
    if (portLost()) return shell::lostOutcome(link_);
    notes_.boxSaid("OUI " + std::to_string(MachineInfo.Oui[0]) + " " + std::to_string(MachineInfo.Oui[1]) + " " +
                   std::to_string(MachineInfo.Oui[2]));
    char oui[8];
    // Three bytes become six uppercase hex digits plus the terminator, for example 0, 26, 255 give
    // "001AFF".
    std::snprintf(oui, sizeof oui, "%02X%02X%02X", MachineInfo.Oui[0], MachineInfo.Oui[1], MachineInfo.Oui[2]);
    notes_.boxField("oui", oui);
    // The check step is noted before the comparison, so an OUI refusal is still counted as reached
    // at the check.
    notes_.stepReached(shell::Step::Check);
    for (std::size_t i = 0; i < rx.version.size(); ++i) {
        if (rx.version[i] != InstallInfo.Oui[i]) return refused(Outcome::Refused, "  - Invalid OUI !!", "Invalid OUI");
    }
    window_.appendLog("  - Pass OUI");

    // These bytes are read only to keep in step with the stream.
    for (std::uint8_t& unused : MachineInfo.Unused) {
        link_.readByte(rx.answer);
        unused = rx.answer;
    }
    std::string model;
    // The name is as long as ModelName. It is compared whole, with any padding bytes, against
    // install.inc's model name.
    for (char& c : MachineInfo.ModelName) {
        link_.readByte(rx.answer);
        c = static_cast<char>(rx.answer);
        model += c;
    }
    if (portLost()) return shell::lostOutcome(link_);
    // The model name is text in the operator's code page, as install.inc holds it.
    notes_.boxSaid("model " + shell::shownText(model));
    notes_.boxField("model", shell::shownText(model));
    if (model != InstallInfo.ModelName) return refused(Outcome::Refused, "  - Invalid MODEL !!", "Invalid MODEL");
    window_.appendLog("  - Model : " + shell::shownText(model));

    // The first two bytes are the hardware major and minor, and the third is the software major;
    // the software minor comes as its own byte.
    for (std::uint8_t& v : rx.version) link_.readByte(v);
    link_.readByte(rx.softwareMinor);
    if (portLost()) return shell::lostOutcome(link_);
    MachineInfo.HardwareVersion = {rx.version[0], rx.version[1]};
    MachineInfo.SoftwareVersion = {rx.version[2], rx.softwareMinor};
    const BoxVersion hardware = MachineInfo.HardwareVersion;
    const BoxVersion software = MachineInfo.SoftwareVersion;
    notes_.boxSaid("hardware " + versionText(hardware.Major, hardware.Minor) + "; software " +
                   versionText(software.Major, software.Minor));
    notes_.boxField("hardware", versionText(hardware.Major, hardware.Minor));
    notes_.boxField("software", versionText(software.Major, software.Minor));

    // Both parts of the hardware version must match exactly.
    if (hardware.Major != InstallInfo.HardwareVersion.Major || hardware.Minor != InstallInfo.HardwareVersion.Minor)
        return refused(Outcome::Refused, "  - Invalid Hardware version !!", "Invalid Hardware version !!");
    window_.appendLog("  - Hardware version " + versionText(hardware.Major, hardware.Minor));
    window_.appendLog("  - Software version " + versionText(software.Major, software.Minor));

    // Both Higher and Final refuse with AlreadyNewer.
    switch (decideVersion(software, InstallInfo.SoftwareVersion)) {
    // The box already has this software or a newer one.
    case VersionVerdict::Higher:
        return refused(Outcome::AlreadyNewer, "  - This STB software version is higher !!",
                       "This STB software version is higher !!");
    case VersionVerdict::Final:
        return refused(Outcome::AlreadyNewer, "  - This STB software version is final !!",
                       "This STB software version is final !!");
    case VersionVerdict::Low:
        window_.appendLog("  - This STB software version is low");
        break;
    }
    const InstallVersion image = InstallInfo.SoftwareVersion;
    window_.appendLog("  - Version " + versionText(image.Major, image.Minor) + " Upgrade");
    // Nothing returned means the box passed, and the caller then sends "ok" and the image size.
    return std::nullopt;
}

}  // namespace legacy
