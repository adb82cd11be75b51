#include "legacy/rom_image.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "runtime/file_reading.h"

namespace legacy {

RomImage probeRomImage(const std::string& path) {
    RomImage image;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        image.openError = shell::openErrorText(errno, path);
        return image;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) image.openError = shell::openErrorText(errno, path);
    else if (!S_ISREG(st.st_mode)) image.openError = shell::openErrorText(EISDIR, path);
    else image.length = static_cast<std::int64_t>(st.st_size);
    ::close(fd);
    return image;
}

void applySizeRule(transfer::ImageSize& size) {
    const std::int32_t remainder = size.ByteCount % 1024;
    if (remainder != 0) size.ByteCount += 1024 - remainder;
    const std::int32_t k = size.ByteCount / 1024;
    size.KbLow = static_cast<std::uint8_t>(k & 0xFF);
    size.KbHigh = static_cast<std::uint8_t>((k / 256) & 0xFF);
    size.BlockCount = size.KbHigh * 256 + size.KbLow;
}

ImageProblem imageProblem(const RomImage& image, bool supervisor) {
    if (image.length < 0) return ImageProblem::CannotOpen;
    if (image.length > kLargestImageBytes) return ImageProblem::TooLarge;
    if (!supervisor && image.length <= kLegacyHeadBytes) return ImageProblem::TooShort;
    return ImageProblem::None;
}

transfer::ImageSize imageSizeFor(const RomImage& image, bool supervisor) {
    transfer::ImageSize size;
    if (imageProblem(image, supervisor) != ImageProblem::None) return size;
    size.ByteCount = static_cast<std::int32_t>(image.length) - (supervisor ? 0 : kLegacyHeadBytes);
    applySizeRule(size);
    return size;
}

void dropHead(transfer::ImageFile& file) {
    std::array<std::uint8_t, 1024> piece{};
    for (std::int32_t dropped = 0; dropped < kLegacyHeadBytes; dropped += 1024) file.read(piece.data(), piece.size());
}

std::optional<std::string> startupProblemText(const RomImage& image) {
    const std::string length = std::to_string(image.length);
    switch (imageProblem(image, false)) {
    case ImageProblem::None: return std::nullopt;
    case ImageProblem::CannotOpen:
        return "Cannot open rom.bin (" + image.openError + "): there is no image to send.";
    case ImageProblem::TooShort:
        return "rom.bin is too short: " + length +
               " bytes, but more than 65536 are needed since the first 64 KiB are not sent. It will not be sent.";
    case ImageProblem::TooLarge:
        return "rom.bin is too large: " + length + " bytes, but at most " + std::to_string(kLargestImageBytes) +
               " (65535 KiB) can be sent. It will not be sent.";
    }
    return std::nullopt;
}

std::string refusalText(ImageProblem problem) {
    switch (problem) {
    case ImageProblem::CannotOpen: return "Cannot open rom.bin !!";
    case ImageProblem::TooShort: return "rom.bin is too short !!";
    case ImageProblem::TooLarge: return "rom.bin is too large !!";
    case ImageProblem::None: break;
    }
    return {};
}

}  // namespace legacy
