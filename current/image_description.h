// What an include file says about the image of its mode.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace current {

struct VersionPair {
    std::uint8_t Major = 0;
    std::uint8_t Minor = 0;
    bool operator==(const VersionPair&) const = default;
};

struct ImageDescription {
    std::array<std::uint8_t, 3> Oui{};  // byte 0 is read and not used
    VersionPair ModelCode;
    VersionPair HardwareVersion;
    VersionPair BootloaderVersion;
    VersionPair NativeVersion;
    VersionPair App1Version;
    VersionPair App2Version;
    std::string StartDate;  // up to five characters, handed to the box as text
    std::string ImageFileName;
    // The pair written into the box's version table: 1 bootloader, 2 native, 3 application 1,
    // 4 application 2, anything else none.
    std::uint8_t VersionTableSelector = 0;
    std::array<std::uint8_t, 4> DownloadAddress{};  // byte 0 least significant

    std::uint32_t downloadAddress() const {
        return static_cast<std::uint32_t>(DownloadAddress[3]) << 24 |
               static_cast<std::uint32_t>(DownloadAddress[2]) << 16 |
               static_cast<std::uint32_t>(DownloadAddress[1]) << 8 | DownloadAddress[0];
    }
};

}  // namespace current
