// Whole upgrades: the real downloader against the simulated box of the current generation, on the
// virtual clock, from the typed mode word to the last line.
#include <gtest/gtest.h>

#include <numeric>

#include "current/downloader.h"
#include "current/modes.h"
#include "current_test_files.h"
#include "keywords.h"
#include "protocol/failure_lines.h"
#include "sim/current_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"
#include "transfer/image_file.h"

namespace {

using namespace current_test;
using Step = sim::CurrentBoxStep;
using Report = sim::CurrentBoxReport;
using Lines = std::vector<std::string>;

// The line logged, and shown in a box, when the box stops answering.
const std::string kNoAnswer = "  ERROR: No answer from the Set-Top Box !!";
const sim::Dialog kUpgradeOk{"message", "Congraturation! Software Upgrade OK !!!!"};
const sim::Dialog kUpgradeFail{"message", "Software Upgrade Fail !!!"};
// The last eight log lines of every successful upgrade; this line has three '!', while the dialog
// text above has four.
const Lines kSuccessTail = {
    "4. DownLoad OK",
    "5. Ram Image CRC OK",
    "6. Flash Image CRC OK",
    "  Version Table Write OK!",
    "7. Update Version Table OK",
    std::string(39, '-'),
    "Congraturation! Software Upgrade OK !!!",
    "Please Turn Off and On the STB set !!!",
};

sim::Dialog message(const std::string& text) { return {"message", text}; }

// Turns a report into an index for the settings arrays `reportText` and `reportFillers`.
std::size_t reportIndex(Report r) { return static_cast<std::size_t>(r); }

// The program, the line and the box, on one virtual clock.
struct Bench {
    // The downloader is attached before any run, so events from the desk reach it.
    Bench() { desk.attach(downloader); }

    // Start-up, the mode word typed at 0.5 s, then the event loop until the window closes.
    bool run(int mode, std::int64_t limitMs = 600'000) {
        // The mode word is typed at 500 ms of virtual time; the result says whether the window
        // closed within the limit.
        desk.create();
        desk.typeAt(500, config::kModeKeywords[static_cast<std::size_t>(mode - 1)]);
        return desk.runUntilClosed(limitMs);
    }
    // Skips the 13 start-up lines, so the log must already hold at least that many.
    Lines logAfterStartUp() const { return {desk.log.begin() + 13, desk.log.end()}; }
    Lines logTail(std::size_t n) const {
        // Takes the whole log when it is shorter than `n`.
        const std::size_t from = desk.log.size() >= n ? desk.log.size() - n : 0;
        return {desk.log.begin() + static_cast<std::ptrdiff_t>(from), desk.log.end()};
    }
    // The log between two lines (both left out).
    Lines logBetween(const std::string& first, const std::string& last) const {
        // The closing line is searched only after the opening one; when the opening line is
        // missing the result is empty, and when the closing line is missing it runs to the end of
        // the log.
        auto a = std::find(desk.log.begin(), desk.log.end(), first);
        auto b = std::find(a, desk.log.end(), last);
        return a == desk.log.end() ? Lines{} : Lines(a + 1, b);
    }

    // Members are built in declaration order: the link takes the box's address, and the desk and
    // downloader take the link, so this order must be kept.
    sim::CurrentBox box;
    sim::VirtualLink link{&box};
    sim::VirtualDesk desk{link};
    current::Downloader downloader{desk, link};
};

class Upgrade : public ::testing::Test {
protected:
    // Checked after every test, whatever its outcome.
    void TearDown() override { EXPECT_EQ(transfer::ImageFile::openCount(), 0) << "the image file was left open"; }

    void prepare(int mode, const IncludeLines& lines, std::size_t imageLength) {
        // The include file's path comes from the mode's description, so each mode reads its own
        // file.
        writeFile(std::string(current::modeInfo(static_cast<std::uint8_t>(mode)).includeFile), lines.text());
        // The image is written under the name the include lines give, so a changed image line
        // writes an image of that name.
        image = writeImage(lines.image, imageLength);
    }
    Bytes paddedImage() const {
        Bytes padded = image;
        // Pads with zeros to whole blocks, as the box records them: 3000 bytes become 3072.
        padded.resize((image.size() + 1023) / 1024 * 1024, 0);
        return padded;
    }
    // The bytes are summed in an unsigned total and only its low byte is kept, as the box's
    // one-byte checksum.
    std::uint8_t imageSum() const { return static_cast<std::uint8_t>(std::accumulate(image.begin(), image.end(), 0u)); }
    static Bytes startCommand(const std::string& addressLine, std::size_t blocks) {
        // `substr(2, 8)` skips the "0x" and takes eight hexadecimal digits.
        const auto a = static_cast<std::uint32_t>(std::stoul(addressLine.substr(2, 8), nullptr, 16));
        // 'o', 'k', the address low byte first, then the block count low byte first: "0x80010000"
        // with 32 blocks gives 'o','k',0,0,1,0x80,32,0.
        return {'o', 'k', static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a >> 8),
                static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 24),
                static_cast<std::uint8_t>(blocks % 256), static_cast<std::uint8_t>(blocks / 256)};
    }

    // Declared before `image` so the scratch folder is entered before the image is written.
    WorkingDir dir{"stb-upgrade"};
    Bytes image;
};

TEST_F(Upgrade, NativeSoftwareFromTheTypedWordToTheLastLine) {
    // 31 × 1024 + 500 = 32244 bytes, rounded up to 32 blocks of 1024.
    prepare(2, IncludeLines{}, 31 * 1024 + 500);  // 32 blocks, the last one partly filled
    Bench b;
    ASSERT_TRUE(b.run(2));

    EXPECT_EQ(b.logAfterStartUp(), (Lines{
                                       "0. Native Software Mode",
                                       "  The Download Address is 0x80010000 in the include file(./inc/xxxx.inc).",
                                       "1. Check Machine",
                                       "  -. Pass OUI - Veltora. Co.",
                                       "  -. Model Code is same: 1.2",
                                       "  -. Hardware Version is same: 1.0<-->1.0",
                                       "  -. Bootloader Version: 1.0-->1.0",
                                       "  -. Native Software Version: 2.0-->2.0",
                                       "  -. Start DATE : 05119 .",
                                       "  -. The Download Size is 0 *256 + 32 KBytes",
                                       "2. Start Software Upgrade",
                                       "3. Start DownLoad",
                                       "4. DownLoad OK",
                                       "5. Ram Image CRC OK",
                                       "6. Flash Image CRC OK",
                                       "  Version Table Write OK!",
                                       "7. Update Version Table OK",
                                       "---------------------------------------",
                                       "Congraturation! Software Upgrade OK !!!",
                                       "Please Turn Off and On the STB set !!!",
                                   }));
    EXPECT_EQ(b.desk.dialogs, std::vector<sim::Dialog>{kUpgradeOk});
    // Eight steps of flash progress, each an eighth of the way, rounded.
    EXPECT_EQ(b.desk.flashProgress, (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
    // One progress entry per block sent.
    EXPECT_EQ(b.desk.downloadProgress.size(), 32u);
    // The entry after the initial "( 0 / 0 )", set once the mode is chosen: 32 × 1024 = 32768
    // bytes.
    EXPECT_EQ(b.desk.byteCounts.at(1), "( 0 / 32768 )");
    EXPECT_EQ(b.desk.byteCounts.back(), "( 32768 / 32768 )");
    EXPECT_FALSE(b.desk.animating);
    // A zero interval means the timer is stopped once the upgrade has ended.
    EXPECT_EQ(b.desk.timer1Interval(), 0);

    const sim::CurrentBoxRecord& got = b.box.record();
    EXPECT_EQ(got.modeTag, "NATIV");
    EXPECT_EQ(got.startCommand, startCommand("0x80010000", 32));
    EXPECT_TRUE(got.image == paddedImage()) << "the box did not get the image byte for byte";
    EXPECT_EQ(got.totalChecksum, imageSum());
    EXPECT_EQ(got.versionBytes, (Bytes{2, 0}));
    EXPECT_EQ(got.startDate, "05119");
    EXPECT_TRUE(got.finished);
    // After the last block: the total, three "go on" bytes, the version, the date, the last "go on".
    const Bytes sentTail(b.link.sent().end() - 12, b.link.sent().end());
    EXPECT_EQ(sentTail, (Bytes{imageSum(), 0x1F, 0x1F, 0x1F, 2, 0, '0', '5', '1', '1', '9', 0x1F}));
}

// Each mode runs its own set of checks, polls with its own tag and writes the pair its selector
// picks into the version table.
TEST_F(Upgrade, EachModeRunsItsChecksAndWritesItsVersionPair) {
    // The include file's hardware 01.03 against the box's 1.2 prints as "1.2<-->1.3", the box's
    // value first.
    const Lines common = {"  -. Pass OUI - Veltora. Co.", "  -. Model Code is same: 1.2",
                          "  -. Hardware Version is same: 1.2<-->1.3", "  -. Bootloader Version: 1.4-->1.5"};
    const std::string native = "  -. Native Software Version: 2.0-->2.1";
    const std::string app1 = "  -. Application 1 Version: 1.0-->1.1";
    const std::string app2 = "  -. Application 2 Version: 0.9-->1.2";
    // Extra check lines per mode, indexed by mode − 1: mode 1 compares no software versions, and
    // modes 6 to 8 compare all three.
    const std::vector<Lines> extra = {
        {}, {native}, {native, app1}, {native, app2}, {native}, {native, app1, app2}, {native, app1, app2},
        {native, app1, app2},
    };
    // Selector = mode mod 5: bootloader, native, application 1, application 2, none, ...
    const std::vector<Bytes> pairs = {{1, 5}, {2, 1}, {1, 1}, {1, 2}, {}, {1, 5}, {2, 1}, {1, 1}};

    for (int mode = 1; mode <= 8; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        IncludeLines lines{.hardware = "01.03", .bootloader = "01.05", .native = "02.01", .app1 = "01.01",
                           .app2 = "01.02", .selector = std::to_string(mode % 5)};
        // Mode 1 writes a bootloader, so its include file gives a bootloader address.
        if (mode == 1) lines.address = "0x9FC00000";
        prepare(mode, lines, 3000);
        Bench b;
        auto& s = b.box.settings();
        s.hardware = {1, 2};
        s.bootloader = {1, 4};
        s.native = {2, 0};
        s.app1 = {1, 0};
        s.app2 = {0, 9};
        if (mode == 1) s.downloadAddress = 0xBFC0'0000;  // the same download address, folded
        ASSERT_TRUE(b.run(mode));

        Lines checks = common;
        // Index mode − 1, as the modes run from 1 to 8.
        checks.insert(checks.end(), extra[mode - 1].begin(), extra[mode - 1].end());
        EXPECT_EQ(b.logBetween("1. Check Machine", "  -. Start DATE : 05119 ."), checks);
        // Only mode 1 logs a bootloader size check, between the date and size lines; 3000 bytes
        // make 3 KBytes.
        EXPECT_EQ(b.logBetween("  -. Start DATE : 05119 .", "  -. The Download Size is 0 *256 + 3 KBytes"),
                  mode == 1 ? Lines{"  -. Bootloader size check OK !!!"} : Lines{});
        EXPECT_EQ(b.logTail(kSuccessTail.size()), kSuccessTail);
        EXPECT_EQ(b.box.record().modeTag, current::modeInfo(static_cast<std::uint8_t>(mode)).modeTag);
        Bytes table = pairs[mode - 1];
        // The box's table input is the selected pair followed by the five date characters.
        table.insert(table.end(), {'0', '5', '1', '1', '9'});
        EXPECT_EQ(b.box.record().tableInput, table);
        // 3000 bytes round up to 3 blocks.
        EXPECT_EQ(b.box.record().startCommand, startCommand(lines.address, 3));
    }
}

// Refused: the checks stopped it before the start command; Stopped: the box fell silent after it;
// Failed: the upload failed; Upgraded: the whole upgrade went through.
enum class Outcome { Refused, Stopped, Failed, Upgraded };

struct Scenario {
    const char* name;
    int mode = 2;
    // Captureless lambdas in the table convert to these pointers; null leaves the default include
    // lines or box settings untouched.
    void (*include)(IncludeLines&) = nullptr;
    void (*box)(sim::CurrentBoxSettings&) = nullptr;
    std::size_t imageLength = 3000;
    // The answer given to the question box, the only one used here being the address-mismatch
    // "Exit now?".
    bool answerYes = false;
    Outcome outcome = Outcome::Upgraded;
    // The log ends with these lines; after an upgrade they come somewhere, in a row, and the log
    // ends with the closing lines.
    Lines lines = {};
    // Empty means the loop supplies the upgrade-OK or upgrade-fail box, depending on the outcome.
    std::vector<sim::Dialog> dialogs = {};  // every box shown; by default the one that ends the outcome
};

const std::string kAddressLine = "  The Download Address is 0x80010000 in the include file(./inc/xxxx.inc).";
const std::string kDateLine = "  -. Start DATE : 05119 .";
const std::string kSizeLine = "  -. The Download Size is 0 *256 + 3 KBytes";

// In each refused check, the two "( a / b )" lines give the major and then the minor, include file
// first and box second, in decimal; for the OUI these are the second and third bytes: 0x1B against
// 0x1B is "( 27 / 27 )", and 0x2C against 0x2D is "( 44 / 45 )".
const Scenario kScenarios[] = {
    // ---- compatibility checks ----
    {.name = "OUI differs", .box = [](auto& s) { s.oui = {0x1B, 0x2D}; }, .outcome = Outcome::Refused,
     .lines = {"1. Check Machine", "( 27 / 27 )", "( 44 / 45 )", "  - Invalid OUI !!"},
     .dialogs = {message("Invalid OUI")}},
    {.name = "model code differs", .include = [](auto& l) { l.model = "01.03"; }, .outcome = Outcome::Refused,
     .lines = {"  -. Pass OUI - Veltora. Co.", "( 1 / 1 )", "( 3 / 2 )", "  - Invalid Model Code !!"},
     .dialogs = {message("Invalid Model Code !!")}},
    {.name = "hardware of another major", .include = [](auto& l) { l.hardware = "02.00"; },
     .box = [](auto& s) { s.hardware = {1, 9}; }, .outcome = Outcome::Refused,
     .lines = {"  -. Model Code is same: 1.2", "( 2 / 1 )", "( 0 / 9 )", "  -Hardware version is invalid or lower!!"},
     .dialogs = {message("Hardware version is invalid or lower!!")}},
    {.name = "bootloader lower", .box = [](auto& s) { s.bootloader = {1, 1}; }, .outcome = Outcome::Refused,
     .lines = {"  -. Hardware Version is same: 1.0<-->1.0", "( 1 / 1 )", "( 0 / 1 )",
              "  -Bootloader version is invalid or lower!!"},
     .dialogs = {message("Bootloader version is invalid or lower!!")}},
    {.name = "native software lower", .include = [](auto& l) { l.native = "01.01"; },
     .box = [](auto& s) { s.native = {1, 2}; }, .outcome = Outcome::Refused,
     .lines = {"  -. Bootloader Version: 1.0-->1.0", "( 1 / 1 )", "( 1 / 2 )",
              "  -Native Software version is invalid or lower!!"},
     .dialogs = {message("Native Software version is invalid or lower!!")}},
    {.name = "application on another native major", .mode = 3, .include = [](auto& l) { l.native = "03.00"; },
     .box = [](auto& s) { s.native = {2, 5}; }, .outcome = Outcome::Refused,
     .lines = {"  -. Native Software Version: 2.5-->3.0", "( 3 / 2 )", "  -Native Software Major version is nor same!!"},
     .dialogs = {message("Native Software Major version is nor same!!")}},
    {.name = "application 1 lower", .mode = 3, .box = [](auto& s) { s.app1 = {1, 1}; }, .outcome = Outcome::Refused,
     .lines = {"  -. Native Software Version: 2.0-->2.0", "( 1 / 1 )", "( 0 / 1 )",
              "  -Application 1 version is invalid or lower!!"},
     .dialogs = {message("Application 1 version is invalid or lower!!")}},
    {.name = "application 2 lower", .mode = 4, .include = [](auto& l) { l.app2 = "01.09"; },
     .box = [](auto& s) { s.app2 = {2, 0}; }, .outcome = Outcome::Refused,
     .lines = {"  -. Native Software Version: 2.0-->2.0", "( 1 / 2 )", "( 9 / 0 )",
              "  -Application 2 version is invalid or lower!!"},
     .dialogs = {message("Application 2 version is invalid or lower!!")}},
    {.name = "GUI data: application 2 lower after application 1", .mode = 6,
     .include = [](auto& l) { l.app2 = "01.09"; }, .box = [](auto& s) { s.app2 = {2, 0}; },
     .outcome = Outcome::Refused,
     .lines = {"  -. Application 1 Version: 1.0-->1.0", "( 1 / 2 )", "( 9 / 0 )",
              "  -Application 2 version is invalid or lower!!"},
     .dialogs = {message("Application 2 version is invalid or lower!!")}},
    {.name = "bootloader mode compares no software versions", .mode = 1,
     .include = [](auto& l) { l.address = "0x9FC00000"; },
     .box = [](auto& s) { s.native = {9, 9}; s.app1 = {9, 9}; s.app2 = {9, 9}; s.downloadAddress = 0x9FC0'0000; }},
    {.name = "software number of another mode",
     .box = [](auto& s) { s.softwareNumber = 3; }, .outcome = Outcome::Refused,
     .lines = {kAddressLine, "  ERROR:MisMatch Software Number !!"},
     .dialogs = {message("  ERROR:MisMatch Software Number !!")}},

    // ---- address and size checks ----
    {.name = "address mismatch, the user stops", .include = [](auto& l) { l.address = "0xC0000000"; },
     .box = [](auto& s) { s.downloadAddress = 0xA000'0000; }, .answerYes = true, .outcome = Outcome::Refused,
     .lines = {kDateLine, "  Warning !!!. Download Address MisMatch... !!!"},
     .dialogs = {message("Warning !!!. Download Address MisMatch... !!!"),
                 {"question", "Warning!!!. Download Address MisMatch!!!  Exit now?"},
                 {"information", "Download Address MisMatch!!!. Check Your installation file(./inc/xxxx.inc)."}}},
    {.name = "address mismatch, the user goes on with the include file's address",
     .include = [](auto& l) { l.address = "0xC0000000"; }, .box = [](auto& s) { s.downloadAddress = 0xA000'0000; },
     .dialogs = {message("Warning !!!. Download Address MisMatch... !!!"),
                 {"question", "Warning!!!. Download Address MisMatch!!!  Exit now?"}, kUpgradeOk}},
    {.name = "bootloader at an address the box cannot take", .mode = 1,
     .include = [](auto& l) { l.address = "0x9FC00400"; }, .box = [](auto& s) { s.downloadAddress = 0x9FC0'0400; },
     .outcome = Outcome::Refused, .lines = {kDateLine, "  -ERROR:Cannot Change Bootloader Address!!"},
     .dialogs = {message("ERROR:Cannot Change Bootloader Address!!")}},
    {.name = "native software into the bootloader area", .include = [](auto& l) { l.address = "0xBEC00000"; },
     .box = [](auto& s) { s.downloadAddress = 0xBEC0'0000; }, .outcome = Outcome::Refused,
     .lines = {kDateLine, "  -ERROR:Cannot Write Bootloader Area!!"},
     .dialogs = {message("ERROR:Cannot Write Bootloader Area!!")}},
    {.name = "native software just above the bootloader area", .include = [](auto& l) { l.address = "0x9FC10000"; },
     .box = [](auto& s) { s.downloadAddress = 0x9FC1'0000; }},
    {.name = "bootloader of 61 KiB", .mode = 1, .include = [](auto& l) { l.address = "0xBFC00000"; },
     .box = [](auto& s) { s.downloadAddress = 0x9FC0'0000; }, .imageLength = 61 * 1024, .outcome = Outcome::Refused,
     .lines = {kDateLine, "  -Bootloader is too large!!"}, .dialogs = {message("Bootloader is too large!!")}},
    {.name = "bootloader of 60 KiB", .mode = 1, .include = [](auto& l) { l.address = "0xBFC00000"; },
     .box = [](auto& s) { s.downloadAddress = 0xBFC0'0000; }, .imageLength = 60 * 1024},

    // ---- a box that stops answering before the upload ----
    {.name = "silent after its answer", .box = [](auto& s) { s.silentFrom = Step::SoftwareNumber; },
     .outcome = Outcome::Refused, .lines = {kAddressLine, kNoAnswer}, .dialogs = {message(kNoAnswer)}},
    {.name = "silent instead of its identification", .box = [](auto& s) { s.silentFrom = Step::TargetInfo; },
     .outcome = Outcome::Refused, .lines = {"1. Check Machine", kNoAnswer}, .dialogs = {message(kNoAnswer)}},
    {.name = "silent instead of its address", .box = [](auto& s) { s.silentFrom = Step::AddressBlock; },
     .outcome = Outcome::Refused, .lines = {kDateLine, kNoAnswer}, .dialogs = {message(kNoAnswer)}},
    {.name = "only the first four address bytes", .box = [](auto& s) { s.addressBlockBytes = 4; }},
    {.name = "no address echo", .box = [](auto& s) { s.silentFrom = Step::AddressEcho; },
     .outcome = Outcome::Stopped, .lines = {kSizeLine, kNoAnswer}, .dialogs = {message(kNoAnswer)}},
    {.name = "cable pulled before the identification", .box = [](auto& s) { s.hangUpFrom = Step::TargetInfo; },
     .outcome = Outcome::Refused, .lines = {"1. Check Machine", std::string(shell::kPortLostLine)},
     .dialogs = {message(std::string(shell::kPortLostLine))}},
    {.name = "switched on late", .box = [](auto& s) { s.powerOnAtMs = 7'300; }},

    // ---- block transfer ----
    {.name = "no answer to the first block", .box = [](auto& s) { s.silentFrom = Step::BlockReplies; },
     .outcome = Outcome::Failed, .lines = {"3. Start DownLoad", "  retry : 0 block", "  DownLoad Fail !!"}},
    {.name = "first block rejected", .box = [](auto& s) { s.rejectBlock = {{0, 1}}; }, .outcome = Outcome::Failed,
     .lines = {"3. Start DownLoad", "  retry : 0 block", "  DownLoad Fail !!"}},
    {.name = "a block rejected twice is sent again", .box = [](auto& s) { s.rejectBlock = {{2, 2}}; },
     .lines = {"3. Start DownLoad", "  retry : 2 block", "  retry : 2 block", "4. DownLoad OK"}},
    {.name = "a block rejected ten times", .box = [](auto& s) { s.rejectBlock = {{2, 10}}; },
     .outcome = Outcome::Failed,
     .lines = {"  retry : 2 block", "  retry : 2 block", "  retry : 2 block", "  retry : 2 block", "  retry : 2 block",
              "  retry : 2 block", "  retry : 2 block", "  retry : 2 block", "  retry : 2 block", "  retry : 2 block",
              "  DownLoad Fail !!"}},
    {.name = "two sync characters", .imageLength = 23 * 1024},
    {.name = "wrong second sync character",
     .box = [](auto& s) { s.syncFaultAt = 1; s.syncFaultByte = '3'; }, .imageLength = 23 * 1024,
     .outcome = Outcome::Failed, .lines = {"3. Start DownLoad", "  DownLoad Fail !!"}},
    {.name = "missing sync character", .box = [](auto& s) { s.syncFaultAt = 0; }, .imageLength = 23 * 1024,
     .outcome = Outcome::Failed, .lines = {"3. Start DownLoad", "  DownLoad Fail !!"}},
    // An empty image is refused when the mode is chosen (AModeWhoseDescriptionDidNotLoadStartsNoDownload).

    // ---- verification, flash writing and version table ----
    {.name = "download report changed", .box = [](auto& s) { s.reportText[reportIndex(Report::Download)] = "CRC OK. : Download"; },
     .outcome = Outcome::Failed, .lines = {"3. Start DownLoad", "  DownLoad BAD CRC !!"}},
    {.name = "download report shifted", .box = [](auto& s) { s.reportFillers[reportIndex(Report::Download)] = 1; },
     .outcome = Outcome::Failed, .lines = {"3. Start DownLoad", "  DownLoad BAD CRC !!"}},
    {.name = "RAM report changed", .box = [](auto& s) { s.reportText[reportIndex(Report::RamImage)] = "CRC ER. : Ram Image"; },
     .outcome = Outcome::Failed, .lines = {"4. DownLoad OK", "  Ram Image BAD CRC !!"}},
    {.name = "RAM report shifted", .box = [](auto& s) { s.reportFillers[reportIndex(Report::RamImage)] = 3; },
     .outcome = Outcome::Failed, .lines = {"4. DownLoad OK", "  Ram Image BAD CRC !!"}},
    {.name = "flash report changed",
     .box = [](auto& s) { s.reportText[reportIndex(Report::FlashImage)] = "CRC OK. : Flash image !?"; },
     .outcome = Outcome::Failed, .lines = {"5. Ram Image CRC OK", "  Flash Image BAD CRC !!"}},
    {.name = "version prompt changed",
     .box = [](auto& s) { s.reportText[reportIndex(Report::Prompt)] = "update software version!!!"; },
     .outcome = Outcome::Failed, .lines = {"6. Flash Image CRC OK", "  ERROR: Update software version!!!"}},
    {.name = "version prompt without its last '!'",
     .box = [](auto& s) { s.reportText[reportIndex(Report::Prompt)] = "Update software version!!"; }},
    {.name = "version table report changed",
     .box = [](auto& s) { s.reportText[reportIndex(Report::VersionTable)] = "CRC OK. : Version Table  !"; },
     .outcome = Outcome::Failed, .lines = {"  Version Table Write OK!", "  CRC ERROR: Update software version!!!"}},
    {.name = "bad flash mark", .box = [](auto& s) { s.badMark = 0; }, .imageLength = 8 * 1024,
     .outcome = Outcome::Failed, .lines = {"5. Ram Image CRC OK", "  Flash Write Error !!"}},
    {.name = "bad last flash mark is not judged", .box = [](auto& s) { s.badMark = 1; }, .imageLength = 8 * 1024},
    {.name = "no 'W' after the version", .box = [](auto& s) { s.writeAck = 'w'; },
     .lines = {"6. Flash Image CRC OK", "7. Update Version Table OK"}},
    {.name = "stray bytes before 0x1F and 0x1E",
     .box = [](auto& s) { s.strayBeforeRamReport = std::string("\x1E\0zz", 4); s.strayBeforeTableStart = "\x1F\x1F" "ab"; }},
    {.name = "cable pulled while the flash is written", .box = [](auto& s) { s.hangUpFrom = Step::FlashMarks; },
     .outcome = Outcome::Failed, .lines = {"5. Ram Image CRC OK", std::string(shell::kPortLostLine)}},
    {.name = "silent instead of the download report", .box = [](auto& s) { s.silentFrom = Step::DownloadReport; },
     .outcome = Outcome::Failed, .lines = {"3. Start DownLoad", kNoAnswer}},
    {.name = "silent instead of the checksum figures", .box = [](auto& s) { s.silentFrom = Step::ChecksumFigures; },
     .outcome = Outcome::Failed, .lines = {"4. DownLoad OK", kNoAnswer}},
    {.name = "silent instead of the RAM report", .box = [](auto& s) { s.silentFrom = Step::RamReport; },
     .outcome = Outcome::Failed, .lines = {"4. DownLoad OK", kNoAnswer}},
    {.name = "silent while writing the flash", .box = [](auto& s) { s.silentFrom = Step::FlashMarks; },
     .outcome = Outcome::Failed, .lines = {"5. Ram Image CRC OK", kNoAnswer}},
    {.name = "silent instead of the flash report", .box = [](auto& s) { s.silentFrom = Step::FlashReport; },
     .outcome = Outcome::Failed, .lines = {"5. Ram Image CRC OK", kNoAnswer}},
    {.name = "silent instead of the version prompt", .box = [](auto& s) { s.silentFrom = Step::Prompt; },
     .outcome = Outcome::Failed, .lines = {"6. Flash Image CRC OK", kNoAnswer}},
    {.name = "silent instead of 0x1E", .box = [](auto& s) { s.silentFrom = Step::TableStart; },
     .outcome = Outcome::Failed, .lines = {"6. Flash Image CRC OK", kNoAnswer}},
    {.name = "silent after the version and date", .box = [](auto& s) { s.silentFrom = Step::WriteAck; },
     .outcome = Outcome::Failed, .lines = {"6. Flash Image CRC OK", kNoAnswer}},
    {.name = "silent instead of the version table report", .box = [](auto& s) { s.silentFrom = Step::TableReport; },
     .outcome = Outcome::Failed, .lines = {"  Version Table Write OK!", kNoAnswer}},
};

TEST_F(Upgrade, Scenarios) {
    for (const Scenario& sc : kScenarios) {
        SCOPED_TRACE(sc.name);
        IncludeLines lines;
        // Include changes are applied to default lines before the files are written.
        if (sc.include != nullptr) sc.include(lines);
        prepare(sc.mode, lines, sc.imageLength);
        Bench b;
        // Box changes are applied after the bench is built, so they change that bench's box.
        if (sc.box != nullptr) sc.box(b.box.settings());
        // Answers every question box with the scenario's choice.
        b.desk.onQuestion = [&](std::string_view) { return sc.answerYes; };
        ASSERT_TRUE(b.run(sc.mode)) << "the window did not close";
        EXPECT_EQ(transfer::ImageFile::openCount(), 0) << "the image file was left open";

        if (sc.outcome == Outcome::Upgraded) {
            // The last four closing lines: the dashes, the congratulations, and the request to
            // switch the box off and on.
            const Lines closing(kSuccessTail.end() - 4, kSuccessTail.end());
            EXPECT_EQ(b.logTail(4), closing);
            // After an upgrade, the scenario's lines only need to appear in a row somewhere in the
            // log.
            EXPECT_NE(std::search(b.desk.log.begin(), b.desk.log.end(), sc.lines.begin(), sc.lines.end()),
                      b.desk.log.end());
        } else {
            // Otherwise the log must end with exactly the scenario's lines.
            EXPECT_EQ(b.logTail(sc.lines.size()), sc.lines);
        }
        std::vector<sim::Dialog> dialogs = sc.dialogs;
        // A scenario that names no boxes expects only the box that ends its outcome.
        if (dialogs.empty()) dialogs = {sc.outcome == Outcome::Upgraded ? kUpgradeOk : kUpgradeFail};
        EXPECT_EQ(b.desk.dialogs, dialogs);

        const sim::CurrentBoxRecord& got = b.box.record();
        // The image's length rounded up to whole blocks, as in the start command.
        const std::size_t blocks = (image.size() + 1023) / 1024;
        if (sc.outcome == Outcome::Refused) {
            // Nothing after the refusal: the last bytes the box got were the poll's tag.
            EXPECT_TRUE(got.startCommand.empty());
            const auto& sent = b.link.sent();
            ASSERT_GE(sent.size(), 5u);
            // The last five bytes sent must be the mode's tag from the poll, so nothing was sent
            // after the refusal.
            EXPECT_EQ(std::string(sent.end() - 5, sent.end()),
                      current::modeInfo(static_cast<std::uint8_t>(sc.mode)).modeTag);
        } else {
            // Every other outcome got past the checks, so the box holds the start command built
            // from the include file's address.
            EXPECT_EQ(got.startCommand, startCommand(lines.address, blocks));
            if (sc.outcome == Outcome::Stopped) {
                // After a box that stopped, the start command's last byte is the last byte sent.
                EXPECT_EQ(b.link.sent().back(), got.startCommand.back());
            }
        }
        if (sc.outcome == Outcome::Upgraded) {
            EXPECT_TRUE(got.image == paddedImage()) << "the box did not get the image byte for byte";
            EXPECT_EQ(got.totalChecksum, imageSum());
            EXPECT_EQ(got.versionBytes, (Bytes{2, 0}));
            EXPECT_EQ(got.startDate, "05119");
            EXPECT_TRUE(got.finished);
        } else {
            // A failed or stopped attempt must never reach the box's finished state.
            EXPECT_FALSE(got.finished);
        }
    }
}

TEST_F(Upgrade, AnEmptyStartDateSendsNothingAfterTheVersion) {
    prepare(2, IncludeLines{.date = ""}, 3000);
    Bench b;
    ASSERT_TRUE(b.run(2));
    // An empty date still logs its line, with nothing between the colon and the full stop.
    EXPECT_NE(std::find(b.desk.log.begin(), b.desk.log.end(), "  -. Start DATE :  ."), b.desk.log.end());
    // Only the version pair reaches the table; no date characters follow it.
    EXPECT_EQ(b.box.record().tableInput, (Bytes{2, 0}));
    EXPECT_EQ(b.logTail(kSuccessTail.size()), kSuccessTail);
}

// The box is left waiting for a block by a PC that gave up; a quiet line later it answers the next
// program's poll again.
TEST_F(Upgrade, TheBoxIsReadyForANewRunAfterAQuietLine) {
    prepare(2, IncludeLines{}, 23 * 1024);
    Bench b;
    // Sync fault at 0 on a 23-block image ends the first run with "DownLoad Fail", as in the
    // "missing sync character" scenario.
    b.box.settings().syncFaultAt = 0;
    ASSERT_TRUE(b.run(2));
    ASSERT_EQ(b.logTail(1), Lines{"  DownLoad Fail !!"});

    // −1 switches the sync fault off for the second run.
    b.box.settings().syncFaultAt = -1;
    // A second desk and downloader share the first bench's link and box, so the box keeps the
    // state the failed run left it in.
    sim::VirtualDesk desk(b.link);  // the program started again, on the same line and clock
    current::Downloader again(desk, b.link);
    desk.attach(again);
    desk.create();
    // Typed at once, with no 500 ms delay.
    desk.type(config::kModeKeywords[1]);
    ASSERT_TRUE(desk.runUntilClosed(600'000));
    EXPECT_EQ(desk.log.back(), kSuccessTail.back());
    // The recorded image is complete after the second run, so the new run's blocks replaced
    // whatever the failed one left behind.
    EXPECT_TRUE(b.box.record().image == paddedImage());
}

TEST_F(Upgrade, ReSentBlocksGoAgainByteForByte) {
    // 5000 bytes make 5 blocks; block 1 is rejected three times and block 4 once, so there are 4
    // rejections and 4 resends in all.
    prepare(2, IncludeLines{}, 5000);
    Bench b;
    b.box.settings().rejectBlock = {{1, 3}, {4, 1}};
    ASSERT_TRUE(b.run(2));
    EXPECT_EQ(b.box.record().rejections, 4);
    EXPECT_EQ(b.box.record().resends, 4);
    EXPECT_TRUE(b.box.record().image == paddedImage());
    // The total counts each block once, however often it was sent.
    EXPECT_EQ(b.box.record().totalChecksum, imageSum());  // a re-sent block counts once
}

TEST_F(Upgrade, SilenceIsGivenUpAfterThirtySecondsNotBefore) {
    prepare(2, IncludeLines{}, 3000);
    Bench slow;
    // An erase of 29.5 s stays under the 30 s no-answer bound, so the upgrade succeeds.
    slow.box.settings().flashEraseMs = 29'500;  // a slow erase is no silence
    ASSERT_TRUE(slow.run(2));
    EXPECT_EQ(slow.desk.dialogs, std::vector<sim::Dialog>{kUpgradeOk});

    Bench tooSlow;
    // At 30.5 s the bound is passed while the flash is written, so the log ends right after the
    // RAM report line.
    tooSlow.box.settings().flashEraseMs = 30'500;
    ASSERT_TRUE(tooSlow.run(2));
    EXPECT_EQ(tooSlow.logTail(2), (Lines{"5. Ram Image CRC OK", kNoAnswer}));
    EXPECT_EQ(tooSlow.desk.dialogs, std::vector<sim::Dialog>{kUpgradeFail});
}

TEST_F(Upgrade, AnAnswerWhoseFirstByteIsZeroIsNoAnswer) {
    prepare(2, IncludeLines{}, 3000);
    Bench b;
    b.box.settings().answerByte0 = 0;
    // The window never closes within 6 s: the downloader keeps polling.
    EXPECT_FALSE(b.run(2, 6'000));
    // At least four tags were answered in those seconds, so the poll kept going without any
    // failure line or box.
    EXPECT_GE(b.box.record().tagsAnswered, 4);  // polled again each second
    EXPECT_EQ(b.logAfterStartUp(), (Lines{"0. Native Software Mode", kAddressLine}));
    EXPECT_TRUE(b.desk.dialogs.empty());
    // The timer keeps its one-second polling interval.
    EXPECT_EQ(b.desk.timer1Interval(), 1000);
}

TEST_F(Upgrade, KeysAfterTheChoiceChangeNothing) {
    prepare(2, IncludeLines{}, 3000);
    Bench b;
    b.desk.create();
    b.desk.typeAt(200, config::kModeKeywords[1]);
    // Typed after the first word has already chosen mode 2; it must not switch to mode 5.
    b.desk.typeAt(300, config::kModeKeywords[4]);
    b.desk.runFor(400);
    EXPECT_EQ(b.downloader.DownloadMode, 2);
    EXPECT_EQ(b.logAfterStartUp(), (Lines{"0. Native Software Mode", kAddressLine}));
    // The byte count still shows mode 2's image: 3000 bytes padded to 3072.
    EXPECT_EQ(b.desk.byteCounts.back(), "( 0 / 3072 )");
}

// A description that did not load leaves the mode chosen, shows the error box, and the poll goes
// on with the poll byte alone: the box is never started on half a description.
TEST_F(Upgrade, AModeWhoseDescriptionDidNotLoadStartsNoDownload) {
    // Each case leaves the include file or image broken in one way, then the mode word is typed
    // and the run goes on for 4 s.
    const struct {
        const char* name;
        void (*setUp)();
        Lines log;
        std::string error;
    } cases[] = {
        {"no include file", [] {}, {"0. Native Software Mode", "  - ./inc/native.inc: there is no such file."},
         "File not found."},
        {"malformed include file", [] { writeFile("inc/native.inc", IncludeLines{.model = "1.02"}.text()); },
         {"0. Native Software Mode",
          "  - ./inc/native.inc, line 2 (model code): expected two hexadecimal digits, a separator and two more, "
          "e.g. 01.02."},
         "'0x1.' is not a valid integer value."},
        {"no image", [] { writeFile("inc/native.inc", IncludeLines{.image = "gone.bin"}.text()); },
         {"0. Native Software Mode", kAddressLine, "  - The image file gone.bin: there is no such file."},
         "Cannot open file gone.bin."},
        {"image too large",
         [] {
             writeFile("inc/native.inc", IncludeLines{}.text());
             writeFile("image.bin", "");
             // 65536 KiB is one KiB over the 65535 KiB limit: 67108864 bytes.
             fs::resize_file("image.bin", 65536LL * 1024);
         },
         {"0. Native Software Mode", kAddressLine,
          "  - Image file image.bin is too large: more than 65535 KBytes (67108864 bytes)."},
         "Image file image.bin is too large: more than 65535 KBytes."},
        // Nothing would be sent, yet the box would verify, write and record an image it never got.
        {"empty image",
         [] {
             writeFile("inc/native.inc", IncludeLines{}.text());
             writeFile("image.bin", "");
         },
         {"0. Native Software Mode", kAddressLine,
          "  - The image file image.bin is empty (0 bytes): there is nothing to send."},
         "Image file image.bin is empty: there is nothing to send."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the last case's files, so each case starts with neither file present.
        fs::remove("inc/native.inc");
        fs::remove("image.bin");
        c.setUp();
        Bench b;
        b.desk.create();
        b.desk.typeAt(500, config::kModeKeywords[1]);
        b.desk.runFor(4'000);
        EXPECT_EQ(b.logAfterStartUp(), c.log);
        EXPECT_EQ(b.desk.dialogs, (std::vector<sim::Dialog>{{"error", c.error}}));
        EXPECT_EQ(b.downloader.DownloadMode, 2);
        // The byte count is never set past its start-up "( 0 / 0 )".
        EXPECT_EQ(b.desk.byteCounts, Lines{"( 0 / 0 )"});
        // Only the 0x1F poll byte is sent, four times in four seconds, and never the mode tag.
        EXPECT_EQ(b.link.sent(), Bytes(4, 0x1F));
        // With no tag sent, the box answered none.
        EXPECT_EQ(b.box.record().tagsAnswered, 0);
    }
}

// The image is opened before the box is told to start: one gone since start-up ends the attempt with
// the error box, the log saying why, and the box never hears the start command.
TEST_F(Upgrade, AnImageThatVanishesBeforeTheStartEndsTheTickWithTheErrorBox) {
    prepare(2, IncludeLines{}, 3000);
    Bench b;
    // This handler does nothing with the box, which the desk still records, as the check below
    // shows.
    b.desk.onDialog = [](const sim::Dialog&) {};
    b.desk.create();
    b.desk.typeAt(500, config::kModeKeywords[1]);
    // Runs past the 500 ms choice before the image is deleted, so the description has already
    // loaded.
    b.desk.runFor(700);
    fs::remove("image.bin");
    // The window does not close within 5 s of virtual time.
    EXPECT_FALSE(b.desk.runUntilClosed(5'000));
    EXPECT_EQ(b.logTail(1), (Lines{"  - The image file image.bin: there is no such file."}));
    EXPECT_EQ(b.desk.dialogs, (std::vector<sim::Dialog>{{"error", "Cannot open file image.bin."}}));
    // The timer is stopped, so no further attempt follows the error.
    EXPECT_EQ(b.desk.timer1Interval(), 0);
    // The box never received any image bytes.
    EXPECT_TRUE(b.box.record().image.empty());
}

}  // namespace
