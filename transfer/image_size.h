// The size of the image in whole 1 KiB blocks, as both generations send it.
#pragma once

#include <cstdint>

namespace transfer {

struct ImageSize {
    std::int32_t ByteCount = 0;  // image length rounded up to a multiple of 1024
    std::uint8_t KbLow = 0;      // block count modulo 256
    std::uint8_t KbHigh = 0;     // block count / 256, modulo 256
    std::int32_t BlockCount = 0; // KbHigh x 256 + KbLow
};

}  // namespace transfer
