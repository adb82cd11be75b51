/*
 * Turns what start-up learnt of rom.bin into the length each mode sends, a verdict on it, and the
 * texts for that verdict. probeRomImage records the length, or the open failure's texts;
 * imageProblem judges the length through bytesSent. imageSizeFor and problemText ask imageProblem
 * first, and refusalText words a verdict already found, so the size, the error box and the refusal
 * all come from one verdict.
 */
#include "legacy/rom_image.h"

#include <array>

#include "runtime/file_reading.h"

namespace legacy {

RomImage probeRomImage(const std::string& path) {
    const shell::FileProbe probe = shell::probeFile(path);
    RomImage image;
    image.length = probe.length;
    // A negative length marks the failed open, and only then are the two texts filled; an empty
    // file that opened keeps them empty.
    if (probe.length < 0) {
        image.openError = shell::openErrorText(probe.fault, probe.systemError);
        image.openReason = shell::faultReason(probe.fault, probe.systemError);
    }
    return image;
}

std::int64_t bytesSent(const RomImage& image, bool supervisor) {
    // Example: a file of 70,000 bytes sends 4,464 in normal mode and 70,000 in supervisor mode;
    // one of 65,536 bytes or less gives zero or less in normal mode.
    return supervisor ? image.length : image.length - kLegacyHeadBytes;
}

ImageProblem imageProblem(const RomImage& image, bool supervisor) {
    // The length tests come before bytesSent, so -1 is CannotOpen and 0 is Empty in both modes,
    // never TooShort.
    if (image.length < 0) return ImageProblem::CannotOpen;
    if (image.length == 0) return ImageProblem::Empty;
    const std::int64_t sent = bytesSent(image, supervisor);
    // Only normal mode can get here with nothing to send, since supervisor mode sends the length,
    // already above zero.
    if (sent <= 0) return ImageProblem::TooShort;
    if (!transfer::fitsTheSizeBytes(sent)) return ImageProblem::TooLarge;
    return ImageProblem::None;
}

transfer::ImageSize imageSizeFor(const RomImage& image, bool supervisor) {
    // Any problem gives the all-zero size, so the window's byte count shows 0.
    if (imageProblem(image, supervisor) != ImageProblem::None) return {};
    return transfer::imageSizeFor(bytesSent(image, supervisor));
}

void dropHead(transfer::ImageFile& file) {
    std::array<std::uint8_t, 1024> piece{};
    // Sixty-four reads of 1024 bytes: dropped goes 0, 1024, … 64,512, and the next step reaches
    // 65,536 and stops the loop.
    for (std::int32_t dropped = 0; dropped < kLegacyHeadBytes; dropped += 1024) file.read(piece.data(), piece.size());
}

std::optional<std::string> problemText(const RomImage& image, bool supervisor) {
    const std::string length = std::to_string(image.length);
    const std::string largest = std::to_string(transfer::kLargestImageBytes);
    switch (imageProblem(image, supervisor)) {
    case ImageProblem::None: return std::nullopt;
    case ImageProblem::CannotOpen:
        return "Cannot open rom.bin (" + image.openError + "): there is no image to send.";
    case ImageProblem::Empty: return "rom.bin is empty (0 bytes): there is no image to send.";
    case ImageProblem::TooShort:
        // Only normal mode leaves out the head; the supervisor word would still send the file.
        return "rom.bin is too short: " + length +
               " bytes, but more than 65536 are needed since the first 64 KiB are not sent. "
               "It will not be sent in normal mode.";
    case ImageProblem::TooLarge:
        // Supervisor mode sends the whole file, so the length alone is too large; the normal-mode
        // text also gives the part past the head.
        if (supervisor)
            return "rom.bin is too large to be sent whole: " + length + " bytes, but at most " + largest +
                   " (65535 KiB) can be sent. It will not be sent.";
        return "rom.bin is too large: " + length + " bytes, of which " + std::to_string(bytesSent(image, false)) +
               " are sent past the first 64 KiB, but at most " + largest + " (65535 KiB) can be sent. It will not be sent.";
    }
    // Reached only by a value that is none of the five cases.
    return std::nullopt;
}

std::string refusalText(ImageProblem problem) {
    switch (problem) {
    case ImageProblem::CannotOpen: return "Cannot open rom.bin !!";
    case ImageProblem::Empty: return "rom.bin is empty !!";
    case ImageProblem::TooShort: return "rom.bin is too short !!";
    case ImageProblem::TooLarge: return "rom.bin is too large !!";
    // An image without a problem has no refusal: the empty string.
    case ImageProblem::None: break;
    }
    return {};
}

}  // namespace legacy
