/*
 * Rounds a byte count up to whole 1 KiB blocks and splits the block count into a low and a high
 * byte.
 */
#include "transfer/image_size.h"

namespace transfer {

ImageSize imageSizeFor(std::int64_t bytes) {
    ImageSize size;
    // For example, 1500 bytes gives 2 blocks, so ByteCount is 2048, KbLow is 2 and KbHigh is 0.
    const std::int64_t blocks = (bytes + 1023) / 1024;
    size.ByteCount = static_cast<std::int32_t>(blocks * 1024);
    size.KbLow = static_cast<std::uint8_t>(blocks % 256);
    size.KbHigh = static_cast<std::uint8_t>(blocks / 256 % 256);
    size.BlockCount = size.KbHigh * 256 + size.KbLow;
    return size;
}

}  // namespace transfer
