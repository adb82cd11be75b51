// The size of the image in whole 1 KiB blocks, as both generations send it, and the one rule that
// gives it.
#pragma once

#include <cstdint>

namespace transfer {

struct ImageSize {
    std::int32_t ByteCount = 0;  // image length rounded up to a multiple of 1024
    std::uint8_t KbLow = 0;      // block count modulo 256
    std::uint8_t KbHigh = 0;     // block count / 256, modulo 256
    std::int32_t BlockCount = 0; // KbHigh x 256 + KbLow
};

// The most blocks that the two size bytes can carry, and the most bytes that makes.
inline constexpr std::int64_t kMaxImageBlocks = 65'535;
inline constexpr std::int64_t kLargestImageBytes = kMaxImageBlocks * 1024;

// Whether `bytes` to send fit in the two size bytes.
constexpr bool fitsTheSizeBytes(std::int64_t bytes) { return bytes <= kLargestImageBytes; }

// The sizes for `bytes` to send (0 <= bytes <= kLargestImageBytes): rounded up to whole KiB, the
// block count in two bytes.
ImageSize imageSizeFor(std::int64_t bytes);

}  // namespace transfer
