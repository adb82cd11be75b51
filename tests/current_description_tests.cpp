// Choosing a mode by its word, reading the mode's include file, and sizing its image.
#include <gtest/gtest.h>

#include <optional>

#include "current/image_choice.h"
#include "transfer/image_size.h"
#include "current/include_file.h"
#include "current/mode_words.h"
#include "current_test_files.h"
#include "runtime/run_error.h"

namespace {

using namespace current_test;

// ---- the mode-word matchers -------------------------------------------------------------------

struct TypingCase {
    // The characters are fed one at a time to a freshly reset matcher; mode numbers match the
    // word's place in the list plus one, so "abcdef" is mode 1 and "89ABCD" mode 8.
    const char* typed;
    int mode;  // the mode chosen by the last character, 0 for none
};

// Each case gets new matchers, so no partial match carries over from the case before; a mode
// returned before the last typed character counts as a failure.
TEST(ModeWords, ChooseAtTheSixthCharacterOfAWordTypedInARow) {
    const std::array<std::string_view, 8> words = {"abcdef", "uvwxyz", "aaaaab", "ghijkl",
                                                   "mnopqr", "stuvw1", "234567", "89ABCD"};
    // In "xxuvwxyz" the two leading 'x's match nothing, then "uvwxyz" completes the second word on
    // its sixth character, so mode 2 is chosen on the last character.
    const TypingCase cases[] = {
        {"abcdef", 1},
        {"xxuvwxyz", 2},     // anywhere in the typed text
        {"ABCDEF", 0},       // case counts
        {"ababcdef", 0},     // the 'a' that breaks "ab" does not start a new match
        {"ababcdefabcdef", 1},
        {"aaaaab", 3},
        {"aaaaaab", 0},      // the sixth 'a' breaks the match and starts nothing
        {"abcde", 0},
        {"89ABCD", 8},
    };
    for (const auto& c : cases) {
        current::ModeWordMatchers m;
        m.reset(words);
        int chosen = 0;
        for (const char* p = c.typed; *p != '\0'; ++p) {
            const int mode = m.feed(*p);
            // A nonzero mode is recorded only when the character just fed is the last one; an
            // earlier one fails the case on the next line.
            if (mode != 0 && p[1] == '\0') chosen = mode;
            if (mode != 0 && p[1] != '\0') ADD_FAILURE() << "chosen too early: " << c.typed;
        }
        EXPECT_EQ(chosen, c.mode) << c.typed;
    }
}

// Words two and five are both "abcdef", so the 'f' completes two words at once and the lower mode,
// 2, must come back.
TEST(ModeWords, TheLowerModeWinsWhenOneCharacterCompletesTwoWords) {
    current::ModeWordMatchers m;
    m.reset({"qqqqq1", "abcdef", "qqqqq2", "qqqqq3", "abcdef", "qqqqq5", "qqqqq6", "qqqqq7"});
    // No mode is returned for the first five characters, not even for the word that appears twice.
    for (char c : std::string_view("abcde")) EXPECT_EQ(m.feed(c), 0);
    EXPECT_EQ(m.feed('f'), 2);
}

// ---- the include file -------------------------------------------------------------------------

class IncludeFile : public ::testing::Test {
protected:
    // Reads `text` as an include file; the error text, or "" when it was read.
    std::string read(const std::string& text) {
        // The file is written under the scratch folder's "inc" directory and read back through the
        // relative path "./inc/test.inc".
        writeFile("inc/test.inc", text);
        try {
            // The returned address text is kept for the tests to check; the fields go into `d`,
            // which persists between reads within one test.
            addressText = current::readIncludeFile("./inc/test.inc", d);
        } catch (const shell::RunError& e) {
            // The run error's text is the result, so each test compares the exact message.
            return e.what();
        }
        return "";
    }

    // Declared before `d` so the scratch folder, with its "inc" directory, exists before any read.
    WorkingDir dir{"stb-include-file"};
    current::ImageDescription d;
    std::string addressText;
};

TEST_F(IncludeFile, ReadsEveryFieldOfAWellFormedFile) {
    IncludeLines lines;
    // Hexadecimal in either case: "0A1b2C" gives the bytes 0x0A, 0x1B, 0x2C.
    lines.oui = "0A1b2C";
    lines.model = "01.02";
    lines.hardware = "1F 0a";  // any separator; hexadecimal
    lines.bootloader = "01.2";  // a minor of one digit at the line's end
    lines.native = "02.10";
    lines.app1 = "03.04";
    lines.app2 = "05.06";
    lines.date = "0511920";  // five characters are taken
    lines.image = " my image.bin ";
    lines.selector = "3";
    // Only the text up to the space is the address; "rest" is ignored.
    lines.address = "0x9fC00400 rest";
    // Lines after the twelfth are ignored, so extra text there must not cause an error.
    ASSERT_EQ(read(lines.text() + "anything\r\nafter the twelfth line\r\n"), "");

    EXPECT_EQ(d.Oui, (std::array<std::uint8_t, 3>{0x0A, 0x1B, 0x2C}));
    EXPECT_EQ(d.ModelCode, (current::VersionPair{1, 2}));
    EXPECT_EQ(d.HardwareVersion, (current::VersionPair{0x1F, 0x0A}));
    EXPECT_EQ(d.BootloaderVersion, (current::VersionPair{1, 2}));
    EXPECT_EQ(d.NativeVersion, (current::VersionPair{2, 0x10}));
    EXPECT_EQ(d.App1Version, (current::VersionPair{3, 4}));
    EXPECT_EQ(d.App2Version, (current::VersionPair{5, 6}));
    EXPECT_EQ(d.StartDate, "05119");
    EXPECT_EQ(d.ImageFileName, " my image.bin ");
    EXPECT_EQ(d.VersionTableSelector, 3);
    // The address is stored low byte first: 0x9FC00400 becomes 00, 04, C0, 9F.
    EXPECT_EQ(d.DownloadAddress, (std::array<std::uint8_t, 4>{0x00, 0x04, 0xC0, 0x9F}));
    EXPECT_EQ(addressText, "0x9fC00400");
    // The address line repeats the text exactly as it stood in the file, mixed case included.
    EXPECT_EQ(current::addressLine(addressText),
              "  The Download Address is 0x9fC00400 in the include file(./inc/xxxx.inc).");
}

// The vendor line is read as three pairs of characters: a pair that is not hexadecimal gives 0, a
// short line leaves the missing bytes 0, and characters past the sixth are ignored, so " 11B2C"
// gives 0, 0x1B, 0x2C.
TEST_F(IncludeFile, TheVendorLineIsLenient) {
    const struct {
        const char* line;
        std::array<std::uint8_t, 3> oui;
    } cases[] = {
        {"0A1B", {0x0A, 0x1B, 0}},  {"0G1B2C", {0, 0x1B, 0x2C}}, {"xy", {0, 0, 0}},
        {"", {0, 0, 0}},            {" 11B2C", {0, 0x1B, 0x2C}}, {"0a1b2c3d", {0x0A, 0x1B, 0x2C}},
    };
    for (const auto& c : cases) {
        IncludeLines lines;
        lines.oui = c.line;
        // None of these lines is an error, not even the empty one.
        EXPECT_EQ(read(lines.text()), "") << c.line;
        EXPECT_EQ(d.Oui, c.oui) << c.line;
    }
}

// Version fields are read as two-character hexadecimal pairs and named in the error with "0x" in
// front: "1.02" takes "1." as its major, giving '0x1.'. The selector is decimal and is named
// without the prefix; a file cut short leaves later fields empty, so the error names "" or "0x".
TEST_F(IncludeFile, AStrictFieldThatDoesNotConvertNamesTheTextConverted) {
    const struct {
        const char* name;
        std::string text;
        const char* error;
    } cases[] = {
        {"major with the separator", IncludeLines{.model = "1.02"}.text(), "'0x1.' is not a valid integer value"},
        {"empty version line", IncludeLines{.hardware = ""}.text(), "'0x' is not a valid integer value"},
        {"minor missing", IncludeLines{.native = "02"}.text(), "'0x' is not a valid integer value"},
        {"selector not a digit", IncludeLines{.selector = "x"}.text(), "'x' is not a valid integer value"},
        {"selector empty", IncludeLines{.selector = ""}.text(), "'' is not a valid integer value"},
        {"address empty", IncludeLines{.address = ""}.text(), "'' is not a valid integer value"},
        {"address digit", IncludeLines{.address = "0x8001G000"}.text(), "'0xG0' is not a valid integer value"},
        {"address cut short", IncludeLines{.address = "0x80"}.text(), "'0x' is not a valid integer value"},
        {"file of eleven lines", "001B2C\r\n01.02\r\n01.00\r\n01.00\r\n02.00\r\n01.00\r\n01.00\r\n05119\r\n\r\n"
                                 "image.bin\r\n2\r\n",
         "'' is not a valid integer value"},
        {"line feeds alone", "001B2C\n01.02\n01.00\n", "'0x' is not a valid integer value"},
        {"Ctrl-Z ends the file", "001B2C\r\n01.02\r\n\x1A" "01.00\r\n", "'0x' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        // Cleared so no field read in one case shows through in the next.
        d = {};
        EXPECT_EQ(read(c.text), c.error) << c.name;
    }
}

// Fields are stored as they are read, so a failure keeps earlier values, partial results and all,
// and leaves later fields as they were.
TEST_F(IncludeFile, FieldsBeforeAFailedConversionKeepTheirNewValues) {
    d.NativeVersion = {9, 9};
    d.VersionTableSelector = 7;
    EXPECT_EQ(read(IncludeLines{.bootloader = "03.zz"}.text()), "'0xzz' is not a valid integer value");
    // Read from the default "01.00" line before the bootloader line failed.
    EXPECT_EQ(d.HardwareVersion, (current::VersionPair{1, 0}));
    EXPECT_EQ(d.BootloaderVersion.Major, 3);  // stored before its minor failed
    // Native version and selector come after the failing line, so they keep the values set above.
    EXPECT_EQ(d.NativeVersion, (current::VersionPair{9, 9}));
    EXPECT_EQ(d.VersionTableSelector, 7);
    // The address is never reached, so no address text is returned.
    EXPECT_EQ(addressText, "");
}

// A missing file in an existing folder and a missing folder give two different messages.
TEST_F(IncludeFile, AFileThatCannotBeOpenedGivesTheRunTimeText) {
    try {
        current::readIncludeFile("./inc/missing.inc", d);
        FAIL();
    } catch (const shell::RunError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
    try {
        current::readIncludeFile("./nofolder/bl.inc", d);
        FAIL();
    } catch (const shell::RunError& e) {
        EXPECT_STREQ(e.what(), "Invalid filename");
    }
}

// ---- the image size ---------------------------------------------------------------------------

TEST(ImageSize, RoundsUpToWholeBlocksAndSplitsTheCount) {
    // Bytes are the length rounded up to whole 1024-byte blocks; the block count is split into low
    // and high bytes. For 300 KiB, 300 = 1 × 256 + 44, so low is 44 and high is 1.
    const struct {
        std::int64_t length;
        std::int32_t bytes;
        int low, high;
        std::int32_t blocks;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {1, 1024, 1, 0, 1},
        {1024, 1024, 1, 0, 1},
        {1025, 2048, 2, 0, 2},
        {300 * 1024, 307200, 44, 1, 300},
        {65535LL * 1024, 67107840, 255, 255, 65535},
    };
    for (const auto& c : cases) {
        const transfer::ImageSize s = transfer::imageSizeFor(c.length);
        EXPECT_EQ(s.ByteCount, c.bytes) << c.length;
        EXPECT_EQ(s.KbLow, c.low) << c.length;
        EXPECT_EQ(s.KbHigh, c.high) << c.length;
        EXPECT_EQ(s.BlockCount, c.blocks) << c.length;
    }
}

// The lambda returns the error text, or nothing when sizing succeeds.
TEST(ImageSize, AnImageThatCannotBeOpenedOrIsTooLargeIsAnError) {
    WorkingDir dir("stb-image-size");
    const auto error = [](const std::string& path) -> std::optional<std::string> {
        try {
            current::sizeImageFile(path);
        } catch (const shell::RunError& e) {
            return e.what();
        }
        return std::nullopt;
    };
    EXPECT_EQ(error("missing.bin"), "Cannot open file missing.bin");
    // "inc" is the folder the scratch directory creates, so it exists but cannot be opened as an
    // image.
    EXPECT_EQ(error("inc"), "Cannot open file inc");  // a folder is no image

    writeFile("largest.bin", "");
    // Exactly 65535 KiB is accepted; one byte more is refused.
    fs::resize_file("largest.bin", 65535LL * 1024);  // sparse
    EXPECT_EQ(error("largest.bin"), std::nullopt);
    fs::resize_file("largest.bin", 65535LL * 1024 + 1);
    EXPECT_EQ(error("largest.bin"), "Image file largest.bin is too large: more than 65535 KBytes");
}

}  // namespace
