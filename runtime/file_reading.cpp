/*
 * Reads an operator's description file whole through ReadOnlyFile and turns each failure to open,
 * to read or to stay within size into a FileError. Its box text comes from openErrorText, or from
 * its own too-large text, and its single log line names the file and gives the reason. probeFile
 * opens the file the same way but reads no byte and only reports what opening tells.
 */
#include "runtime/file_reading.h"

namespace shell {

std::string openErrorText(FileFault fault, int systemError) {
    switch (fault) {
    case FileFault::NotFound: return "File not found";
    case FileFault::NoFolder: return "Invalid filename";
    case FileFault::AccessDenied:
    case FileFault::NotAFile: return "File access denied";
    // None, InUse and Other fall through to the numbered text: InUse with system error 32 shows
    // "I/O error 32".
    case FileFault::None:
    case FileFault::InUse:
    case FileFault::Other: break;
    }
    return "I/O error " + std::to_string(systemError);
}

std::string faultReason(FileFault fault, int systemError) {
    switch (fault) {
    case FileFault::None: return "it can be read";
    case FileFault::NotFound: return "there is no such file";
    case FileFault::NoFolder: return "its folder does not exist";
    case FileFault::AccessDenied: return "access to it is refused";
    case FileFault::NotAFile: return "it is not a file (a folder, a device or a pipe)";
    case FileFault::InUse: return "another program holds it for writing";
    case FileFault::Other: break;
    }
    return "the system reports error " + std::to_string(systemError);
}

std::string readDescriptionFile(const std::string& path) {
    ReadOnlyFile file(path, ReadOnlyFile::Hold::Shared);
    const auto fail = [&](FileFault fault, int error) {
        return FileError(openErrorText(fault, error), {"  - " + shownText(path) + ": " + faultReason(fault, error) + "."});
    };
    if (!file.isOpen()) throw fail(file.fault(), file.systemError());
    // Built before the length check because the read loop throws it too; with the 2 MiB bound,
    // 2*1024*1024 / (1024*1024) gives "more than 2 MiB".
    const std::string tooLarge = shownText(path) + " is too large for a description file: more than " +
                                 std::to_string(kLargestDescriptionFile / (1024 * 1024)) + " MiB";
    if (file.length() > kLargestDescriptionFile) throw FileError(tooLarge, {"  - " + tooLarge + "."});
    std::string text;
    char buffer[16 * 1024];
    for (;;) {
        const std::ptrdiff_t n = file.read(buffer, sizeof buffer);
        // A negative count is a read failure, reported as Other so the box shows the system's
        // error number.
        if (n < 0) throw fail(FileFault::Other, file.systemError());
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // A file that grows while it is read is held to the same bound.
        if (static_cast<std::int64_t>(text.size()) > kLargestDescriptionFile)
            throw FileError(tooLarge, {"  - " + tooLarge + "."});
    }
    return text;
}

FileProbe probeFile(const std::string& path) {
    const ReadOnlyFile file(path, ReadOnlyFile::Hold::Shared);
    return {file.length(), file.fault(), file.systemError()};
}

}  // namespace shell
