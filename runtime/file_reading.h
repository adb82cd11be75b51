// Reading a file whole and taking its length, as the run time opens files, with its error texts.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

// "File not found", "Invalid filename" (the folder is missing), "File access denied",
// or "I/O error %d" with the system's error number.
std::string openErrorText(int error, const std::string& path);

// Reads a whole file; throws RunError with openErrorText when it cannot be opened or read.
std::string readWholeFile(const std::string& path);

// The length of a file in bytes, or -1 when it cannot be opened.
std::int64_t fileLength(const std::string& path);

}  // namespace shell
