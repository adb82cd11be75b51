// A port that goes away between attempts and comes back, a port that could not be opened at
// start-up, and a window closed by the user while a handler runs, on the virtual clock with the real
// procedures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "current/downloader.h"
#include "current/modes.h"
#include "current_test_files.h"
#include "keywords.h"
#include "legacy/legacy_downloader.h"
#include "protocol/failure_lines.h"
#include "protocol/shared_steps.h"
#include "record/session_record.h"
#include "window/port_watch.h"
#include "sim/current_box.h"
#include "sim/legacy_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"
#include "transfer/image_file.h"

namespace {

using namespace current_test;

long count(const std::vector<std::string>& log, std::string_view line) {
    return std::count(log.begin(), log.end(), std::string(line));
}

class PortLoss : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(std::string(current::modeInfo(2).includeFile), IncludeLines{}.text());
        writeImage("image.bin", 200 * 1024);
        desk.attach(downloader);
    }
    void TearDown() override { EXPECT_EQ(transfer::ImageFile::openCount(), 0); }

    WorkingDir dir{"stb-port-loss"};
    sim::CurrentBox box;
    sim::VirtualLink link{&box};
    sim::VirtualDesk desk{link};
    current::Downloader downloader{desk, link};
};

TEST_F(PortLoss, WhileIdleItIsSaidOnceAndThePortIsTakenAgainWhenItComesBack) {
    box.settings().powerOnAtMs = 40'000;  // switched on once the adapter is back
    desk.create();
    desk.typeAt(500, config::kModeKeywords[1]);
    desk.runFor(3'000);
    const std::size_t polled = link.sent().size();
    EXPECT_GT(polled, 0u);

    link.hangUp();
    desk.runFor(20'000);
    EXPECT_EQ(count(desk.log, shell::kPortLostIdleLine), 1);
    EXPECT_EQ(link.sent().size(), polled) << "nothing goes out on a lost port";
    EXPECT_TRUE(desk.dialogs.empty());
    EXPECT_FALSE(desk.closed());
    // Tried about once a second, not at every drain.
    EXPECT_LE(link.opens(), 1 + 21);

    link.plugBackIn();
    desk.runFor(2'000);
    EXPECT_EQ(count(desk.log, shell::kPortBackLine), 1);
    EXPECT_GT(link.sent().size(), polled) << "the poll goes on";

    // The box, switched on, is upgraded as usual.
    ASSERT_TRUE(desk.runUntilClosed(120'000));
    EXPECT_EQ(desk.log.back(), "Please Turn Off and On the STB set !!!");
    EXPECT_TRUE(box.record().finished);
    EXPECT_EQ(count(desk.log, shell::kPortLostIdleLine), 1);
}

TEST_F(PortLoss, APortLostBeforeAModeIsChosenIsSaidOnceToo) {
    desk.create();
    link.hangUp();
    desk.runFor(10'000);
    EXPECT_EQ(count(desk.log, shell::kPortLostIdleLine), 1);
    desk.type(config::kModeKeywords[1]);
    desk.runFor(5'000);
    EXPECT_EQ(count(desk.log, shell::kPortLostIdleLine), 1);
    EXPECT_FALSE(desk.closed());
}

TEST_F(PortLoss, LostDuringTheUploadEndsItAtOnceWithoutTheIdleLine) {
    box.settings().hangUpFrom = sim::CurrentBoxStep::DownloadReport;
    desk.create();
    desk.typeAt(500, config::kModeKeywords[1]);
    ASSERT_TRUE(desk.runUntilClosed(60'000));
    EXPECT_EQ(desk.log.back(), shell::kPortLostLine);
    EXPECT_EQ(count(desk.log, shell::kPortLostIdleLine), 0);
    EXPECT_EQ(desk.dialogs.back(), (sim::Dialog{"message", "Software Upgrade Fail !!!"}));
}

// What the window says of the port the simulator refuses at start-up, after the start-up's lines.
std::string startUpReason(shell::OpenFailureKind kind) {
    switch (kind) {
    case shell::OpenFailureKind::NoSuchPort:
        return "  Serial port COM1: no such port (ports here: none); it is tried again once a second.";
    case shell::OpenFailureKind::InUse: return "  Serial port COM1: in use by another program.";
    case shell::OpenFailureKind::AccessRefused: return "  Serial port COM1: access refused.";
    case shell::OpenFailureKind::NotASerialPort: return "  Serial port COM1: not a serial port.";
    case shell::OpenFailureKind::Other: return "  Serial port COM1: cannot be opened (refused by the simulator).";
    }
    return {};
}

// The adapter is plugged in after the program started: the box, the thirteen lines and the reason,
// then the port is tried once a second, taken with one line when it comes, and the box upgraded.
TEST_F(PortLoss, APortMissingAtStartUpIsSaidThenTakenWhenItComes) {
    const std::filesystem::path records = std::filesystem::current_path() / "records";
    auto record = std::make_unique<shell::SessionRecord>(
        records, shell::SessionRecord::Session{"downloader", "3.3", link.portName()}, [this] { return link.nowMs(); });
    desk.setRecord(record.get());
    box.settings().powerOnAtMs = 9'000;
    link.refuseOpens(shell::OpenFailureKind::NoSuchPort);
    desk.create();
    EXPECT_EQ(desk.dialogs, (std::vector<sim::Dialog>{{"message", std::string(shell::kCannotConnectText)}}));
    ASSERT_EQ(desk.log.size(), 13u) << "the start-up's lines first";
    desk.runFor(3'500);
    ASSERT_EQ(desk.log.size(), 14u);
    EXPECT_EQ(desk.log.back(), startUpReason(shell::OpenFailureKind::NoSuchPort));
    EXPECT_TRUE(link.sent().empty());
    EXPECT_GE(link.opens(), 3) << "tried once a second";
    EXPECT_LE(link.opens(), 5);

    link.refuseOpens(std::nullopt);  // plugged in
    desk.runFor(1'500);
    EXPECT_EQ(count(desk.log, shell::kPortBackLine), 1);
    EXPECT_FALSE(link.sent().empty()) << "the poll goes on";
    desk.type(config::kModeKeywords[1]);
    ASSERT_TRUE(desk.runUntilClosed(120'000));
    EXPECT_EQ(desk.log.back(), "Please Turn Off and On the STB set !!!");
    EXPECT_TRUE(box.record().finished);

    // The session's record holds the reason, as the window showed it.
    desk.setRecord(nullptr);
    record.reset();  // written out
    bool recorded = false;
    for (const auto& file : std::filesystem::recursive_directory_iterator(records)) {
        std::ifstream in(file.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        recorded = recorded || text.str().find(startUpReason(shell::OpenFailureKind::NoSuchPort)) != std::string::npos;
    }
    EXPECT_TRUE(recorded);
}

// A port that is there but not ours at start-up is said and never tried again: a second program must
// not take the box from the first when that one ends. Nor one that cannot be a port at all.
TEST_F(PortLoss, APortRefusedAtStartUpIsSaidAndNeverTakenLater) {
    for (const auto kind : {shell::OpenFailureKind::InUse, shell::OpenFailureKind::AccessRefused,
                            shell::OpenFailureKind::NotASerialPort, shell::OpenFailureKind::Other}) {
        SCOPED_TRACE(startUpReason(kind));
        sim::CurrentBox box;
        sim::VirtualLink link{&box};
        sim::VirtualDesk desk{link};
        current::Downloader downloader{desk, link};
        desk.attach(downloader);
        link.refuseOpens(kind);
        desk.create();
        desk.runFor(2'000);
        ASSERT_EQ(desk.log.size(), 14u);
        EXPECT_EQ(desk.log.back(), startUpReason(kind));

        link.refuseOpens(std::nullopt);  // the other program ends
        desk.runFor(10'000);
        EXPECT_EQ(link.opens(), 1);
        EXPECT_FALSE(link.isOpen());
        EXPECT_TRUE(link.sent().empty());
        EXPECT_EQ(desk.log.size(), 14u);
    }
}

// A port that was missing and comes back held by another program is said so, and left alone; one
// refused for a moment as it appears (before the system gives it its group) is taken on the next
// try.
TEST_F(PortLoss, AMissingPortThatComesBackNotOursIsSaidAndLeftAlone) {
    link.refuseOpens(shell::OpenFailureKind::NoSuchPort);
    desk.create();
    desk.runFor(1'500);
    link.refuseOpens(shell::OpenFailureKind::AccessRefused);
    desk.runFor(1'000);
    EXPECT_EQ(desk.log.size(), 14u) << "one refusal says nothing yet";
    link.refuseOpens(std::nullopt);
    desk.runFor(1'000);
    EXPECT_EQ(desk.log.back(), shell::kPortBackLine);

    sim::CurrentBox otherBox;
    sim::VirtualLink other{&otherBox};
    sim::VirtualDesk otherDesk{other};
    current::Downloader otherDownloader{otherDesk, other};
    otherDesk.attach(otherDownloader);
    other.refuseOpens(shell::OpenFailureKind::NoSuchPort);
    otherDesk.create();
    otherDesk.runFor(1'500);
    other.refuseOpens(shell::OpenFailureKind::InUse);
    otherDesk.runFor(1'000);
    EXPECT_EQ(otherDesk.log.back(), startUpReason(shell::OpenFailureKind::InUse));
    const int tries = other.opens();
    other.refuseOpens(std::nullopt);
    otherDesk.runFor(5'000);
    EXPECT_EQ(other.opens(), tries);
    EXPECT_FALSE(other.isOpen());
}

// The user closes the window while the blocks go (the window is serviced after each): the upload
// stops at once on its failure path, shows nothing more, and closes the image file.
TEST(WindowClosedByTheUser, DuringTheUploadStopsItPromptly) {
    struct Case {
        const char* name;
        bool legacy;
    };
    for (const Case c : {Case{"current", false}, Case{"legacy", true}}) {
        SCOPED_TRACE(c.name);
        WorkingDir dir("stb-user-close");
        constexpr int kBlocks = 400;
        sim::CurrentBox currentBox;
        sim::LegacyBox legacyBox;
        currentBox.settings().replyDelayMs = 10;  // about 10 ms a block
        legacyBox.settings().replyDelayMs = 10;
        sim::VirtualLink link(c.legacy ? static_cast<sim::Box*>(&legacyBox) : &currentBox);
        sim::VirtualDesk desk(link);
        current::Downloader downloader(desk, link);
        legacy::LegacyDownloader legacyDownloader(desk, link);
        if (c.legacy) {
            writeFile("install.inc", "001A2B\r\nVLT-2000\r\n01.05\r\n01.05\r\n");
            writeImage("rom.bin", 65'536 + kBlocks * 1024);
            desk.attach(legacyDownloader);
        } else {
            writeFile(std::string(current::modeInfo(2).includeFile), IncludeLines{}.text());
            writeImage("image.bin", kBlocks * 1024);
            desk.attach(downloader);
            desk.typeAt(500, config::kModeKeywords[1]);
        }
        constexpr std::int64_t kCloseAtMs = 2'500;  // the upload starts at about 1 s
        desk.userClosesAt(kCloseAtMs);
        desk.create();
        ASSERT_TRUE(desk.runUntilClosed(60'000));

        EXPECT_TRUE(desk.closedByUser());
        EXPECT_GE(desk.handlerEndedAtMs, kCloseAtMs);
        EXPECT_LT(desk.handlerEndedAtMs - kCloseAtMs, shell::kReadTimeoutMs) << "the handler went on";
        EXPECT_EQ(desk.log.back(), shell::kWindowClosedLine);
        EXPECT_TRUE(desk.dialogs.empty()) << "a box showed after the close";
        const int accepted = c.legacy ? legacyBox.blocksAccepted : currentBox.record().blocksAccepted;
        EXPECT_GT(accepted, 0);
        EXPECT_LT(accepted, kBlocks);
        EXPECT_EQ(transfer::ImageFile::openCount(), 0);
    }
}

}  // namespace
