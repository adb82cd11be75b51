// The legacy downloader end to end against the simulated legacy box, on the virtual clock: whole
// upgrades in both modes, the refusals, the version decision, the box's reports, the supervisor
// word, and rom.bin files that cannot be offered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numeric>
#include <set>

#include "keywords.h"
#include "legacy/legacy_downloader.h"
#include "sim/legacy_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"
#include "transfer/image_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;
using BoxSetup = std::function<void(sim::LegacyBoxSettings&)>;

// What the window says after start-up of a port the simulator refuses.
const std::string kPortRefusedLine = "  Serial port COM1: cannot be opened (refused by the simulator).";

// The first 64 KiB of rom.bin: normal mode sends the file only from this offset on (see
// sentPart(rom, kHead)), and a file no longer than this has nothing to send in that mode.
constexpr std::int64_t kHead = 65'536;
// 23 whole KiB plus 100 bytes past the head, so normal mode sends 24 blocks (24576 bytes after
// zero-fill). Supervisor mode sends the whole 89188-byte file, which rounds up to 88 blocks (90112
// bytes).
constexpr std::int64_t kRom24 = kHead + 23 * 1024 + 100;  // 24 blocks in normal mode, the last short
const std::string kInstall = "001A2B\r\nVLT-2000\r\n01.05\r\n01.05\r\n";
// Copied into a std::string so tests can take substrings, repeat the word and search dialog texts
// for it.
const std::string kKeyword(config::kSupervisorKeyword);

// The check log for the default box against kInstall: OUI and model pass, hardware 1.05 matches,
// and software 1.04 is below the image's 1.05.
const Lines kCheckedLines = {"1. Check Machine",
                             "  - Pass OUI",
                             "  - Model : VLT-2000",
                             "  - Hardware version 1.05",
                             "  - Software version 1.04",
                             "  - This STB software version is low",
                             "  - Version 1.05 Upgrade"};
const Lines kStartLines = {"2. Start Software Upgrade", "3. Start DownLoad"};
const Lines kSuccessLines = {"4. DownLoad OK",     "5. Ram Image CRC OK",     "6. Flash Image CRC OK",
                             std::string(39, '-'), "Software Upgrade OK !!!", "Please Turn Off and On  !!!"};

// Concatenates the parts in the order given, so expected logs can be built from the shared pieces
// above.
Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes pattern(std::int64_t length) {
    Bytes b(static_cast<std::size_t>(length));
    // 1024 * 131 is a multiple of 256, so i * 131 alone would repeat every KiB. The i / 1024 * 7
    // term shifts each block: byte 0 is 1 and byte 1024 is 8. A block sent twice or in the wrong
    // place then changes the image the box collected.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 131 + i / 1024 * 7 + 1);
    return b;
}

// What the box should get: the file from `from` on, zero-filled to whole KiB.
Bytes sentPart(const Bytes& rom, std::size_t from) {
    // The caller passes an offset no larger than rom.size(): 0, or kHead for files longer than the
    // head.
    Bytes b(rom.begin() + static_cast<std::ptrdiff_t>(from), rom.end());
    // Rounds up to a whole KiB, zero-filled: 23652 bytes past the head become (23652 + 1023) /
    // 1024 = 24 KiB, and a 1000-byte file becomes 1024.
    b.resize((b.size() + 1023) / 1024 * 1024, 0);
    return b;
}

// The sum is taken in unsigned int and then cut to 8 bits, which gives the sum modulo 256 that is
// compared with the box's totalChecksum.
std::uint8_t sum8(const Bytes& b) { return static_cast<std::uint8_t>(std::accumulate(b.begin(), b.end(), 0u)); }

// One PC with its window and one legacy box on the virtual clock.
struct Bench {
    explicit Bench(const BoxSetup& setup = {}) {
        // The box's settings are changed before the downloader is attached, so the box behaves
        // this way from the first poll. An empty BoxSetup leaves the defaults.
        if (setup) setup(box.settings());
        desk.attach(downloader);
    }
    // Starts the program; the supervisor word is typed before the first tick when asked. Runs
    // until the window closes.
    void run(bool supervisor = false) {
        // Scheduled at virtual time 500 ms, before the first timer tick, so that tick already
        // polls in supervisor mode.
        if (supervisor) desk.typeAt(500, kKeyword);
        desk.create();
        // 600 s of virtual time is a bound; the expectation fails if the window is still open
        // after it.
        EXPECT_TRUE(desk.runUntilClosed(600'000));
    }
    // The lines after "3. Start DownLoad".
    Lines linesAfterStart() const {
        auto it = std::find(desk.log.begin(), desk.log.end(), "3. Start DownLoad");
        // A missing start line gives a one-line placeholder instead of an empty list, so a
        // mismatch prints something that tells the case apart.
        return it == desk.log.end() ? Lines{"(no start)"} : Lines(it + 1, desk.log.end());
    }
    // A refused box was sent nothing after the poll text.
    void expectNothingAfterPoll(std::string_view pollText) const {
        const auto& sent = link.sent();
        ASSERT_GE(sent.size(), 5u);
        // The last five bytes the PC sent must be the poll text itself, which shows nothing
        // followed the poll.
        EXPECT_EQ(std::string(sent.end() - 5, sent.end()), pollText);
        // No size bytes reached the box, and the poll timer is stopped (interval 0).
        EXPECT_FALSE(box.sizeBytes.has_value());
        EXPECT_TRUE(desk.closed());
        EXPECT_EQ(desk.timer1Interval(), 0);
    }
    void expectSucceeded() const {
        EXPECT_TRUE(desk.closed());
        ASSERT_FALSE(desk.dialogs.empty());
        // The success dialog has four exclamation marks; the log line kSuccessLines[4] has three.
        EXPECT_EQ(desk.dialogs.back(), (sim::Dialog{"message", "Software Upgrade OK !!!!"}));
        EXPECT_FALSE(desk.animating);
        // The box saw the end of the upload, and no bytes came after it.
        EXPECT_TRUE(box.finished);
        EXPECT_EQ(box.bytesAfterEnd, 0);
    }
    void expectFailed() const {
        EXPECT_TRUE(desk.closed());
        ASSERT_FALSE(desk.dialogs.empty());
        EXPECT_EQ(desk.dialogs.back(), (sim::Dialog{"message", "Software Upgrade Fail !!!"}));
        // After a failure the window is still animating, while a success stops it.
        EXPECT_TRUE(desk.animating);
    }

    // Members are initialised in declaration order: the link needs the box's address, the desk
    // needs the link, and the downloader needs both. Reordering these would hand over objects not
    // yet built.
    sim::LegacyBox box;
    sim::VirtualLink link{&box};
    sim::VirtualDesk desk{link};
    legacy::LegacyDownloader downloader{desk, link};
};

// Each test runs in a folder of its own holding install.inc and rom.bin.
class LegacyUpgrade : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::current_path();
        // One folder per process id. remove_all first clears anything left by an earlier run with
        // the same id.
        dir_ = fs::temp_directory_path() / ("stb-legacy-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // install.inc and rom.bin are written with relative names, so switching into the folder
        // puts them there, where the downloader looks for them.
        fs::current_path(dir_);
        writeInstall(kInstall);
    }
    void TearDown() override {
        // The old working directory is restored before the folder is removed, so the process never
        // sits in a deleted directory.
        fs::current_path(home_);
        fs::remove_all(dir_);
    }

    // Binary mode keeps the CRLF endings exactly as given.
    static void writeInstall(const std::string& text) { std::ofstream("install.inc", std::ios::binary) << text; }
    static Bytes writeRom(std::int64_t length) {
        // remove_all deletes rom.bin whatever kind of entry it is, before it is rewritten with the
        // pattern.
        fs::remove_all("rom.bin");
        Bytes rom = pattern(length);
        std::ofstream("rom.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
        return rom;
    }

    fs::path home_, dir_;
};

TEST_F(LegacyUpgrade, WholeUpgradesInBothModes) {
    struct Case {
        const char* name;
        std::int64_t romLength;
        bool supervisor;
        std::array<std::uint8_t, 2> sizeBytes;
        // In these cases the mark count is the block count divided by four, rounded up (24 → 6, 5
        // → 2, 300 → 75, 88 → 22, 1 → 1). Mark k sits at k * 100 / marks rounded (100 / 6 gives
        // 17, 33, 50, ...).
        std::vector<int> flashPositions;  // the first positions of the flash-write bar
        std::size_t marks;
    };
    // The size bytes hold the block count low byte first: 300 = 44 + 1 * 256 gives {44, 1}.
    const Case cases[] = {
        {"normal, last block short", kRom24, false, {24, 0}, {17, 33, 50, 67, 83, 100}, 6},
        {"normal, five blocks", kHead + 5 * 1024, false, {5, 0}, {50, 100}, 2},
        {"normal, 300 blocks", kHead + 300 * 1024, false, {44, 1}, {1, 3, 4}, 75},
        {"supervisor, whole file", kRom24, true, {88, 0}, {5, 9, 14}, 22},
        {"supervisor, one short block", 1000, true, {1, 0}, {100}, 1},
        // An empty file is refused in both modes (ARomBinThatCannotBeOfferedIsToldAtStartUpAndNeverOffered).
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes rom = writeRom(c.romLength);
        // Each case uses a new Bench, so no box or window state carries over; rom.bin is rewritten
        // above.
        Bench bench;
        bench.run(c.supervisor);

        bench.expectSucceeded();
        const Lines head = c.supervisor ? Lines{"1. Supervisor Mode"} : kCheckedLines;
        EXPECT_EQ(bench.desk.log, join({head, kStartLines, kSuccessLines}));
        EXPECT_EQ(bench.box.supervisorPoll, c.supervisor);
        // Only normal mode gets the OK from the PC; a supervisor run leaves gotOk false.
        EXPECT_EQ(bench.box.gotOk, !c.supervisor);
        EXPECT_EQ(bench.box.sizeBytes, c.sizeBytes);
        // Supervisor mode sends the file from byte 0, normal mode from kHead on, and both
        // zero-fill to whole KiB.
        const Bytes expected = sentPart(rom, c.supervisor ? 0 : kHead);
        EXPECT_EQ(bench.box.image, expected);
        EXPECT_EQ(bench.box.totalChecksum, sum8(expected));
        ASSERT_EQ(bench.desk.flashProgress.size(), c.marks);
        EXPECT_TRUE(std::equal(c.flashPositions.begin(), c.flashPositions.end(), bench.desk.flashProgress.begin()));
        if (c.marks > 0) {
            EXPECT_EQ(bench.desk.flashProgress.back(), 100);
        }
        const std::string total = std::to_string(expected.size());
        // The final count shows every padded byte sent out of the padded total.
        EXPECT_EQ(bench.desk.byteCounts.back(), "( " + total + " / " + total + " )");
        // No ImageFile is left open once the run has ended.
        EXPECT_EQ(transfer::ImageFile::openCount(), 0);
    }
}

TEST_F(LegacyUpgrade, StartUpTellsWhatIsWrongAndPollsOnlyWhenItCan) {
    struct Case {
        const char* name;
        std::optional<std::string> install;  // none: no install.inc
        bool portOpens;
        std::vector<sim::Dialog> dialogs;
        Lines byteCounts;
        bool polls;
        Lines log;  // no directions in this program: only what says why install.inc failed
    };
    // Shared by both version-column cases; the reason in the log differs only in its line number
    // and whether the line is missing.
    const std::string versionExpected = "expected two decimal digits, a separator and two more, e.g. 01.05.";
    const Case cases[] = {
        {"all well", kInstall, true, {}, {"( 0 / 24576 )"}, true, {}},
        {"no port", kInstall, false, {{"message", "Error: could not connect.  Check COM port settings"}},
         {"( 0 / 24576 )"}, true, {}},
        {"no install.inc", std::nullopt, true, {{"error", "File not found."}}, {}, false,
         {"  - install.inc: there is no such file."}},
        {"bad hardware column", "001A2B\r\nVLT-2000\r\n1.05\r\n01.05\r\n", true,
         {{"error", "'1.' is not a valid integer value."}}, {}, false,
         {"  - install.inc, line 3 (hardware version): " + versionExpected}},
        {"three lines", "001A2B\r\nVLT-2000\r\n01.05\r\n", true, {{"error", "'' is not a valid integer value."}}, {},
         false, {"  - install.inc, line 4 (software version): missing, the file has 3 lines; " + versionExpected}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("install.inc");
        // The no-install.inc case leaves the file deleted.
        if (c.install) writeInstall(*c.install);
        writeRom(kRom24);
        // The box stays off for the whole 2.5 s window, so polling goes on unanswered and its
        // ticks can be counted.
        Bench bench([](sim::LegacyBoxSettings& s) { s.powerOnMs = 1'000'000; });
        bench.link.setOpenable(c.portOpens);
        bench.desk.create();
        bench.desk.runFor(2'500);

        // No directions in this program: what says why install.inc failed, and a port that did not
        // open is said why after it.
        EXPECT_EQ(bench.desk.log, c.portOpens ? c.log : join({c.log, Lines{kPortRefusedLine}}));
        EXPECT_EQ(bench.desk.dialogs, c.dialogs);
        EXPECT_EQ(bench.desk.byteCounts, c.byteCounts);
        // Two ticks in 2.5 s when polling runs. When install.inc fails the poll timer never
        // starts, whether or not the port opened.
        EXPECT_EQ(bench.desk.ticks, c.polls ? 2 : 0);
        const std::string poll = std::string(1, '\x1F') + "PC___";
        const std::string sent(bench.link.sent().begin(), bench.link.sent().end());
        // Poll bytes reach the line only when polling runs and the port opened, one poll per tick.
        EXPECT_EQ(sent, c.polls && c.portOpens ? poll + poll : "");
    }
}

// A start-up that ends on install.inc leaves Label4 to the window, which shows its design text: no
// handler sets it afterwards, since nothing was sized and the poll never starts, not even when the
// box comes on and keys are typed.
TEST_F(LegacyUpgrade, AStartUpEndedByInstallIncNeverSetsLabel4) {
    struct Case {
        const char* name;
        std::optional<std::string> install;  // none: install.inc is a folder
        bool portOpens;
        std::string error;
        std::string line;  // the log line that says why
    };
    const Case cases[] = {
        {"a folder", std::nullopt, true, "File access denied.",
         "  - install.inc: it is not a file (a folder, a device or a pipe)."},
        {"bad software column, no port", "001A2B\r\nVLT-2000\r\n01.05\r\n1.05\r\n", false,
         "'1.' is not a valid integer value.",
         "  - install.inc, line 4 (software version): expected two decimal digits, a separator and two more, e.g. 01.05."},
        {"two lines", "001A2B\r\nVLT-2000\r\n", true, "'' is not a valid integer value.",
         "  - install.inc, line 3 (hardware version): missing, the file has 2 lines; expected two decimal digits, a "
         "separator and two more, e.g. 01.05."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all also clears the folder the first case makes, which a later case must replace
        // with a file.
        fs::remove_all("install.inc");
        if (c.install) writeInstall(*c.install);
        else fs::create_directory("install.inc");
        writeRom(kRom24);
        // The box would be on by 1 s and the keys come at 1.5 s. Even so, nothing is sent, because
        // the poll never started.
        Bench bench([](sim::LegacyBoxSettings& s) { s.powerOnMs = 1'000; });
        bench.link.setOpenable(c.portOpens);
        bench.desk.typeAt(1'500, "typed keys");
        bench.desk.create();
        bench.desk.runFor(5'000);

        std::vector<sim::Dialog> dialogs;
        // A port that fails to open is reported before the install.inc error.
        if (!c.portOpens) dialogs.push_back({"message", "Error: could not connect.  Check COM port settings"});
        dialogs.push_back({"error", c.error});
        EXPECT_EQ(bench.desk.dialogs, dialogs);
        EXPECT_TRUE(bench.desk.byteCounts.empty());
        // Nothing was sized: no byte count was shown, and the image size stays zero.
        EXPECT_EQ(bench.downloader.ImageSize.ByteCount, 0);
        EXPECT_EQ(bench.desk.timer1Interval(), 0);
        EXPECT_EQ(bench.desk.ticks, 0);
        EXPECT_TRUE(bench.link.sent().empty());
        EXPECT_EQ(bench.desk.log, (c.portOpens ? Lines{c.line} : Lines{c.line, kPortRefusedLine}));
        // The error dialog leaves the window open; it is not closed.
        EXPECT_FALSE(bench.desk.closed());
    }
}

TEST_F(LegacyUpgrade, ARomBinThatCannotBeOfferedIsToldAtStartUpAndNeverOffered) {
    struct Case {
        const char* name;
        std::int64_t romLength;  // -1: no rom.bin
        bool supervisor;
        std::string startupError;
        std::string refusal;
    };
    const std::string missing = "Cannot open rom.bin (File not found): there is no image to send.";
    const std::string tooShort =
        "rom.bin is too short: 65536 bytes, but more than 65536 are needed since the first 64 KiB are not sent. "
        "It will not be sent in normal mode.";
    const std::string tooLarge =
        "rom.bin is too large: 67173377 bytes, of which 67107841 are sent past the first 64 KiB, but at most "
        "67107840 (65535 KiB) can be sent. It will not be sent.";
    const std::string empty = "rom.bin is empty (0 bytes): there is no image to send.";
    const Case cases[] = {
        {"missing", -1, false, missing, "Cannot open rom.bin !!"},
        {"missing, supervisor", -1, true, missing, "Cannot open rom.bin !!"},
        {"empty", 0, false, empty, "rom.bin is empty !!"},
        {"empty, supervisor", 0, true, empty, "rom.bin is empty !!"},
        {"nothing past the head", kHead, false, tooShort, "rom.bin is too short !!"},
        {"too large", 65'535 * 1024 + 65'537, false, tooLarge, "rom.bin is too large !!"},
        {"too large, supervisor", 65'535 * 1024 + 65'537, true, tooLarge, "rom.bin is too large !!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove("rom.bin");
        if (c.romLength >= 0) {
            // An empty file is created and then resized, so the 64 MiB case needs no written
            // content; these files are never sent.
            std::ofstream("rom.bin").close();
            fs::resize_file("rom.bin", static_cast<std::uintmax_t>(c.romLength));
        }
        Bench bench;
        bench.run(c.supervisor);

        // The start-up error comes first. The short refusal shows once the polled box answers, and
        // ends the run.
        EXPECT_EQ(bench.desk.dialogs, (std::vector<sim::Dialog>{{"error", c.startupError}, {"message", c.refusal}}));
        // A file that cannot be offered is counted as zero bytes from the start.
        EXPECT_EQ(bench.desk.byteCounts.front(), "( 0 / 0 )");
        const Lines head = c.supervisor ? Lines{"1. Supervisor Mode"} : Lines{};
        EXPECT_EQ(bench.desk.log, join({head, {"  - " + c.refusal}}));
        // Supervisor mode polls with SUPER instead of PC___, and the refusal follows that poll
        // either way.
        bench.expectNothingAfterPoll(c.supervisor ? "SUPER" : "PC___");
    }
}

// rom.bin is opened when the box answers, before anything that starts the upload goes to it.
TEST_F(LegacyUpgrade, ARomBinGoneBeforeTheStartEndsTheTickWithNothingSent) {
    writeRom(kRom24);
    Bench bench;
    bench.desk.create();
    // Removed after start-up has sized the file, so only the later open at the box's answer fails.
    fs::remove("rom.bin");
    bench.desk.runFor(5'000);

    EXPECT_EQ(bench.desk.log, (Lines{"  - The image file rom.bin: there is no such file."}));
    const auto& sent = bench.link.sent();
    ASSERT_GE(sent.size(), 5u);
    EXPECT_EQ(std::string(sent.end() - 5, sent.end()), "PC___");
    EXPECT_FALSE(bench.box.sizeBytes.has_value());
    EXPECT_FALSE(bench.desk.closed());  // the error box; the window stays, the poll stopped
    EXPECT_EQ(bench.desk.timer1Interval(), 0);
    EXPECT_EQ(bench.desk.dialogs, (std::vector<sim::Dialog>{{"error", "Cannot open file rom.bin."}}));
    // The first tick polls, the box answers, and the failed open stops the poll timer, so there is
    // no second tick.
    EXPECT_EQ(bench.desk.ticks, 1);
    EXPECT_TRUE(bench.box.image.empty());
    EXPECT_EQ(transfer::ImageFile::openCount(), 0);
}

TEST_F(LegacyUpgrade, ABoxThatDoesNotFitIsRefusedAndSentNothing) {
    struct Case {
        const char* name;
        BoxSetup setup;
        std::string install;
        Lines log;
        std::string message;
    };
    const Lines checked = {"1. Check Machine", "  - Pass OUI", "  - Model : VLT-2000"};
    // The model line ends in a blank, which the match does not strip, so VLT-2000 with a blank is
    // refused as a different model.
    const std::string trailingBlank = "001A2B\r\nVLT-2000 \r\n01.05\r\n01.05\r\n";
    const Case cases[] = {
        {"other vendor", [](auto& s) { s.oui[2] = 0x2C; }, kInstall, {"1. Check Machine", "  - Invalid OUI !!"},
         "Invalid OUI"},
        {"other model", [](auto& s) { s.modelName = "VLT-2001"; }, kInstall,
         {"1. Check Machine", "  - Pass OUI", "  - Invalid MODEL !!"}, "Invalid MODEL"},
        {"model line with a trailing blank", {}, trailingBlank,
         {"1. Check Machine", "  - Pass OUI", "  - Invalid MODEL !!"}, "Invalid MODEL"},
        {"other hardware", [](auto& s) { s.hardwareMinor = 6; }, kInstall,
         join({checked, {"  - Invalid Hardware version !!"}}), "Invalid Hardware version !!"},
        // A box that falls silent: missing model characters repeat the byte before them ...
        {"silent after five bytes", [](auto& s) {
             s.unused = {0x11, 'A'};
             s.silentFrom = sim::LegacyStep::MachineInfo;
             s.silentAfter = 5;
         }, kInstall, {"1. Check Machine", "  - Pass OUI", "  - Invalid MODEL !!"}, "Invalid MODEL"},
        // ... and a missing software version repeats OUI byte 2 (0x2B) and reads its minor as 0.
        {"silent after the hardware version", [](auto& s) {
             s.silentFrom = sim::LegacyStep::MachineInfo;
             // The box stops after 15 bytes of machine information, so the software version that
             // would come next is missing.
             s.silentAfter = 15;
         }, kInstall,
         join({checked, {"  - Hardware version 1.05", "  - Software version 43.00",
                         "  - This STB software version is higher !!"}}),
         "This STB software version is higher !!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten for each case, since the trailing-blank case leaves a different install.inc
        // behind.
        writeInstall(c.install);
        writeRom(kRom24);
        Bench bench(c.setup);
        bench.run();

        EXPECT_EQ(bench.desk.log, c.log);
        EXPECT_EQ(bench.desk.dialogs, (std::vector<sim::Dialog>{{"message", c.message}}));
        // Unlike a failed upload, a refused box stops the animation.
        EXPECT_FALSE(bench.desk.animating);
        bench.expectNothingAfterPoll("PC___");
    }
}

TEST_F(LegacyUpgrade, OnlyABoxWithOlderSoftwareIsUpgraded) {
    struct Case {
        std::uint8_t major, minor;  // the box's software
        const char* imageVersion;   // install.inc line 4
        Lines lines;                // from the software version line on
        std::optional<std::string> refusal;
    };
    // The cases show the major number deciding first (0.99 is below 1.00, 2.00 is above 1.99). The
    // minor is compared as a number (7 < 10, 123 > 99). An equal version is refused as final.
    const Case cases[] = {
        {1, 4, "01.05", {"  - Software version 1.04", "  - This STB software version is low", "  - Version 1.05 Upgrade"}, {}},
        {0, 99, "01.00", {"  - Software version 0.99", "  - This STB software version is low", "  - Version 1.00 Upgrade"}, {}},
        {1, 7, "01.10", {"  - Software version 1.07", "  - This STB software version is low", "  - Version 1.10 Upgrade"}, {}},
        {1, 5, "01.05", {"  - Software version 1.05", "  - This STB software version is final !!"},
         "This STB software version is final !!"},
        {1, 6, "01.05", {"  - Software version 1.06", "  - This STB software version is higher !!"},
         "This STB software version is higher !!"},
        {2, 0, "01.99", {"  - Software version 2.00", "  - This STB software version is higher !!"},
         "This STB software version is higher !!"},
        {1, 123, "01.99", {"  - Software version 1.123", "  - This STB software version is higher !!"},
         "This STB software version is higher !!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        writeInstall(std::string("001A2B\r\nVLT-2000\r\n01.05\r\n") + c.imageVersion + "\r\n");
        // Two blocks past the head keep the upgrading cases short.
        writeRom(kHead + 2 * 1024);
        Bench bench([&](sim::LegacyBoxSettings& s) {
            s.softwareMajor = c.major;
            s.softwareMinor = c.minor;
        });
        bench.run();

        const Lines head = {"1. Check Machine", "  - Pass OUI", "  - Model : VLT-2000", "  - Hardware version 1.05"};
        if (c.refusal) {
            EXPECT_EQ(bench.desk.log, join({head, c.lines}));
            EXPECT_EQ(bench.desk.dialogs, (std::vector<sim::Dialog>{{"message", *c.refusal}}));
            bench.expectNothingAfterPoll("PC___");
        } else {
            EXPECT_EQ(bench.desk.log, join({head, c.lines, kStartLines, kSuccessLines}));
            bench.expectSucceeded();
        }
    }
}

TEST_F(LegacyUpgrade, PollGoesOnUntilTheBoxAnswersProperly) {
    struct Case {
        const char* name;
        BoxSetup setup;
        int polls;  // polls the box heard
        int ticks;  // ticks until the one that upgraded
    };
    // In these cases a poll that goes unheard or is badly answered is repeated on the next tick. A
    // box switched on at 5.5 s hears only the sixth poll, and each bad answer costs one tick.
    const Case cases[] = {
        {"late power-on", [](auto& s) { s.powerOnMs = 5'500; }, 1, 6},
        {"answers NAK twice", [](auto& s) { s.badPollAnswers = 2; }, 3, 3},
        {"first byte 0", [](auto& s) {
             s.badPollAnswers = 1;
             // The length 5 is needed because the text holds NUL bytes; built from the literal
             // alone, the string would end at the first one.
             s.badPollAnswer = std::string("\0\0ACK", 5);
         }, 2, 2},
        {"ACK in the wrong case", [](auto& s) {
             s.badPollAnswers = 1;
             // ACk differs only in case, yet the poll is repeated, so the ACK is matched case for
             // case.
             s.badPollAnswer = std::string("\x06\0ACk", 5);
         }, 2, 2},
        {"any first and second byte", [](auto& s) { s.pollAnswer = "\xFF\xFF" "ACK"; }, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRom(kRom24);
        Bench bench(c.setup);
        bench.run();
        EXPECT_EQ(bench.box.polls, c.polls);
        EXPECT_EQ(bench.desk.ticks, c.ticks);
        EXPECT_EQ(bench.desk.log, join({kCheckedLines, kStartLines, kSuccessLines}));
        bench.expectSucceeded();
    }
}

TEST_F(LegacyUpgrade, TheBoxsReportsDecideTheOutcome) {
    struct Case {
        const char* name;
        BoxSetup setup;
        Lines lines;  // after "3. Start DownLoad"
    };
    const Lines failDownload = {"DownLoad BAD CRC !!"};
    const Lines failRam = {"4. DownLoad OK", "Ram Image BAD CRC !!"};
    const Lines failFlash = {"4. DownLoad OK", "5. Ram Image CRC OK", "Flash Image BAD CRC !!"};
    const Lines writeError = {"Flash Write Error !!"};
    // The split falls after "5. Ram Image CRC OK": write-error lines come between the RAM and
    // flash reports, one per bad mark.
    const Lines afterMarks(kSuccessLines.begin() + 2, kSuccessLines.end());
    const Lines beforeMarks(kSuccessLines.begin(), kSuccessLines.begin() + 2);
    const Case cases[] = {
        {"as expected", {}, kSuccessLines},
        {"download report shifted by one", [](auto& s) {
             // A report moved one character from its expected place still passes, whereas moving
             // it the other way (next case) fails. These cases fix how far each report may sit
             // from where it is expected.
             s.beforeDownloadReport = "\r";
             s.downloadReport = "CRC OK. : DownLoad ";
         }, kSuccessLines},
        {"download report shifted the other way", [](auto& s) { s.beforeDownloadReport = "\r\n\r"; }, failDownload},
        {"download report changed", [](auto& s) { s.downloadReport = "CRC ok. : DownLoad"; }, failDownload},
        {"silent after the last block", [](auto& s) { s.silentFrom = sim::LegacyStep::DownloadReport; }, failDownload},
        {"RAM report shifted by one", [](auto& s) {
             s.beforeRamReport = "\r\n\r";
             s.ramReport = "CRC OK. : Ram Image ";
         }, kSuccessLines},
        {"RAM report changed", [](auto& s) { s.ramReport = "CRC OK. : Ram Imagf"; }, failRam},
        {"silent before the RAM report", [](auto& s) { s.silentFrom = sim::LegacyStep::RamReport; }, failRam},
        {"flash report shifted by one", [](auto& s) {
             s.beforeFlashReport = "\r\n";
             s.flashReport = "CRC OK. : Flash image ";
         }, kSuccessLines},
        {"flash report with CRC OK. at characters 4 to 10", [](auto& s) {
             // The flash report here starts at a different offset, but the CRC OK. text still
             // falls where it is read, so the upgrade succeeds.
             s.beforeFlashReport = "\r\n\r\r\n\r";
             s.flashReport = "CRC OK. : Flash im";
         }, kSuccessLines},
        {"flash report shifted the other way", [](auto& s) { s.beforeFlashReport = "\r\n\r\n"; }, failFlash},
        {"flash report changed", [](auto& s) { s.flashReport = "CRC ERR : Flash image"; }, failFlash},
        {"flash report missing", [](auto& s) { s.silentFrom = sim::LegacyStep::FlashReport; }, failFlash},
        {"a bad mark", [](auto& s) { s.badMarks = {2}; }, join({beforeMarks, writeError, afterMarks})},
        {"two bad marks", [](auto& s) { s.badMarks = {0, 4}; }, join({beforeMarks, writeError, writeError, afterMarks})},
        {"the last mark is not judged", [](auto& s) { s.badMarks = {5}; }, kSuccessLines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRom(kRom24);
        Bench bench(c.setup);
        bench.run();
        EXPECT_EQ(bench.linesAfterStart(), c.lines);
        // The outcome is taken from whether the box's reports led to the final success line.
        if (c.lines.back() == kSuccessLines.back()) bench.expectSucceeded();
        else bench.expectFailed();
        EXPECT_EQ(transfer::ImageFile::openCount(), 0);
    }
}

TEST_F(LegacyUpgrade, RejectedBlocksAndSyncCharacters) {
    struct Case {
        const char* name;
        BoxSetup setup;
        bool succeeds;
        int rejections, resends;
    };
    const Case cases[] = {
        {"block 3 rejected twice", [](auto& s) { s.rejectBlock = 3; s.rejectTimes = 2; }, true, 2, 2},
        {"block 5 rejected nine times", [](auto& s) { s.rejectBlock = 5; s.rejectTimes = 9; }, true, 9, 9},
        {"block 5 rejected ten times", [](auto& s) { s.rejectBlock = 5; s.rejectTimes = 10; }, false, 10, 9},
        {"first block rejected", [](auto& s) { s.rejectBlock = 0; s.rejectTimes = 1; }, false, 1, 0},
        {"wrong second sync character", [](auto& s) { s.wrongSyncAt = 2; }, false, 0, 0},
        // Silence accepts a block in this generation, but the sync character then is missing.
        {"silent from block 3", [](auto& s) {
             s.silentFrom = sim::LegacyStep::BlockReplies;
             s.silentAfter = 9;
         }, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRom(kRom24);
        Bench bench(c.setup);
        bench.run();
        EXPECT_EQ(bench.box.rejections, c.rejections);
        EXPECT_EQ(bench.box.resendMarks, c.resends);
        if (c.succeeds) {
            EXPECT_EQ(bench.linesAfterStart(), kSuccessLines);
            bench.expectSucceeded();
        } else {
            EXPECT_EQ(bench.linesAfterStart(), Lines{"DownLoad Fail !!"});
            // A failed upload never reaches the end, so the box has no total checksum.
            EXPECT_FALSE(bench.box.totalChecksum.has_value());
            bench.expectFailed();
        }
        EXPECT_EQ(transfer::ImageFile::openCount(), 0);
    }
}

TEST_F(LegacyUpgrade, SupervisorWordIsMatchedExactlyAndTakesEffectOnce) {
    // With six different characters, the prefix typed first cannot accidentally match a later part
    // of the word.
    ASSERT_EQ(std::set<char>(kKeyword.begin(), kKeyword.end()).size(), 6u) << "the test needs six different characters";
    writeRom(kRom24);
    Bench bench([](sim::LegacyBoxSettings& s) { s.powerOnMs = 1'000'000; });
    bench.desk.create();

    // A wrong key restarts the match and is not taken as the start of a new one.
    bench.desk.type(kKeyword.substr(0, 2) + kKeyword);
    bench.desk.runFor(10);
    EXPECT_TRUE(bench.desk.log.empty());
    EXPECT_EQ(bench.downloader.SupervisorMode, 0);

    bench.desk.type(kKeyword);
    bench.desk.runFor(10);
    EXPECT_EQ(bench.desk.log, Lines{"1. Supervisor Mode"});
    // Supervisor mode resizes at once to the whole file: 88 blocks, 90112 bytes.
    EXPECT_EQ(bench.desk.byteCounts, (Lines{"( 0 / 24576 )", "( 0 / 90112 )"}));

    // Once in supervisor mode nothing typed counts, the word included.
    bench.desk.type(kKeyword + kKeyword);
    bench.desk.runFor(1'000);
    EXPECT_EQ(bench.desk.log, Lines{"1. Supervisor Mode"});
    // Typing the word again changes neither the sizes nor the log.
    EXPECT_EQ(bench.downloader.ImageSize.ByteCount, 90'112);
    EXPECT_EQ(bench.downloader.ImageSize.BlockCount, 88);
    EXPECT_EQ(bench.desk.byteCounts.size(), 2u);
    const auto& sent = bench.link.sent();
    // The poll after the switch carries SUPER.
    EXPECT_EQ(std::string(sent.end() - 5, sent.end()), "SUPER");
    // No dialog text shows the word.
    for (const auto& d : bench.desk.dialogs) EXPECT_EQ(d.text.find(kKeyword), std::string::npos);
}

TEST_F(LegacyUpgrade, SupervisorWordTypedDuringAnUpload) {
    const Bytes rom = writeRom(kRom24);
    // About 10 ms per block, so at 1.1 s the word arrives while the 24 blocks are going out.
    Bench bench([](sim::LegacyBoxSettings& s) { s.replyDelayMs = 10; });  // 24 blocks take about 240 ms
    bench.desk.typeAt(1'100, kKeyword);
    bench.run();

    // The upload goes on as it started: normal mode's blocks, and the marks for those blocks.
    EXPECT_EQ(bench.desk.log, join({kCheckedLines, kStartLines, {"1. Supervisor Mode"}, kSuccessLines}));
    bench.expectSucceeded();
    EXPECT_TRUE(bench.box.gotOk);
    EXPECT_EQ(bench.box.image, sentPart(rom, kHead));
    EXPECT_EQ(bench.desk.flashProgress.size(), 6u);
    EXPECT_EQ(bench.downloader.SupervisorMode, 1);
    // The size shown switches to the supervisor's 90112 bytes, but only normal mode's 24576 were
    // sent, so the final count is 24576 of 90112.
    EXPECT_NE(std::find(bench.desk.byteCounts.begin(), bench.desk.byteCounts.end(), "( 0 / 90112 )"), bench.desk.byteCounts.end());
    EXPECT_EQ(bench.desk.byteCounts.back(), "( 24576 / 90112 )");
}

}  // namespace
