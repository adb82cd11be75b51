// The image of the chosen mode: its size, or why it cannot be sent.
#pragma once

#include <string>

#include "transfer/image_size.h"

namespace current {

// Sizes the image file named by the include file. Throws shell::FileError, with a log line that
// names the file and says why, when it cannot be opened ("Cannot open file %s"), is empty (nothing
// would be sent, yet the box would go on to verify and record it) or has more blocks than the
// start command can carry.
transfer::ImageSize sizeImageFile(const std::string& path);

}  // namespace current
