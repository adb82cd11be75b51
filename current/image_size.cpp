/*
 * Rounds a byte length up to whole 1 KiB blocks and splits that block count into two bytes;
 * sizeImageFile first rejects files whose count would not fit.
 */
#include "current/image_size.h"

#include "runtime/file_reading.h"
#include "runtime/run_error.h"

namespace current {

transfer::ImageSize imageSizeFor(std::int64_t length) {
    transfer::ImageSize size;
    // Rounds up, e.g. 1500 bytes give (1500+1023)/1024 = 2 blocks, so 2048 bytes, KbLow 2 and
    // KbHigh 0.
    const std::int64_t rounded = (length + 1023) / 1024 * 1024;
    size.ByteCount = static_cast<std::int32_t>(rounded);
    const std::int64_t blocks = rounded / 1024;
    size.KbLow = static_cast<std::uint8_t>(blocks % 256);
    size.KbHigh = static_cast<std::uint8_t>(blocks / 256 % 256);
    size.BlockCount = size.KbHigh * 256 + size.KbLow;
    return size;
}

transfer::ImageSize sizeImageFile(const std::string& path) {
    const std::int64_t length = shell::fileLength(path);
    if (length < 0) throw shell::RunError("Cannot open file " + path);
    // This uses the same rounding as imageSizeFor and is checked before the split, since two bytes
    // hold at most 65535 blocks.
    if ((length + 1023) / 1024 > kMaxImageBlocks)
        throw shell::RunError("Image file " + path + " is too large: more than 65535 KBytes");
    return imageSizeFor(length);
}

}  // namespace current
