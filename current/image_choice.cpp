/*
 * Sizes the mode's image file for the start command. Each reason it cannot be sent becomes a
 * shell::FileError that carries a box text and a log line naming the file.
 */
#include "current/image_choice.h"

#include "runtime/file_reading.h"

namespace current {

transfer::ImageSize sizeImageFile(const std::string& path) {
    const std::string name = shell::shownText(path);
    const shell::FileProbe probe = shell::probeFile(path);
    // Checked in order: a negative length means the probe failed and its fault gives the reason,
    // zero bytes is refused, and so is a length the size bytes cannot carry.
    if (probe.length < 0)
        throw shell::FileError("Cannot open file " + name,
                               {"  - The image file " + name + ": " + shell::faultReason(probe.fault, probe.systemError) + "."});
    if (probe.length == 0)
        throw shell::FileError("Image file " + name + " is empty: there is nothing to send",
                               {"  - The image file " + name + " is empty (0 bytes): there is nothing to send."});
    if (!transfer::fitsTheSizeBytes(probe.length)) {
        const std::string text = "Image file " + name + " is too large: more than 65535 KBytes";
        throw shell::FileError(text, {"  - " + text + " (" + std::to_string(probe.length) + " bytes)."});
    }
    return transfer::imageSizeFor(probe.length);
}

}  // namespace current
