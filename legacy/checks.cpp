#include "legacy/checks.h"

#include "legacy/legacy_downloader.h"
#include "protocol/failure_lines.h"
#include "protocol/shared_steps.h"
#include "runtime/file_open.h"

namespace legacy {

std::string versionText(std::int32_t major, std::int32_t minor) {
    return std::to_string(major) + "." + std::to_string(minor / 10) + std::to_string(minor % 10);
}

VersionVerdict decideVersion(BoxVersion box, InstallVersion image) {
    if (box.Major > image.Major || (box.Major == image.Major && box.Minor > image.Minor))
        return VersionVerdict::Higher;
    if (box.Major == image.Major && box.Minor == image.Minor) return VersionVerdict::Final;
    return VersionVerdict::Low;
}

// Reads MachineInfo piece by piece, each byte once, and checks each piece as it comes. False when
// the box was refused (the window is then closing).
bool LegacyDownloader::checkMachine(ReceiveVariables& rx) {
    window_.appendLog("1. Check Machine");

    // A port that goes away under the checks is told as such, not as a box that does not fit.
    const auto portLost = [&] {
        if (!link_.lost()) return false;
        shell::refuse(window_, shell::lostLine(link_), shell::lostLine(link_));
        return true;
    };

    for (std::size_t i = 0; i < rx.version.size(); ++i) {
        link_.readByte(rx.version[i]);
        MachineInfo.Oui[i] = rx.version[i];
    }
    if (portLost()) return false;
    notes_.boxSaid("OUI " + std::to_string(MachineInfo.Oui[0]) + " " + std::to_string(MachineInfo.Oui[1]) + " " +
                   std::to_string(MachineInfo.Oui[2]));
    for (std::size_t i = 0; i < rx.version.size(); ++i) {
        if (rx.version[i] != InstallInfo.Oui[i]) {
            shell::refuse(window_, "  - Invalid OUI !!", "Invalid OUI");
            return false;
        }
    }
    window_.appendLog("  - Pass OUI");

    for (std::uint8_t& unused : MachineInfo.Unused) {
        link_.readByte(rx.answer);
        unused = rx.answer;
    }
    std::string model;
    for (char& c : MachineInfo.ModelName) {
        link_.readByte(rx.answer);
        c = static_cast<char>(rx.answer);
        model += c;
    }
    if (portLost()) return false;
    // The model name is text in the operator's code page, as install.inc holds it.
    notes_.boxSaid("model " + shell::shownText(model));
    if (model != InstallInfo.ModelName) {
        shell::refuse(window_, "  - Invalid MODEL !!", "Invalid MODEL");
        return false;
    }
    window_.appendLog("  - Model : " + shell::shownText(model));

    for (std::uint8_t& v : rx.version) link_.readByte(v);
    link_.readByte(rx.softwareMinor);
    if (portLost()) return false;
    MachineInfo.HardwareVersion = {rx.version[0], rx.version[1]};
    MachineInfo.SoftwareVersion = {rx.version[2], rx.softwareMinor};
    const BoxVersion hardware = MachineInfo.HardwareVersion;
    const BoxVersion software = MachineInfo.SoftwareVersion;
    notes_.boxSaid("hardware " + versionText(hardware.Major, hardware.Minor) + "; software " +
                   versionText(software.Major, software.Minor));

    if (hardware.Major != InstallInfo.HardwareVersion.Major || hardware.Minor != InstallInfo.HardwareVersion.Minor) {
        shell::refuse(window_, "  - Invalid Hardware version !!", "Invalid Hardware version !!");
        return false;
    }
    window_.appendLog("  - Hardware version " + versionText(hardware.Major, hardware.Minor));
    window_.appendLog("  - Software version " + versionText(software.Major, software.Minor));

    switch (decideVersion(software, InstallInfo.SoftwareVersion)) {
    case VersionVerdict::Higher:
        shell::refuse(window_, "  - This STB software version is higher !!", "This STB software version is higher !!");
        return false;
    case VersionVerdict::Final:
        shell::refuse(window_, "  - This STB software version is final !!", "This STB software version is final !!");
        return false;
    case VersionVerdict::Low:
        window_.appendLog("  - This STB software version is low");
        break;
    }
    const InstallVersion image = InstallInfo.SoftwareVersion;
    window_.appendLog("  - Version " + versionText(image.Major, image.Minor) + " Upgrade");
    return true;
}

}  // namespace legacy
