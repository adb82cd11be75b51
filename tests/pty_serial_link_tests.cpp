// The real serial link over a pseudo-terminal: the link contract (link_contract.h) with the box on
// the pty's master side, and what is the termios device's own: the line's settings, exclusive use
// of the device under any of its names, the reasons an open fails and the advice for a refused
// device, a port missing at start-up and one held by another program as the window watches them,
// and what it says of low-latency mode and an adapter's latency timer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/open_failure.h"
#include "link_contract.h"
#include "platform/linux/termios/low_latency.h"
#include "platform/linux/termios/open_reason.h"
#include "platform/linux/termios/termios_serial_link.h"
#include "protocol/shared_steps.h"
#include "pty_box.h"
#include "window/port_watch.h"

namespace {

using shell::posix::TermiosSerialLink;

// A symlink to a device, removed with the test.
class Alias {
public:
    explicit Alias(const std::string& target, const char* name = "com1")
        : path_("/tmp/stb-test-" + std::string(name) + "-" + std::to_string(::getpid())) {
        ::unlink(path_.c_str());
        created_ = ::symlink(target.c_str(), path_.c_str()) == 0;
    }
    ~Alias() { ::unlink(path_.c_str()); }
    bool created() const { return created_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool created_ = false;
};

std::string canonical(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    const std::string text = real != nullptr ? real : path;
    std::free(real);
    return text;
}

// Whatever the device was set to before, the link makes it 115200 8N1, raw, without flow control.
TEST(PtySerialLink, OpenSetsTheLineUpWhateverItWasBefore) {
    pty_test::PtyBox box;
    termios before{};
    ASSERT_EQ(::tcgetattr(box.pty.slave(), &before), 0);
    before.c_iflag |= IXON | IXOFF | ICRNL;
    before.c_oflag |= OPOST | ONLCR;
    before.c_lflag |= ICANON | ECHO | ISIG;
    before.c_cflag = (before.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CSTOPB | CRTSCTS;
    ::cfsetispeed(&before, B9600);
    ::cfsetospeed(&before, B9600);
    ASSERT_EQ(::tcsetattr(box.pty.slave(), TCSANOW, &before), 0);

    TermiosSerialLink link(box.device());
    ASSERT_TRUE(link.open());
    termios t{};
    ASSERT_EQ(::tcgetattr(box.pty.slave(), &t), 0);
    EXPECT_EQ(::cfgetispeed(&t), B115200);
    EXPECT_EQ(::cfgetospeed(&t), B115200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);

    // Raw both ways: a carriage return and a line feed go through as they are.
    ASSERT_TRUE(link.sendText("\r\n\x03"));
    link.pushOutput();
    EXPECT_EQ(box.receive(3), "\r\n\x03");
    box.sends("\r\x11");
    std::uint8_t b = 0;
    ASSERT_TRUE(link.readByte(b));
    EXPECT_EQ(b, '\r');
    ASSERT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 0x11);
}

// The box at the pty's master side, the link on a name of its own (a symlink) that a fresh pty
// takes when the line comes back.
struct PtyPeer {
    static constexpr bool kEchoes = false;

    PtyPeer() { aim(); }
    ~PtyPeer() { ::unlink(name_.c_str()); }

    shell::PortLink& link() { return link_; }
    void boxSends(std::string_view bytes) { box_->sends(std::string(bytes)); }
    std::string boxGot(std::size_t n) { return box_->receive(n); }
    bool boxGotNothing() { return box_->receiveRest(50).empty(); }
    void hangUp() { box_->pty.hangUp(); }
    void comeBack() {
        box_ = std::make_unique<pty_test::PtyBox>();
        aim();
    }
    void boxStopsTaking() {}  // the box reads only when asked
    void boxTakesAgain() { box_->receiveRest(50); }
    static constexpr const char* kCom1 = TermiosSerialLink::kCom1;
    std::string portName() const { return name_; }
    std::unique_ptr<shell::PortLink> linkWithNoPortNamed() { return std::make_unique<TermiosSerialLink>(); }
    std::unique_ptr<shell::PortLink> secondLink() { return std::make_unique<TermiosSerialLink>(box_->device()); }
    std::unique_ptr<shell::PortLink> missingLink() { return std::make_unique<TermiosSerialLink>(name_ + "-missing"); }
    bool eventually(const std::function<bool()>& cond) {
        for (int i = 0; i < 300; ++i) {
            if (cond()) return true;
            ::usleep(10'000);
        }
        return cond();
    }

private:
    void aim() {
        ::unlink(name_.c_str());
        EXPECT_EQ(::symlink(box_->device().c_str(), name_.c_str()), 0);
    }

    std::string name_ = "/tmp/stb-test-contract-" + std::to_string(::getpid());
    std::unique_ptr<pty_test::PtyBox> box_ = std::make_unique<pty_test::PtyBox>();
    TermiosSerialLink link_{name_};
};

INSTANTIATE_TYPED_TEST_SUITE_P(Pty, LinkContract, PtyPeer);

// One device is held by one link: a second open fails under any of its names, and also where
// another program holds the device's lock; once it is let go, any name opens it.
TEST(PtySerialLink, ASecondOpenOfAHeldPortFailsUntilItIsFreed) {
    pty_test::PtyBox box;
    Alias alias(box.device());
    ASSERT_TRUE(alias.created());
    const auto inUse = [](const std::string& name) { return shell::portInUse(name); };
    {
        TermiosSerialLink first(box.device());
        ASSERT_TRUE(first.open());
        // The terminal itself refuses further opens (but root's, which the lock stops).
        int exclusive = 0;
        ASSERT_EQ(::ioctl(box.pty.slave(), TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
        for (const std::string& name : {box.device(), alias.path()}) {
            SCOPED_TRACE(name);
            TermiosSerialLink again(name);
            testing::internal::CaptureStderr();
            EXPECT_FALSE(again.open());
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the backend says nothing itself";
            EXPECT_EQ(again.openFailure(), inUse(name));
            EXPECT_FALSE(again.isOpen());
        }
        std::uint8_t b = 0;
        EXPECT_TRUE(first.sendText("still mine"));
        first.readByte(b);
        EXPECT_EQ(box.receive(10), "still mine");
    }
    {
        // Another program that locks the device the same way.
        const int other = ::open(box.device().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        TermiosSerialLink link(alias.path());
        EXPECT_FALSE(link.open());
        EXPECT_EQ(link.openFailure(), inUse(alias.path()));
        ::close(other);
    }
    int exclusive = 1;
    ASSERT_EQ(::ioctl(box.pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "let go, the terminal takes opens again";
    TermiosSerialLink later(alias.path());
    EXPECT_TRUE(later.open());
    later.close();
    TermiosSerialLink again(box.device());
    EXPECT_TRUE(again.open());
}

// Why a port cannot be opened, as a value for the window, named as the operator named it. (Access
// refused needs a user other than root: its advice has a table of its own.)
TEST(PtySerialLink, AnOpenThatFailsSaysWhyAsAValue) {
    namespace fs = std::filesystem;
    const fs::path scratch = fs::temp_directory_path() / ("stb-test-not-a-port-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const std::string file = (scratch / "file").string();
    std::ofstream(file) << "x";
    struct Case {
        std::string port;
        shell::OpenFailureKind kind;
        std::string text;  // the whole text, or its start when it ends in "..."
    };
    const Case cases[] = {
        {"/dev/no-such-port", shell::OpenFailureKind::NoSuchPort,
         "Serial port /dev/no-such-port: no such port (ports here: ..."},
        {file, shell::OpenFailureKind::NotASerialPort, "Serial port " + file + ": not a serial port (a regular file)."},
        {scratch.string(), shell::OpenFailureKind::NotASerialPort,
         "Serial port " + scratch.string() + ": not a serial port (a folder)."},
        {"/dev/null", shell::OpenFailureKind::NotASerialPort, "Serial port /dev/null: not a serial port (not a terminal)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        TermiosSerialLink link(c.port);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(link.open());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the backend says nothing itself";
        EXPECT_FALSE(link.isOpen());
        const auto failure = link.openFailure();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, c.kind);
        if (c.text.ends_with("..."))
            EXPECT_TRUE(failure->text.starts_with(c.text.substr(0, c.text.size() - 3))) << failure->text;
        else
            EXPECT_EQ(failure->text, c.text);
    }
    fs::remove_all(scratch);
}

// A device this user may not open: join its group only where that group may read and write it, and
// never root's; else who may open it.
TEST(PtySerialLink, ARefusedDeviceGetsAdviceThatIsRight) {
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;
        gid_t group;
        const char* advice;
    };
    const Case cases[] = {
        {"dialout 660", 0660, 0, 20, "join the group 'dialout' that may use it (sudo adduser $USER dialout), then log in again"},
        {"root 600", 0600, 0, 0, "only root may open it; ask the administrator for a group that may use it"},
        {"root's group 660", 0660, 0, 0, "only root may open it; ask the administrator for a group that may use it"},
        {"tty 620 (the group may only write)", 0620, 0, 5,
         "only root may open it; ask the administrator for a group that may use it"},
        {"a user's own 600", 0600, 1000, 1000, "only the user 'ann' may open it"},
        {"everyone 666", 0666, 0, 0, "the system refused it although the device's mode lets everyone use it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string owner = c.owner == 0 ? "root" : "ann";
        const std::string group = c.group == 0 ? "root" : c.group == 5 ? "tty" : c.group == 20 ? "dialout" : "ann";
        const std::string advice =
            shell::posix::refusedAdvice({static_cast<mode_t>(S_IFCHR | c.mode), c.owner, c.group, owner, group});
        EXPECT_EQ(advice, c.advice);
        EXPECT_EQ(advice.find("adduser $USER root"), std::string::npos);
    }
}

// What the window shows of the start-up's port, and a records-free window to show it.
class StartUpWindow : public shell::Window {
public:
    void appendLog(std::string_view line) override { log.emplace_back(line); }
    void setByteCounts(std::string_view) override {}
    void setDownloadProgress(int) override {}
    void setFlashProgress(int) override {}
    void setAnimationPlaying(bool) override {}
    void showMessage(std::string_view text) override { boxes.emplace_back(text); }
    bool askYesNo(std::string_view text) override {
        boxes.emplace_back(text);
        return false;
    }
    void showInformation(std::string_view text) override { boxes.emplace_back(text); }
    void showError(std::string_view text) override { boxes.emplace_back(text); }
    void close() override {}
    void serviceEvents() override {}
    void setTimer1Interval(int) override {}
    int timer1Interval() const override { return 0; }

    std::vector<std::string> log;
    std::vector<std::string> boxes;
};

// Time for the window's retries, moved on by the test.
class TestClock : public shell::LinkClock {
public:
    std::int64_t nowMs() const override { return now; }
    void sleepMs(int ms) override { now += ms; }
    std::int64_t now = 0;
};

// The start-up's port on a pseudo-terminal, watched as the window does, on a test clock: a name that
// names nothing yet is said and tried once a second, and taken when the device appears; a device
// another program holds is said, and never taken, not even once that program has let it go.
TEST(PtySerialLink, TheStartUpsPortIsSaidAndOnlyAMissingOneIsTriedAgain) {
    pty_test::PtyBox box;
    const std::string name = "/tmp/stb-test-later-" + std::to_string(::getpid());
    ::unlink(name.c_str());
    struct Case {
        const char* what;
        bool missing;  // else held by another program
    };
    for (const Case c : {Case{"missing, then there", true}, Case{"held, then let go", false}}) {
        SCOPED_TRACE(c.what);
        int other = -1;
        if (!c.missing) {
            ASSERT_EQ(::symlink(box.device().c_str(), name.c_str()), 0);
            other = ::open(box.device().c_str(), O_RDWR | O_NOCTTY);
            ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        }
        TestClock clock;
        TermiosSerialLink link(shell::lineSettingsFor(name), clock);
        StartUpWindow window;
        shell::PortWatch watch;
        shell::connectLink(link, window);
        EXPECT_EQ(window.boxes, std::vector<std::string>{std::string(shell::kCannotConnectText)});
        window.log.push_back("(the start-up's lines)");
        watch.onIdle(link, window, false);
        ASSERT_EQ(window.log.size(), 2u);
        EXPECT_TRUE(window.log[1].starts_with(c.missing ? "  Serial port " + name + ": no such port (ports here: "
                                                        : "  Serial port " + name + ": in use by another program."))
            << window.log[1];
        EXPECT_EQ(watch.retrying(), c.missing);

        if (c.missing) ASSERT_EQ(::symlink(box.device().c_str(), name.c_str()), 0);
        else ::close(other);
        for (int second = 0; second < 5; ++second) {
            clock.now += shell::kIdleDrainMs;
            watch.onIdle(link, window, false);
            clock.now += shell::kPortRetryMs;
            watch.onIdle(link, window, false);
        }
        EXPECT_EQ(link.isOpen(), c.missing);
        if (c.missing) {
            EXPECT_EQ(window.log.back(), shell::kPortBackLine);
            EXPECT_TRUE(link.sendText("poll"));
            link.pushOutput();
            EXPECT_EQ(box.receive(4), "poll");
        } else {
            EXPECT_EQ(window.log.size(), 2u) << "said once, and never taken";
            EXPECT_EQ(box.receiveRest(20), "");
        }
        link.close();
        ::unlink(name.c_str());
    }
}

// A pseudo-terminal has no serial driver behind it: the link says so once, plainly, and works all
// the same; opening it again (after a close, or a lost port taken again) says nothing more.
TEST(PtySerialLink, LowLatencyModeIsAskedForAndTheOutcomeSaidOnce) {
    pty_test::PtyBox box;
    TermiosSerialLink link(box.device());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(link.open());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "port: " + canonical(box.device()) + ": low-latency mode not available (not a serial driver)\n");

    link.close();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(link.open());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said once";
    ASSERT_TRUE(link.sendText("ok"));
    link.pushOutput();
    EXPECT_EQ(box.receive(2), "ok");
    box.sends("ok.");
    std::uint8_t b = 0;
    ASSERT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 'o');
}

// Where an adapter's driver shows its latency timer, in a made-up sysfs tree: by the tty class, else
// by the usb-serial bus; a file that holds no number counts as none.
TEST(PtySerialLink, TheAdapterLatencyTimerIsReadWhereTheDriverShowsIt) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("stb-test-sysfs-" + std::to_string(::getpid()));
    const fs::path byClass = root / "class/tty/ttyUSB0/device/latency_timer";
    const fs::path byBus = root / "bus/usb-serial/devices/ttyUSB0/latency_timer";
    EXPECT_EQ(shell::posix::latencyTimerPaths(root, "ttyUSB0"), (std::vector<fs::path>{byClass, byBus}));
    struct Case {
        const char* what;
        const char* inClass;  // nullptr: no such file
        const char* onBus;
        std::optional<int> ms;
    };
    const Case cases[] = {
        {"by the tty class", "16\n", nullptr, 16},
        {"by the usb-serial bus only", nullptr, "1\n", 1},
        {"the tty class first", "2\n", "16\n", 2},
        {"no such driver (a serial port of the machine, a pseudo-terminal)", nullptr, nullptr, std::nullopt},
        {"not a number: the next place", "fast\n", "16\n", 16},
        {"not a number anywhere", "", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        for (const auto& [path, text] : {std::pair{byClass, c.inClass}, std::pair{byBus, c.onBus}}) {
            if (text == nullptr) continue;
            fs::create_directories(path.parent_path());
            std::ofstream(path) << text;
        }
        EXPECT_EQ(shell::posix::adapterLatencyTimerMs(root, "/dev/ttyUSB0"), c.ms);
        EXPECT_EQ(shell::posix::adapterLatencyTimerMs(root, "/dev/ttyUSB1"), std::nullopt) << "another adapter's";
    }
    fs::remove_all(root);
}

}  // namespace
