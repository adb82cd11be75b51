// Every fault the simulated box of the current generation can show, at every step of its dialogue,
// against the real downloader on the virtual clock. Each attempt must end within a bound, with the
// line the step calls for (or succeed only where the box confirmed every step), send nothing after
// its failure line, and close the image file.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "current/downloader.h"
#include "current/modes.h"
#include "current_test_files.h"
#include "fault_matrix.h"
#include "keywords.h"
#include "protocol/failure_lines.h"
#include "window/port_watch.h"
#include "sim/current_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"
#include "transfer/image_file.h"

namespace {

using namespace current_test;
using namespace fault_matrix;
using Step = sim::CurrentBoxStep;
using Report = sim::CurrentBoxReport;
using Lines = std::vector<std::string>;

constexpr int kMode = 2;
constexpr std::size_t kImageLength = 23 * 1024 - 300;  // 23 blocks: two sync characters, six flash marks
// Every attempt ends (or settles into polling) well within this much virtual time: the longest
// wait is the 30 s no-answer bound.
constexpr std::int64_t kBoundMs = 75'000;

const std::string kNoAnswer = "  ERROR: No answer from the Set-Top Box !!";
const std::string kLost(shell::kPortLostLine);
const std::string kFail = "  DownLoad Fail !!";
const std::string kMisMatch = "  ERROR:MisMatch Software Number !!";

using Case = fault_matrix::Case<sim::CurrentBoxSettings>;

constexpr Step kSteps[] = {
    Step::PollAnswer,  Step::SoftwareNumber, Step::TargetInfo, Step::AddressBlock, Step::AddressEcho,
    Step::BlockReplies, Step::DownloadReport, Step::ChecksumFigures, Step::RamReport, Step::FlashMarks,
    Step::FlashReport, Step::Prompt,          Step::TableStart, Step::WriteAck,     Step::TableReport,
};
constexpr const char* kStepNames[] = {"poll answer",  "software number", "identification", "address block",
                                      "address echo", "block replies",   "download report", "checksum figures",
                                      "RAM report",   "flash marks",     "flash report",    "version prompt",
                                      "table start",  "write ack",       "table report"};

// A box that stops sending (silence) or pulls its cable (hang-up) at the step: before the upload
// a refusal with the no-answer or lost-port line; inside it the same lines as the upload's failure.
Expect stoppedAt(Step step, const std::string& line, End beforeAnswer) {
    if (step == Step::PollAnswer) return {beforeAnswer, ""};
    if (step <= Step::AddressEcho) return {End::Refused, line};
    // No reply to the first block: judged as a rejection, unless the port itself is gone.
    if (step == Step::BlockReplies && line == kNoAnswer) return {End::Failed, kFail};
    return {End::Failed, line};
}

// A box that streams junk bytes for ever from the step on: each step judges them as it must.
Expect junkAt(Step step) {
    switch (step) {
    case Step::PollAnswer: return {End::Polling, ""};
    case Step::SoftwareNumber: return {End::Refused, kMisMatch};
    case Step::TargetInfo: return {End::Refused, "  - Invalid OUI !!", "Invalid OUI"};
    case Step::AddressBlock:  // an address mismatch the user lets go by, then junk for the blocks
    case Step::AddressEcho:
    case Step::BlockReplies: return {End::Failed, kFail};
    case Step::DownloadReport: return {End::Failed, "  DownLoad BAD CRC !!"};
    case Step::ChecksumFigures:  // junk for ever and never the 0x1F: bounded all the same
    case Step::RamReport:
    case Step::TableStart: return {End::Failed, kNoAnswer};
    case Step::FlashMarks: return {End::Failed, "  Flash Write Error !!"};
    case Step::FlashReport: return {End::Failed, "  Flash Image BAD CRC !!"};
    case Step::Prompt: return {End::Failed, "  ERROR: Update software version!!!"};
    case Step::WriteAck:
    case Step::TableReport: return {End::Failed, "  CRC ERROR: Update software version!!!"};
    }
    return {};
}

std::vector<Case> faultCases() {
    std::vector<Case> cases;
    for (std::size_t i = 0; i < std::size(kSteps); ++i) {
        const Step step = kSteps[i];
        const std::string at = std::string(" at the ") + kStepNames[i];
        cases.push_back({"silent" + at, [step](auto& s) { s.silentFrom = step; },
                         stoppedAt(step, kNoAnswer, End::Polling)});
        cases.push_back({"cable pulled" + at, [step](auto& s) { s.hangUpFrom = step; },
                         stoppedAt(step, kLost, End::IdleLost)});
        cases.push_back({"junk for ever" + at, [step](auto& s) { s.junkFrom = step; }, junkAt(step)});
    }

    // Each report changed, and shifted one byte either way.
    struct ReportCase {
        Report report;
        const char* name;
        const char* changed;
        std::string line;
    };
    const ReportCase reports[] = {
        {Report::Download, "download", "CRC OK. : Download", "  DownLoad BAD CRC !!"},
        {Report::RamImage, "RAM image", "CRC OK. : RAM Image", "  Ram Image BAD CRC !!"},
        {Report::FlashImage, "flash image", "CRC OK. : Flash image !?", "  Flash Image BAD CRC !!"},
        {Report::Prompt, "version prompt", "Update software version!?!", "  ERROR: Update software version!!!"},
        {Report::VersionTable, "version table", "CRC OK. : Version table !!", "  CRC ERROR: Update software version!!!"},
    };
    for (const ReportCase& r : reports) {
        const auto i = static_cast<std::size_t>(r.report);
        const std::string changed = r.changed;
        cases.push_back({std::string(r.name) + " report changed",
                         [i, changed](auto& s) { s.reportText[i] = changed; }, {End::Failed, r.line}});
        for (int fillers : {1, 3})
            cases.push_back({std::string(r.name) + " report shifted to " + std::to_string(fillers) + " fillers",
                             [i, fillers](auto& s) { s.reportFillers[i] = fillers; }, {End::Failed, r.line}});
    }

    const Expect upgraded{End::Upgraded, ""};
    const std::vector<Case> others = {
        {"no answer byte", [](auto& s) { s.answerByte0 = 0; }, {End::Polling, ""}},
        {"software number of another mode", [](auto& s) { s.softwareNumber = 3; }, {End::Refused, kMisMatch}},
        {"switched on late", [](auto& s) { s.powerOnAtMs = 20'000; }, upgraded},
        {"only two address bytes", [](auto& s) { s.addressBlockBytes = 2; }, {End::Refused, kNoAnswer}},
        {"only four address bytes", [](auto& s) { s.addressBlockBytes = 4; }, upgraded},
        {"first block rejected", [](auto& s) { s.rejectBlock = {{0, 1}}; }, {End::Failed, kFail}},
        {"a block rejected nine times", [](auto& s) { s.rejectBlock = {{5, 9}}; }, upgraded},
        {"a block rejected ten times", [](auto& s) { s.rejectBlock = {{5, 10}}; }, {End::Failed, kFail}},
        {"last block rejected three times", [](auto& s) { s.rejectBlock = {{22, 3}}; }, upgraded},
        {"wrong first sync character", [](auto& s) { s.syncFaultAt = 0; s.syncFaultByte = '2'; }, {End::Failed, kFail}},
        {"missing second sync character", [](auto& s) { s.syncFaultAt = 1; }, {End::Failed, kFail}},
        {"bad first flash mark", [](auto& s) { s.badMark = 0; }, {End::Failed, "  Flash Write Error !!"}},
        {"bad fifth flash mark", [](auto& s) { s.badMark = 4; }, {End::Failed, "  Flash Write Error !!"}},
        {"bad last flash mark", [](auto& s) { s.badMark = 5; }, upgraded},
        {"no 'W'", [](auto& s) { s.writeAck = '?'; }, upgraded},
        {"version prompt cut short, the rest repeated",
         [](auto& s) { s.reportText[static_cast<std::size_t>(Report::Prompt)] = "Update software version!!"; }, upgraded},
        {"many stray bytes before 0x1F and 0x1E",
         [](auto& s) {
             s.strayBeforeRamReport = std::string(3000, '\x1E');
             s.strayBeforeTableStart = std::string(3000, '\x1F');
         },
         upgraded},
        {"nothing but 0x1F from the checksum figures on",
         [](auto& s) {
             s.junkFrom = Step::ChecksumFigures;
             s.junkByte = 0x1F;  // the wanted byte itself: the RAM report that follows is junk
         },
         {End::Failed, "  Ram Image BAD CRC !!"}},
    };
    cases.insert(cases.end(), others.begin(), others.end());
    return cases;
}

class CurrentFaultMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(std::string(current::modeInfo(kMode).includeFile), IncludeLines{}.text());
        image = writeImage("image.bin", kImageLength);
        padded = image;
        padded.resize((image.size() + 1023) / 1024 * 1024, 0);
    }

    WorkingDir dir{"stb-fault-matrix"};
    Bytes image;
    Bytes padded;
};

TEST_F(CurrentFaultMatrix, EveryFaultAtEveryStepEndsCleanly) {
    const std::vector<Case> cases = faultCases();
    const Lines noFailures = {kNoAnswer, kLost, kFail, kMisMatch};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::CurrentBox box;
        c.setup(box.settings());
        sim::VirtualLink link(&box);
        sim::VirtualDesk desk(link);
        current::Downloader downloader(desk, link);
        desk.attach(downloader);

        const SentAtFailure sentAtFailure(desk, c.expect, [&link] { return link.sent().size(); });
        desk.create();
        desk.typeAt(500, config::kModeKeywords[kMode - 1]);
        const bool closed = desk.runUntilClosed(kBoundMs);

        EXPECT_EQ(transfer::ImageFile::openCount(), 0) << "the image file was left open";
        const Lines afterStartUp(desk.log.begin() + std::min<std::size_t>(13, desk.log.size()), desk.log.end());
        switch (c.expect.end) {
        case End::Polling:
        case End::IdleLost: {
            expectStillPolling(closed, desk);
            Lines expected = {"0. Native Software Mode",
                              "  The Download Address is 0x80010000 in the include file(./inc/xxxx.inc)."};
            if (c.expect.end == End::IdleLost) expected.emplace_back(shell::kPortLostIdleLine);
            EXPECT_EQ(afterStartUp, expected);
            EXPECT_TRUE(box.record().startCommand.empty());
            break;
        }
        case End::Refused:
        case End::Failed: {
            ASSERT_NO_FATAL_FAILURE(expectStopped(closed, desk, c.expect, sentAtFailure, link.sent().size()));
            EXPECT_TRUE(desk.dialogsAfterClose.empty());
            EXPECT_FALSE(box.record().finished);
            break;
        }
        case End::Upgraded:
            ASSERT_NO_FATAL_FAILURE(expectUpgraded(closed, desk, "Congraturation! Software Upgrade OK !!!!",
                                                   "Please Turn Off and On the STB set !!!", noFailures));
            EXPECT_TRUE(box.record().finished);
            EXPECT_TRUE(box.record().image == padded) << "the box did not get the image byte for byte";
            break;
        }
        EXPECT_LE(std::count(desk.log.begin(), desk.log.end(), std::string(shell::kPortLostIdleLine)), 1);
    }
    std::printf("[ fault matrix ] %zu cases of the current generation\n", cases.size());
}

}  // namespace
