// The size of the image of the chosen mode, in whole 1 KiB blocks.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/image_size.h"

namespace current {

// The most blocks that the start command can carry (two bytes).
inline constexpr std::int64_t kMaxImageBlocks = 65'535;

// The sizes for an image of `length` bytes (0 <= length <= kMaxImageBlocks x 1024).
transfer::ImageSize imageSizeFor(std::int64_t length);

// Sizes the image file. Throws shell::RunError "Cannot open file %s" when it cannot be opened,
// and an error that says it is too large when it has more than kMaxImageBlocks blocks.
transfer::ImageSize sizeImageFile(const std::string& path);

}  // namespace current
