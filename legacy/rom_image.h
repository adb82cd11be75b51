// rom.bin and the size that is sent for it. The legacy box never gets the first 64 KiB of the
// file in normal mode, so that size is the length less 65,536, rounded up to whole KiB; in
// supervisor mode the whole file goes, rounded up likewise. Whether it fits the two size bytes is
// judged by what is sent in the mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "transfer/image_file.h"
#include "transfer/image_size.h"

namespace legacy {

inline constexpr const char* kImageFileName = "rom.bin";
inline constexpr std::int32_t kLegacyHeadBytes = 65'536;

// What start-up learnt of rom.bin.
struct RomImage {
    std::int64_t length = -1;  // -1 when it could not be opened
    std::string openError;     // the run time's text for that, else empty
    std::string openReason;    // why, in a few words, for the log ("it is not a file (...)")
};

// Takes the length of the file and closes it again; anything but a regular file is not opened.
RomImage probeRomImage(const std::string& path);

enum class ImageProblem { None, CannotOpen, Empty, TooShort, TooLarge };

// Why the image cannot be offered to a box in this mode: it cannot be opened, it is empty (either
// mode), in normal mode it holds nothing past the first 64 KiB, or what the mode sends is too
// large for the two size bytes.
ImageProblem imageProblem(const RomImage& image, bool supervisor);

// The bytes this mode sends of the file (before rounding).
std::int64_t bytesSent(const RomImage& image, bool supervisor);

// The size to send in this mode; all zero when the image cannot be offered.
transfer::ImageSize imageSizeFor(const RomImage& image, bool supervisor);

// The error box that tells what is wrong with rom.bin in this mode, if anything: at start-up for
// normal mode, and again when the supervisor word makes a sendable image unsendable.
std::optional<std::string> problemText(const RomImage& image, bool supervisor);

// In normal mode the upload starts past the head of the file: kLegacyHeadBytes are read in pieces of
// 1024 bytes and dropped.
void dropHead(transfer::ImageFile& file);

// The refusal of a box that answered while the image cannot be offered: the text of the box; the
// log line is the same after "  - ".
std::string refusalText(ImageProblem problem);

}  // namespace legacy
