// What a legacy box tells of itself after it answered the poll: 17 bytes.
#pragma once

#include <array>
#include <cstdint>

namespace legacy {

struct BoxVersion {
    std::uint8_t Major = 0;
    std::uint8_t Minor = 0;
};

struct MachineInfo {
    std::array<std::uint8_t, 3> Oui{};        // bytes 0-2, against install.inc line 1
    std::array<std::uint8_t, 2> Unused{};     // bytes 3-4, not evaluated
    std::array<char, 8> ModelName{};          // bytes 5-12, against install.inc line 2
    BoxVersion HardwareVersion;               // bytes 13-14, must equal install.inc line 3
    BoxVersion SoftwareVersion;               // bytes 15-16, must be older than install.inc line 4
};

}  // namespace legacy
