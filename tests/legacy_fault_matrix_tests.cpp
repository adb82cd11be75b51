// Every fault the simulated legacy box can show, at every step of its dialogue (and at several
// bytes within each), against the real legacy downloader on the virtual clock, in normal and in
// supervisor mode. Each attempt must end within a bound with the line the step calls for (the reads
// are read once, so a missing byte repeats the one before), or succeed only where the box
// confirmed every step; nothing may be sent after the failure line; the image file must be closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "current_test_files.h"
#include "fault_matrix.h"
#include "keywords.h"
#include "legacy/legacy_downloader.h"
#include "protocol/failure_lines.h"
#include "window/port_watch.h"
#include "sim/legacy_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"
#include "transfer/image_file.h"

namespace {

using namespace fault_matrix;
using Step = sim::LegacyStep;
using Lines = std::vector<std::string>;

constexpr std::int64_t kHead = 65'536;
// 23 blocks in both modes' sense of the rest: two sync characters, six flash marks.
constexpr std::int64_t kRomLength = kHead + 23 * 1024 - 100;
constexpr std::int64_t kBoundMs = 60'000;
const std::string kInstall = "001A2B\r\nVLT-2000\r\n01.05\r\n01.05\r\n";

const std::string kLost(shell::kPortLostLine);
const std::string kFail = "DownLoad Fail !!";
const std::string kBadDownload = "DownLoad BAD CRC !!";
const std::string kBadRam = "Ram Image BAD CRC !!";
const std::string kBadFlash = "Flash Image BAD CRC !!";

using Case = fault_matrix::Case<sim::LegacyBoxSettings>;

const Expect kUpgraded{End::Upgraded, ""};
const Expect kPolling{End::Polling, ""};
const Expect kInvalidOui{End::Refused, "  - Invalid OUI !!", "Invalid OUI"};
const Expect kInvalidModel{End::Refused, "  - Invalid MODEL !!", "Invalid MODEL"};
const Expect kInvalidHardware{End::Refused, "  - Invalid Hardware version !!", "Invalid Hardware version !!"};
const Expect kHigher{End::Refused, "  - This STB software version is higher !!", "This STB software version is higher !!"};

// The steps, and within each the byte counts after which a fault starts, with what the program must
// make of a box that falls silent there. MachineInfo is 3 OUI bytes, 2 unused, 8 model characters,
// 2 hardware and 2 software bytes; each block reply is "ok."; the report steps begin with the bytes
// the PC drops.
struct StepPoint {
    Step step;
    const char* name;
    int after;
    Expect silent;  // what silence from here gives, in normal mode
};

const StepPoint kPoints[] = {
    // An answer that stops short is no answer: polling goes on.
    {Step::PollAnswer, "poll answer", 0, kPolling},
    {Step::PollAnswer, "poll answer", 1, kPolling},
    {Step::PollAnswer, "poll answer", 4, kPolling},
    // The OUI reads keep 0 (the first byte matches, the second not).
    {Step::MachineInfo, "machine info", 0, kInvalidOui},
    {Step::MachineInfo, "machine info", 2, kInvalidOui},
    // The model characters repeat the last byte read into the answer variable.
    {Step::MachineInfo, "machine info", 3, kInvalidModel},
    {Step::MachineInfo, "machine info", 9, kInvalidModel},
    // The hardware reads repeat the OUI bytes held in the same variables.
    {Step::MachineInfo, "machine info", 13, kInvalidHardware},
    // The software major repeats OUI byte 2 (0x2B, 43): higher than the image's.
    {Step::MachineInfo, "machine info", 15, kHigher},
    // The software minor reads 0: 1.00 is older, the upgrade starts; the silent box accepts every
    // block (no "er."), but no sync character comes.
    {Step::MachineInfo, "machine info", 16, {End::Failed, kFail}},
    {Step::BlockReplies, "block replies", 0, {End::Failed, kFail}},
    {Step::BlockReplies, "block replies", 15, {End::Failed, kFail}},
    {Step::BlockReplies, "block replies", 33, {End::Failed, kFail}},
    {Step::SyncChars, "sync characters", 0, {End::Failed, kFail}},
    {Step::SyncChars, "sync characters", 1, {End::Failed, kFail}},
    // The reports are built from the repeated last byte.
    {Step::DownloadReport, "download report", 0, {End::Failed, kBadDownload}},
    {Step::DownloadReport, "download report", 2, {End::Failed, kBadDownload}},
    {Step::DownloadReport, "download report", 12, {End::Failed, kBadDownload}},
    {Step::RamReport, "RAM report", 0, {End::Failed, kBadRam}},
    {Step::RamReport, "RAM report", 4, {End::Failed, kBadRam}},
    {Step::RamReport, "RAM report", 22, {End::Failed, kBadRam}},
    // Missing marks are judged on the byte before; the flash report that never comes fails.
    {Step::FlashMarks, "flash marks", 0, {End::Failed, kBadFlash}},
    {Step::FlashMarks, "flash marks", 4, {End::Failed, kBadFlash}},
    {Step::FlashMarks, "flash marks", 7, {End::Failed, kBadFlash}},
    {Step::FlashReport, "flash report", 0, {End::Failed, kBadFlash}},
    {Step::FlashReport, "flash report", 3, {End::Failed, kBadFlash}},
    {Step::FlashReport, "flash report", 23, {End::Failed, kBadFlash}},
};

// The same box pulling its cable there: the lost-port line, as a refusal before the upload.
Expect hungUpAt(const StepPoint& p) {
    if (p.step == Step::PollAnswer) return {End::IdleLost, ""};
    if (p.step == Step::MachineInfo) return {End::Refused, kLost};
    return {End::Failed, kLost};
}

// The same box streaming junk ('#') for ever from there.
Expect junkAt(const StepPoint& p) {
    switch (p.step) {
    case Step::PollAnswer: return kPolling;
    case Step::MachineInfo:
        return p.after < 3 ? kInvalidOui : p.after < 13 ? kInvalidModel : p.after < 15 ? kInvalidHardware : kHigher;
    case Step::BlockReplies:  // "###" accepts a block; '#' is no sync character
    case Step::SyncChars: return {End::Failed, kFail};
    case Step::DownloadReport: return {End::Failed, kBadDownload};
    case Step::RamReport: return {End::Failed, kBadRam};
    default: return {End::Failed, kBadFlash};
    }
}

std::vector<Case> faultCases() {
    std::vector<Case> cases;
    for (const StepPoint& p : kPoints) {
        const std::string at = std::string(" at the ") + p.name + " after " + std::to_string(p.after) + " bytes";
        const Step step = p.step;
        const int after = p.after;
        cases.push_back({"silent" + at, [=](auto& s) { s.silentFrom = step; s.silentAfter = after; }, p.silent});
        cases.push_back({"cable pulled" + at,
                         [=](auto& s) { s.hangUpFrom = step; s.hangUpAfter = after; }, hungUpAt(p)});
        cases.push_back({"junk for ever" + at,
                         [=](auto& s) { s.junkFrom = step; s.junkAfter = after; }, junkAt(p)});
    }
    // Supervisor mode reads no MachineInfo: the same faults from the blocks on.
    for (const StepPoint& p : kPoints) {
        if (p.step == Step::PollAnswer || p.step == Step::MachineInfo) continue;
        const std::string at = std::string(" at the ") + p.name + " after " + std::to_string(p.after) + " bytes";
        const Step step = p.step;
        const int after = p.after;
        cases.push_back({"supervisor, silent" + at, [=](auto& s) { s.silentFrom = step; s.silentAfter = after; },
                         p.silent, true});
        cases.push_back({"supervisor, cable pulled" + at,
                         [=](auto& s) { s.hangUpFrom = step; s.hangUpAfter = after; }, hungUpAt(p), true});
    }

    const std::vector<Case> others = {
        {"answer byte 0 is 0", [](auto& s) { s.pollAnswer = std::string("\0\0ACK", 5); }, kPolling},
        {"three wrong answers first", [](auto& s) { s.badPollAnswers = 3; }, kUpgraded},
        {"switched on late", [](auto& s) { s.powerOnMs = 20'000; }, kUpgraded},
        {"first block rejected", [](auto& s) { s.rejectBlock = 0; s.rejectTimes = 1; }, {End::Failed, kFail}},
        {"a block rejected nine times", [](auto& s) { s.rejectBlock = 5; s.rejectTimes = 9; }, kUpgraded},
        {"a block rejected ten times", [](auto& s) { s.rejectBlock = 5; s.rejectTimes = 10; },
         {End::Failed, kFail}},
        {"wrong first sync character", [](auto& s) { s.wrongSyncAt = 1; }, {End::Failed, kFail}},
        {"wrong second sync character", [](auto& s) { s.wrongSyncAt = 2; }, {End::Failed, kFail}, true},
        {"a bad flash mark goes on", [](auto& s) { s.badMarks = {0, 3}; }, kUpgraded},
        {"a bad last flash mark is not judged", [](auto& s) { s.badMarks = {5}; }, kUpgraded},
        {"download report changed", [](auto& s) { s.downloadReport = "CRC OK. : Download"; },
         {End::Failed, kBadDownload}},
        {"download report shifted one byte later", [](auto& s) { s.beforeDownloadReport = "\r\n\r"; },
         {End::Failed, kBadDownload}},
        {"download report one byte early, as the box may send it",
         [](auto& s) { s.beforeDownloadReport = "\r"; s.downloadReport = "CRC OK. : DownLoad "; }, kUpgraded},
        {"RAM report changed", [](auto& s) { s.ramReport = "CRC OK. : RAM Image"; }, {End::Failed, kBadRam}},
        {"RAM report shifted one byte later", [](auto& s) { s.beforeRamReport = "\r\n\r\n\r"; },
         {End::Failed, kBadRam}},
        {"flash report changed", [](auto& s) { s.flashReport = "CRC ERR : Flash image"; },
         {End::Failed, kBadFlash}},
        {"flash report shifted by three, CRC OK. in characters 4 to 10",
         [](auto& s) { s.beforeFlashReport = "\r\n\r\r\n\r"; }, kUpgraded},
        {"flash report shifted one byte later", [](auto& s) { s.beforeFlashReport = "\r\n\r\n"; },
         {End::Failed, kBadFlash}},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    return cases;
}

class LegacyFaultMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        current_test::writeFile("install.inc", kInstall);
        rom.resize(static_cast<std::size_t>(kRomLength));
        for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i * 131 + i / 1024 * 7 + 1);
        std::ofstream("rom.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    }
    // What the box must get: the file from `from` on, zero-filled to whole KiB.
    std::vector<std::uint8_t> sentPart(std::size_t from) const {
        std::vector<std::uint8_t> b(rom.begin() + static_cast<std::ptrdiff_t>(from), rom.end());
        b.resize((b.size() + 1023) / 1024 * 1024, 0);
        return b;
    }

    current_test::WorkingDir dir{"stb-legacy-matrix"};
    std::vector<std::uint8_t> rom;
};

TEST_F(LegacyFaultMatrix, EveryFaultAtEveryStepEndsCleanly) {
    const std::vector<Case> cases = faultCases();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::LegacyBox box;
        c.setup(box.settings());
        sim::VirtualLink link(&box);
        sim::VirtualDesk desk(link);
        legacy::LegacyDownloader downloader(desk, link);
        desk.attach(downloader);

        const SentAtFailure sentAtFailure(desk, c.expect, [&link] { return link.sent().size(); });
        if (c.supervisor) desk.typeAt(300, config::kSupervisorKeyword);
        desk.create();
        const bool closed = desk.runUntilClosed(kBoundMs);

        EXPECT_EQ(transfer::ImageFile::openCount(), 0) << "the image file was left open";
        switch (c.expect.end) {
        case End::Polling:
        case End::IdleLost:
            expectStillPolling(closed, desk);
            EXPECT_EQ(desk.log, c.expect.end == End::IdleLost ? Lines{std::string(shell::kPortLostIdleLine)} : Lines{});
            // Nothing but polls went out.
            for (std::size_t i = 0; i < link.sent().size(); ++i)
                ASSERT_EQ(link.sent()[i], static_cast<std::uint8_t>("\x1FPC___"[i % 6])) << "byte " << i;
            break;
        case End::Refused:
        case End::Failed: {
            ASSERT_NO_FATAL_FAILURE(expectStopped(closed, desk, c.expect, sentAtFailure, link.sent().size()));
            if (c.expect.end == End::Refused) {
                EXPECT_FALSE(box.sizeBytes.has_value());
            }
            break;
        }
        case End::Upgraded:
            ASSERT_NO_FATAL_FAILURE(expectUpgraded(closed, desk, "Software Upgrade OK !!!!", "Please Turn Off and On  !!!",
                                                   {kFail, kBadDownload, kBadRam, kBadFlash, kLost}));
            EXPECT_TRUE(box.finished);
            EXPECT_TRUE(box.image == sentPart(c.supervisor ? 0 : kHead)) << "the box did not get the image";
            break;
        }
    }
    std::printf("[ fault matrix ] %zu cases of the legacy generation\n", cases.size());
}

}  // namespace
