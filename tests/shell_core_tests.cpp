// The run-time services: number conversion, text-file reading, file errors, the error box text
// and the progress figures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "runtime/file_reading.h"
#include "runtime/number.h"
#include "protocol/progress.h"
#include "runtime/run_error.h"
#include "runtime/text_file.h"

namespace {

struct NumberCase {
    const char* text;
    std::optional<std::int32_t> value;
};

// Traces the accepted forms. Only spaces may lead, so a tab fails. A sign may come only before
// decimal digits, which is why "-$5" fails. Hex is marked by '$', 'x', 'X', '0x' or '0X', with
// digits in either case. Nothing may follow the number. Hex that fills 32 bits wraps into the
// signed range, so 0xFFFFFFFF gives -1. Decimal above 2147483647 and hex above 32 bits fail.
TEST(NumberConversion, AcceptsWhatTheRunTimeAcceptsAndNothingElse) {
    const NumberCase cases[] = {
        {"0", 0},           {"42", 42},          {"  42", 42},         {"+7", 7},
        {"-7", -7},         {"$1F", 0x1F},       {"$1f", 0x1F},        {"x1F", 0x1F},
        {"X1f", 0x1F},      {"0x9F", 0x9F},      {"0XbF", 0xBF},       {"  0x10", 16},
        {"0xFFFFFFFF", -1}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
        {"", std::nullopt}, {" ", std::nullopt}, {"0x", std::nullopt}, {"$", std::nullopt},
        {"42 ", std::nullopt}, {"4 2", std::nullopt}, {"0x1.", std::nullopt}, {"1.", std::nullopt},
        {"+", std::nullopt}, {"-$5", std::nullopt}, {"0x1G", std::nullopt},
        {"2147483648", std::nullopt}, {"0x100000000", std::nullopt}, {"\t1", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::parseInteger(c.text), c.value) << "text: '" << c.text << "'";
    }
}

// strToInt throws RunError where parseInteger would return nullopt, and its message quotes the
// text exactly as given.
TEST(NumberConversion, FailureNamesTheTextConverted) {
    try {
        shell::strToInt("0x1.");
        FAIL() << "no error";
    } catch (const shell::RunError& e) {
        // No full stop here; errorBoxText adds that when the text is shown.
        EXPECT_STREQ(e.what(), "'0x1.' is not a valid integer value");
    }
    EXPECT_THROW(shell::strToInt(""), shell::RunError);
}

TEST(TextFile, LinesEndAtCrOrCrLfOnlyAndCtrlZEndsTheFile) {
    // CR LF and a lone CR each end a line, but a bare LF stays inside one. Two CRs in a row give
    // an empty line. Byte 0x1A ends the file, so "ignored" and "more" are never read.
    auto file = shell::TextFile::fromText("one\r\ntwo\rthree\nstill three\r\rfive\x1Aignored\r\nmore");
    EXPECT_EQ(file.readLine(), "one");
    EXPECT_EQ(file.readLine(), "two");
    EXPECT_EQ(file.readLine(), "three\nstill three");
    EXPECT_EQ(file.readLine(), "");
    EXPECT_EQ(file.readLine(), "five");
    // atEnd is already true right after the line that 0x1A cut short.
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.readLine(), "");  // past the end: empty lines, no error
    EXPECT_EQ(file.readLine(), "");
}

TEST(TextFile, KeepsNulBytesAndLongLines) {
    // Built with an explicit length so the NUL byte stays in. The 100000-byte run shows that no
    // line-length cap applies.
    std::string text("a\0b", 3);
    text += std::string(100000, 'x');
    auto file = shell::TextFile::fromText(text + "\r\n");
    EXPECT_EQ(file.readLine(), text);
}

TEST(FileErrors, OpenErrorsGiveTheRunTimeTexts) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "stb-file-errors";
    // A folder left over from an earlier run is removed first, so old files cannot change the
    // outcome.
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    auto messageFor = [](const fs::path& p) {
        try {
            shell::TextFile file(p.string());
        } catch (const shell::RunError& e) {
            return std::string(e.what());
        }
        return std::string("(opened)");
    };
    EXPECT_EQ(messageFor(dir / "missing.inc"), "File not found");
    // A missing folder on the path gives a different text than a missing file in an existing
    // folder.
    EXPECT_EQ(messageFor(dir / "nofolder" / "x.inc"), "Invalid filename");
    EXPECT_EQ(messageFor(dir / "folder"), "File access denied");
    { std::ofstream(dir / "ok.inc") << "line\r\n"; }
    EXPECT_EQ(messageFor(dir / "ok.inc"), "(opened)");
    // probeFile reports the size in bytes ("line\r\n" is 6), and -1 for both a missing file and a
    // folder.
    EXPECT_EQ(shell::probeFile((dir / "ok.inc").string()).length, 6);
    EXPECT_EQ(shell::probeFile((dir / "missing.inc").string()).length, -1);
    EXPECT_EQ(shell::probeFile((dir / "folder").string()).length, -1);
    fs::remove_all(dir);
}

// '.' is 0x2E. '!' (0x21) and '-' (0x2D) sort before it, so those texts stay as they are. Letters
// and digits sort after it and get the full stop. Text already ending in '.', and empty text, are
// left unchanged.
TEST(ErrorBox, AddsAFullStopOnlyAfterACharacterThatSortsAfterIt) {
    EXPECT_EQ(shell::errorBoxText("File not found"), "File not found.");
    EXPECT_EQ(shell::errorBoxText("'0x' is not a valid integer value"), "'0x' is not a valid integer value.");
    EXPECT_EQ(shell::errorBoxText("Done."), "Done.");
    EXPECT_EQ(shell::errorBoxText("Stop!"), "Stop!");
    EXPECT_EQ(shell::errorBoxText("I/O error 5"), "I/O error 5.");
    EXPECT_EQ(shell::errorBoxText("a-"), "a-");
    EXPECT_EQ(shell::errorBoxText(""), "");
}

TEST(Progress, RoundsHalvesToEven) {
    std::vector<int> eight;
    // j*100/8 lands on a .5 for odd j: 12.5 gives 12, 37.5 gives 38, 62.5 gives 62 and 87.5 gives
    // 88, each going to the even neighbour.
    for (int j = 1; j <= 8; ++j) eight.push_back(shell::percentHalfEven(j, 8));
    EXPECT_EQ(eight, (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
    EXPECT_EQ(shell::percentHalfEven(1, 3), 33);
    EXPECT_EQ(shell::percentHalfEven(2, 3), 67);
    EXPECT_EQ(shell::percentHalfEven(1, 200), 0);  // 0.5 goes to 0
    EXPECT_EQ(shell::percentHalfEven(3, 200), 2);  // 1.5 goes to 2
    // Fixed single spaces inside the parentheses and no padding of the numbers.
    EXPECT_EQ(shell::byteCounts(0, 0), "( 0 / 0 )");
    EXPECT_EQ(shell::byteCounts(1024, 307200), "( 1024 / 307200 )");
}

}  // namespace
