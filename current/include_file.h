// The include file of a download mode: twelve lines that describe the image.
#pragma once

#include <string>

#include "current/image_description.h"

namespace current {

// Reads the file line by line into `description`, each field stored right after its conversion,
// and returns the first ten characters of the address line (for the address log line). A file
// that cannot be opened, or a strict conversion that fails, throws shell::FileError with the run
// time's text and log lines that say which file, which line and what was expected; the fields
// converted before it keep their new values.
std::string readIncludeFile(const std::string& path, ImageDescription& description);

// The address line appended after the include file was read.
std::string addressLine(const std::string& downloadAddressText);

}  // namespace current
