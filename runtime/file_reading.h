// Reading an operator's file whole, and taking a file's length, with the run time's error texts
// and a line for the log that says which file and why.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/file_open.h"
#include "runtime/run_error.h"

namespace shell {

// A description file holds a dozen short lines: anything past this is not one.
inline constexpr std::int64_t kLargestDescriptionFile = 2 * 1024 * 1024;

// An error of an operator's file: the run time's text (the error box) and the log lines that name
// the file and say what is wrong with it.
class FileError : public RunError {
public:
    FileError(const std::string& text, std::vector<std::string> logLines)
        : RunError(text), logLines_(std::move(logLines)) {}
    const std::vector<std::string>& logLines() const { return logLines_; }

private:
    std::vector<std::string> logLines_;
};

// "File not found", "Invalid filename" (the folder is missing), "File access denied" (also for
// anything that is not a file), or "I/O error %d" with the system's error number.
std::string openErrorText(FileFault fault, int systemError);

// Why a file could not be opened, in a few words ("there is no such file", ...).
std::string faultReason(FileFault fault, int systemError);

// Reads a whole description file of at most kLargestDescriptionFile bytes. Throws FileError with
// openErrorText when it cannot be opened or read, and with its own text when it is larger.
std::string readDescriptionFile(const std::string& path);

// A file's length, or why it cannot be opened (a file that is not regular is not opened at all).
struct FileProbe {
    std::int64_t length = -1;  // -1 when it cannot be opened
    FileFault fault = FileFault::None;
    int systemError = 0;
};
FileProbe probeFile(const std::string& path);

}  // namespace shell
