// "install.inc" and the size sent for "rom.bin", by tables of cases.
#include <gtest/gtest.h>

#include <optional>

#include "legacy/install_info.h"
#include "legacy/rom_image.h"
#include "runtime/run_error.h"
#include "runtime/text_file.h"

namespace {

// One row per reading of "install.inc": the text handed to the reader, the fields expected
// afterwards and the expected RunError message.
struct InstallCase {
    const char* name;
    std::string text;
    // Each of the three bytes comes from a pair of hex digits. As the cases show, a pair that does
    // not convert gives 0, a lone last digit is read by itself ("0A1" gives 0x0A, 0x01, 0), and
    // anything past six characters is ignored.
    std::array<std::int32_t, 3> oui;
    std::string model;
    legacy::InstallVersion hardware, software;
    // std::nullopt when readInstallInfo returns normally.
    std::optional<std::string> error;  // the conversion error, if the reading stops
};

// Each case also pins how far the reader got. In the "line feeds only" case, lines split only at
// CR LF, so the model line is empty and the hardware version fails on an empty text.
TEST(InstallInfo, ColumnsAndConversionsOfEachLine) {
    const InstallCase cases[] = {
        {"valid", "0A1b2C\r\nVLT-2000\r\n01.05\r\n01.04\r\n", {0x0A, 0x1B, 0x2C}, "VLT-2000", {1, 5}, {1, 4}, {}},
        {"short oui", "0A1B\r\nM\r\n01.05\r\n01.04", {0x0A, 0x1B, 0}, "M", {1, 5}, {1, 4}, {}},
        {"odd oui digit", "0A1\r\nM\r\n01.05\r\n01.04", {0x0A, 0x01, 0}, "M", {1, 5}, {1, 4}, {}},
        {"bad oui pair", "0G1B2C\r\nM\r\n01.05\r\n01.04", {0, 0x1B, 0x2C}, "M", {1, 5}, {1, 4}, {}},
        {"blank in oui", "0A 12C99\r\nM\r\n01.05\r\n01.04", {0x0A, 0, 0x2C}, "M", {1, 5}, {1, 4}, {}},
        {"signed oui", "+1-1$1\r\nM\r\n01.05\r\n01.04", {0, 0, 0}, "M", {1, 5}, {1, 4}, {}},
        {"model kept whole", "001A2B\r\n VLT 2000 \r\n01.05\r\n01.04", {0, 0x1A, 0x2B}, " VLT 2000 ", {1, 5}, {1, 4}, {}},
        {"blank separator", "001A2B\r\nM\r\n01 05\r\n02 03", {0, 0x1A, 0x2B}, "M", {1, 5}, {2, 3}, {}},
        {"line 4 fails after line 3", "001A2B\r\nM\r\n01.05\r\n1.04", {0, 0x1A, 0x2B}, "M", {1, 5}, {0, 0}, "'1.' is not a valid integer value"},
        {"one-digit minor, sign, tail ignored", "001A2B\r\nM\r\n 1.+5xyz\r\n01.9", {0, 0x1A, 0x2B}, "M", {1, 5}, {1, 9}, {}},
        {"lines after the fourth", "001A2B\r\nM\r\n01.05\r\n01.04\r\nxx\r\nyy", {0, 0x1A, 0x2B}, "M", {1, 5}, {1, 4}, {}},
        {"major one digit", "001A2B\r\nM\r\n1.05\r\n01.04", {0, 0x1A, 0x2B}, "M", {0, 0}, {0, 0}, "'1.' is not a valid integer value"},
        {"three lines", "001A2B\r\nM\r\n01.05\r\n", {0, 0x1A, 0x2B}, "M", {1, 5}, {0, 0}, "'' is not a valid integer value"},
        {"line feeds only", "001A2B\nM\n01.05\n01.04\n", {0, 0x1A, 0x2B}, "", {0, 0}, {0, 0}, "'' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh InstallInfo for each case, so a field the reader never reached is compared
        // against {0, 0} or an empty model.
        legacy::InstallInfo info;
        auto file = shell::TextFile::fromText(c.text);
        // Only shell::RunError is caught; any other exception fails the whole test.
        std::optional<std::string> error;
        try {
            legacy::readInstallInfo(file, info);
        } catch (const shell::RunError& e) {
            error = e.what();
        }
        // Comparing the optionals checks both that an error happened and its exact text.
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(info.Oui, c.oui);
        EXPECT_EQ(info.ModelName, c.model);
        // A failing line leaves the fields read before it set.
        EXPECT_EQ(info.HardwareVersion.Major, c.hardware.Major);
        EXPECT_EQ(info.HardwareVersion.Minor, c.hardware.Minor);
        EXPECT_EQ(info.SoftwareVersion.Major, c.software.Major);
        EXPECT_EQ(info.SoftwareVersion.Minor, c.software.Minor);
    }
}

// One file length, with the expected problem and size for normal mode and for supervisor mode. A
// mode with a problem expects a default ImageSize.
struct SizeCase {
    std::int64_t length;
    legacy::ImageProblem normalProblem, supervisorProblem;
    // Sizes are rounded up to whole KiB. KbLow and KbHigh are the low and high bytes of the KiB
    // count: 300 KiB is 1 × 256 + 44.
    transfer::ImageSize normal, supervisor;  // ByteCount, KbLow, KbHigh, BlockCount
};

// Compares field by field, so a failure names the field that differs.
void expectSize(const transfer::ImageSize& got, const transfer::ImageSize& want) {
    EXPECT_EQ(got.ByteCount, want.ByteCount);
    EXPECT_EQ(got.KbLow, want.KbLow);
    EXPECT_EQ(got.KbHigh, want.KbHigh);
    EXPECT_EQ(got.BlockCount, want.BlockCount);
}

// Normal mode sends the file less its first 65,536 bytes. For 65,537 bytes that is 1 byte, rounded
// up to 1,024 bytes: one KiB and one block. Supervisor mode sends the whole file: 66,560 bytes, 65
// KiB. 65,535 KiB is the largest count, with both size bytes at 255.
TEST(RomImageSize, NormalModeLeavesOutTheFirst64KiBAndNeitherModeOverflowsTheTwoSizeBytes) {
    using P = legacy::ImageProblem;
    const SizeCase cases[] = {
        {65'537, P::None, P::None, {1'024, 1, 0, 1}, {66'560, 65, 0, 65}},
        {65'536 + 5 * 1024, P::None, P::None, {5'120, 5, 0, 5}, {70'656, 69, 0, 69}},
        {65'536 + 300 * 1024, P::None, P::None, {307'200, 44, 1, 300}, {372'736, 108, 1, 364}},
        {1'114'112, P::None, P::None, {1'048'576, 0, 4, 1'024}, {1'114'112, 64, 4, 1'088}},
        {2'000'000, P::None, P::None, {1'935'360, 98, 7, 1'890}, {2'000'896, 162, 7, 1'954}},
        {65'535LL * 1024, P::None, P::None, {67'043'328 - 1'024, 191, 255, 65'471}, {67'107'840, 255, 255, 65'535}},
        // Nothing past the head: only supervisor mode sends it.
        {65'536, P::TooShort, P::None, {}, {65'536, 64, 0, 64}},
        {65'535, P::TooShort, P::None, {}, {65'536, 64, 0, 64}},
        {1'000, P::TooShort, P::None, {}, {1'024, 1, 0, 1}},
        // Nothing at all: no mode sends it (the box would verify and record an image it never got).
        {0, P::Empty, P::Empty, {}, {}},
        // 65,536 KiB and more to send would wrap the block count. Normal mode is judged by what it
        // sends, the file less its head: up to 64 KiB more than supervisor mode may send.
        {65'535LL * 1024 + 1, P::None, P::TooLarge, {67'043'328, 192, 255, 65'472}, {}},
        {65'535LL * 1024 + 65'536, P::None, P::TooLarge, {67'107'840, 255, 255, 65'535}, {}},
        {65'535LL * 1024 + 65'537, P::TooLarge, P::TooLarge, {}, {}},
        {5'000'000'000LL, P::TooLarge, P::TooLarge, {}, {}},
        {-1, P::CannotOpen, P::CannotOpen, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // A negative length comes with an error text. That is the case expected to give CannotOpen
        // in both modes.
        const legacy::RomImage image{c.length, c.length < 0 ? "File not found" : ""};
        EXPECT_EQ(legacy::imageProblem(image, false), c.normalProblem);
        EXPECT_EQ(legacy::imageProblem(image, true), c.supervisorProblem);
        // Sizes are checked even where a mode has a problem, against a default ImageSize.
        expectSize(legacy::imageSizeFor(image, false), c.normal);
        expectSize(legacy::imageSizeFor(image, true), c.supervisor);
    }
}

}  // namespace
