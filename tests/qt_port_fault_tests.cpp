// The real window and the real port when things go wrong: the user closes the window in the middle
// of an upload, a pseudo-terminal hung up the way a pulled USB adapter is, a port that comes back
// under the same name, and the hint for a port the user may not open.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "record/console_mirror.h"
#include "legacy/legacy_downloader.h"
#include "qt_test_support.h"
#include "protocol/failure_lines.h"
#include "platform/linux/termios/open_reason.h"
#include "platform/linux/termios/termios_serial_link.h"
#include "platform/linux/qt/main_frm.h"
#include "platform/linux/qt/program.h"
#include "sim/legacy_box.h"
#include "sim/virtual_link.h"
#include "transfer/image_file.h"

namespace {

namespace fs = std::filesystem;
using shell::posix::TermiosSerialLink;
using shell::qt::TForm1;

class ScratchDir {
public:
    ScratchDir() : home_(fs::current_path()), dir_(fs::temp_directory_path() / ("stb-qt-fault-" + std::to_string(::getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    ~ScratchDir() {
        fs::current_path(home_);
        fs::remove_all(dir_);
    }
    const fs::path& path() const { return dir_; }

private:
    fs::path home_, dir_;
};

std::string lastLogLine(const TForm1& form) {
    const QStringList lines = form.RxMemo->toPlainText().split('\n');
    return lines.isEmpty() ? std::string() : lines.back().toStdString();
}

// A legacy box that has the user close the window (the close button's event) once it has taken
// two blocks; the window sees it when it is next serviced after a block. The window's events run
// after a block at most every few milliseconds, so from then on each block takes a millisecond of
// real time, as a fast line would.
class ClosingBox : public sim::Box {
public:
    explicit ClosingBox(QWidget& window) : window_(window) {}
    void receive(std::uint8_t b, std::int64_t nowMs) override {
        const int before = inner.blocksAccepted;
        inner.receive(b, nowMs);
        if (inner.blocksAccepted == 2 && !posted_) {
            posted_ = true;
            QCoreApplication::postEvent(&window_, new QCloseEvent);
        }
        if (posted_ && inner.blocksAccepted != before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        take();
    }
    void advance(std::int64_t nowMs) override {
        inner.advance(nowMs);
        take();
    }
    std::optional<std::int64_t> nextWakeMs() const override { return inner.nextWakeMs(); }
    sim::LegacyBox inner;

private:
    void take() {
        for (const sim::TimedByte& t : inner.outbox()) sendAt(t.atMs, t.byte);
        inner.outbox().clear();
    }
    QWidget& window_;
    bool posted_ = false;
};

TEST(QtPortFaults, TheUserClosingTheWindowDuringTheUploadStopsItAndShowsNothingMore) {
    ScratchDir dir;
    constexpr int kBlocks = 300;
    std::ofstream("install.inc", std::ios::binary) << "001A2B\r\nVLT-2000\r\n01.05\r\n01.05\r\n";
    std::ofstream("rom.bin", std::ios::binary) << std::string(65'536 + kBlocks * 1024, '\x5A');

    auto link = std::make_unique<sim::VirtualLink>();
    sim::VirtualLink& line = *link;
    TForm1 form(shell::qt::Generation::Legacy, "legacy", std::move(link));
    ClosingBox closing(form);
    sim::LegacyBox& box = closing.inner;
    line.setBox(&closing);
    legacy::LegacyDownloader downloader(form, form.link());
    form.attach(downloader);
    qt_test::BoxAnswerer answerer;
    QTimer guard;  // only against a hang
    QObject::connect(&guard, &QTimer::timeout, [&] { form.close(); });
    guard.start(20'000);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    form.create();
    if (!form.closed()) shell::qt::showAndRun(form);
    EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));  // the mirror writes on its own thread
    const std::string record = testing::internal::GetCapturedStdout();
    const std::string boxes = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(form.closedByUser());
    EXPECT_TRUE(form.link().abandoned());
    EXPECT_EQ(lastLogLine(form), shell::kWindowClosedLine);
    EXPECT_NE(record.find(std::string(shell::kWindowClosedLine)), std::string::npos);
    EXPECT_TRUE(answerer.shown.empty()) << "a box showed after the close";
    EXPECT_EQ(boxes.find("message:"), std::string::npos) << boxes;
    EXPECT_GT(box.blocksAccepted, 0);
    EXPECT_LT(box.blocksAccepted, kBlocks);
    EXPECT_EQ(transfer::ImageFile::openCount(), 0);
}

// A USB adapter that is pulled out hangs its tty up: reads then return nothing at once, writes fail
// with EIO, poll() says POLLHUP. TIOCVHANGUP does the same to a pseudo-terminal (it needs root).
TEST(QtPortFaults, ATtyHungUpLikeAPulledAdapterIsLost) {
    for (const bool whileReading : {true, false}) {
        SCOPED_TRACE(whileReading ? "noticed by a read" : "noticed by the idle drain");
        qt_test::PtyBox box;
        const int other = ::open(box.device().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(other, 0);
        TermiosSerialLink link(box.device());
        ASSERT_TRUE(link.open());
        if (::ioctl(other, TIOCVHANGUP) != 0) {
            ::close(other);
            GTEST_SKIP() << "TIOCVHANGUP needs root";
        }
        if (whileReading) {
            std::uint8_t b = 4;
            EXPECT_FALSE(link.readByte(b));
            EXPECT_EQ(b, 4);
        } else {
            link.drainIdle();
        }
        EXPECT_TRUE(link.lost());
        EXPECT_FALSE(link.abandoned());
        EXPECT_FALSE(link.sendByte(1));
        ::close(other);
    }
}

// The adapter comes back under the same name (a udev link such as /dev/serial/by-id/...): the lost
// link opens it again and works.
TEST(QtPortFaults, ALostPortIsTakenAgainWhenItsDeviceIsBack) {
    const std::string alias = "/tmp/stb-test-adapter-" + std::to_string(::getpid());
    ::unlink(alias.c_str());
    auto first = std::make_unique<qt_test::PtyBox>();
    ASSERT_EQ(::symlink(first->device().c_str(), alias.c_str()), 0);
    TermiosSerialLink link(alias);
    ASSERT_TRUE(link.open());
    first->pty.hangUp();
    link.drainIdle();
    ASSERT_TRUE(link.lost());

    ::unlink(alias.c_str());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(link.open()) << "no device yet";
    EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));  // the mirror writes on its own thread
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a retry says nothing";
    EXPECT_EQ(link.openFailure()->kind, shell::OpenFailureKind::NoSuchPort);
    EXPECT_TRUE(link.lost());

    qt_test::PtyBox second;
    ASSERT_EQ(::symlink(second.device().c_str(), alias.c_str()), 0);
    ASSERT_TRUE(link.open());
    EXPECT_FALSE(link.lost());
    EXPECT_TRUE(link.sendText("back"));
    std::uint8_t b = 0;
    link.readByte(b);  // pushes the bytes out
    EXPECT_EQ(second.receive(4), "back");
    second.sends("k");
    EXPECT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 'k');
    ::unlink(alias.c_str());
}

// A device the user may not open: the reason names the group that owns it, when that group may read
// and write it and is not root's; never root's group.
TEST(QtPortFaults, APortThatMayNotBeOpenedNamesTheGroupThatOwnsIt) {
    ScratchDir dir;
    const fs::path device = dir.path() / "ttyUSB9";
    std::ofstream(device.string()) << "";
    ASSERT_EQ(::chmod(device.c_str(), 0660), 0);
    struct stat st {};
    ASSERT_EQ(::stat(device.c_str(), &st), 0);
    const group* owner = ::getgrgid(st.st_gid);
    ASSERT_NE(owner, nullptr);
    const std::optional<shell::OpenFailure> refused =
        shell::posix::openFailureFor("/dev/ttyUSB9", device.string(), EACCES);
    ASSERT_TRUE(refused);
    const std::string& hint = refused->text;
    EXPECT_EQ(refused->kind, shell::OpenFailureKind::AccessRefused);
    EXPECT_TRUE(hint.starts_with("Serial port /dev/ttyUSB9: access refused; ")) << hint;
    if (st.st_gid != 0) {
        EXPECT_NE(hint.find("group '" + std::string(owner->gr_name) + "'"), std::string::npos) << hint;
        EXPECT_NE(hint.find("adduser $USER " + std::string(owner->gr_name)), std::string::npos) << hint;
    } else {
        EXPECT_EQ(hint.find("adduser"), std::string::npos) << hint;
    }
}

}  // namespace
