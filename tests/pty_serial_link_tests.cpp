// The real serial link over a pseudo-terminal: the waiting rules, the flushes, the batching of sent
// bytes, the line's settings, exclusive use of the port, the reasons an open fails, a line that
// hangs up, and what it says of low-latency mode and an adapter's latency timer.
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

#include "pty_box.h"
#include "platform/linux/termios/termios_serial_link.h"

namespace {

using shell::posix::TermiosSerialLink;

class PtyLink : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(link.open()); }

    pty_test::PtyBox box;
    TermiosSerialLink link{box.device()};
};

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

TEST_F(PtyLink, ATimeOutLeavesTheDestinationAsItWas) {
    std::uint8_t b = 0x55;
    EXPECT_FALSE(link.readByte(b));
    EXPECT_EQ(b, 0x55);
}

TEST_F(PtyLink, BytesAlreadyTakenFromThePortComeAtOnce) {
    // Both bytes reach the link's own buffer with the first read; the second read must find the
    // second byte there instead of waiting for new data.
    box.sends("ab");
    std::uint8_t b = 0;
    ASSERT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 'a');
    ASSERT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 'b');
    EXPECT_FALSE(link.readByte(b));
    EXPECT_EQ(b, 'b');
}

// A read takes what the port holds into the link; bytes that come later wait in the port and are
// handed out after those the link holds, in the order they came.
TEST_F(PtyLink, BytesHeldByTheLinkComeBeforeNewerOnes) {
    box.sends("ab");
    std::uint8_t b = 0;
    ASSERT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 'a');  // 'b' waits in the link
    box.sends("c");
    box.sends("d");
    std::string got;
    while (link.readByte(b)) got += static_cast<char>(b);
    EXPECT_EQ(got, "bcd");
}

TEST_F(PtyLink, FlushInputDropsOnlyWhatCameBefore) {
    box.sends("xx");
    std::uint8_t b = 0;
    ASSERT_TRUE(link.readByte(b));  // one taken, one left in the link's buffer
    box.sends("x");                 // and one still in the port
    link.flushInput();
    box.sends("y");
    ASSERT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 'y');
}

TEST_F(PtyLink, TheIdleDrainDiscardsWaitingBytes) {
    box.sends("zz");
    link.drainIdle();
    std::uint8_t b = 0;
    EXPECT_FALSE(link.readByte(b));
    box.sends("k");
    EXPECT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 'k');
}

TEST_F(PtyLink, SentBytesWaitUntilPushedThenGoOutInOrderWithNothingAdded) {
    struct Case {
        const char* pushedBy;
        std::function<void(TermiosSerialLink&)> push;
    };
    const Case cases[] = {
        {"a read", [](TermiosSerialLink& l) { std::uint8_t b; l.readByte(b); }},
        {"flushInput", [](TermiosSerialLink& l) { l.flushInput(); }},
        {"pushOutput", [](TermiosSerialLink& l) { l.pushOutput(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushedBy);
        EXPECT_TRUE(link.sendText(""));
        EXPECT_TRUE(link.sendByte(0x1F));
        EXPECT_TRUE(link.sendText("PC___"));
        EXPECT_TRUE(link.sendByte(0x00));
        EXPECT_EQ(box.receiveRest(20), "") << "sent before it was pushed";
        c.push(link);
        EXPECT_EQ(box.receive(7), std::string("\x1FPC___\0", 7));
        EXPECT_EQ(box.receiveRest(), "");
    }
}

TEST_F(PtyLink, AFullBatchGoesOutWithoutARead) {
    std::string block;
    for (std::size_t i = 0; i < TermiosSerialLink::kOutputBatch; ++i) block += static_cast<char>(i % 251);
    for (char c : block) ASSERT_TRUE(link.sendByte(static_cast<std::uint8_t>(c)));
    EXPECT_EQ(box.receive(block.size()), block);
}

// Blocks handed over whole, larger than a batch and after single bytes: every byte once, in order.
TEST_F(PtyLink, WholeBlocksGoOutInOrderAcrossBatches) {
    std::vector<std::uint8_t> big(2 * TermiosSerialLink::kOutputBatch + 700);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31 + 5);
    ASSERT_TRUE(link.sendByte(0x1F));
    ASSERT_TRUE(link.sendBytes(big));
    ASSERT_TRUE(link.sendBytes({}));
    ASSERT_TRUE(link.sendByte(0x2A));
    std::uint8_t b;
    link.readByte(b);
    const std::string expected = "\x1F" + std::string(big.begin(), big.end()) + "\x2A";
    EXPECT_EQ(box.receive(expected.size()), expected);
    EXPECT_EQ(box.receiveRest(), "");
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

// One device is held by one link: a second open fails under any of its names, and also where
// another program holds the device's lock; once it is let go, any name opens it.
TEST(PtySerialLink, ASecondOpenOfAHeldPortFailsUntilItIsFreed) {
    pty_test::PtyBox box;
    Alias alias(box.device());
    ASSERT_TRUE(alias.created());
    const std::string inUse = "port: cannot open " + canonical(box.device()) + ": it is in use by another program.\n";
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
            EXPECT_EQ(testing::internal::GetCapturedStderr(), inUse);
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
        testing::internal::CaptureStderr();
        EXPECT_FALSE(link.open());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), inUse);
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

// What standard error says when a port cannot be opened. (Permission denied needs a user other
// than root: its hint has a test of its own.)
TEST(PtySerialLink, AnOpenThatFailsSaysWhyOnStandardError) {
    const std::string notATerminal = "/tmp/stb-test-not-a-tty-" + std::to_string(::getpid());
    if (std::FILE* f = std::fopen(notATerminal.c_str(), "w")) std::fclose(f);
    struct Case {
        std::string device;
        std::string said;
    };
    const Case cases[] = {
        {"/dev/no-such-port",
         "port: cannot open /dev/no-such-port: no such device (DOWNLOADER_COM1 names another one).\n"},
        {notATerminal, "port: cannot open " + canonical(notATerminal) + ": Inappropriate ioctl for device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        TermiosSerialLink link(c.device);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(link.open());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_FALSE(link.isOpen());
    }
    ::unlink(notATerminal.c_str());
}

TEST(PtySerialLink, AClosedLinkFailsAtOnce) {
    TermiosSerialLink link("/dev/no-such-port");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(link.open());
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(link.isOpen());
    std::uint8_t b = 7;
    EXPECT_FALSE(link.sendByte(1));
    EXPECT_FALSE(link.sendText("x"));
    EXPECT_FALSE(link.sendText(""));
    EXPECT_FALSE(link.readByte(b));
    EXPECT_EQ(b, 7);
    link.flushInput();
    link.drainIdle();
    link.pushOutput();
}

// The other side goes away: whoever meets it first (a read, the idle drain, a send on its way out)
// finds the link lost, and everything fails at once from then on.
TEST(PtySerialLink, AHungUpLineIsLostAndFailsAtOnce) {
    struct Case {
        const char* noticedBy;
        std::function<void(TermiosSerialLink&)> notice;
    };
    const Case cases[] = {
        {"a read", [](TermiosSerialLink& l) { std::uint8_t b = 9; EXPECT_FALSE(l.readByte(b)); EXPECT_EQ(b, 9); }},
        {"the idle drain", [](TermiosSerialLink& l) { l.drainIdle(); }},
        {"a send", [](TermiosSerialLink& l) {
             std::vector<std::uint8_t> block(TermiosSerialLink::kOutputBatch, 0x5A);
             EXPECT_FALSE(l.sendBytes(block));
         }},
        {"pushOutput", [](TermiosSerialLink& l) { l.sendByte(1); l.pushOutput(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noticedBy);
        pty_test::PtyBox box;
        TermiosSerialLink link(box.device());
        ASSERT_TRUE(link.open());
        box.pty.hangUp();
        c.notice(link);
        EXPECT_TRUE(link.lost());
        EXPECT_FALSE(link.abandoned());
        std::uint8_t b = 9;
        EXPECT_FALSE(link.sendByte(1));
        EXPECT_FALSE(link.readByte(b));
        EXPECT_EQ(b, 9);
    }
}

// The window closed while a read waits: the read ends at once, the link is lost and stays shut.
TEST(PtySerialLink, AnAbandonedLinkEndsTheReadUnderWayAndDoesNotOpenAgain) {
    pty_test::PtyBox box;
    TermiosSerialLink link(box.device());
    ASSERT_TRUE(link.open());
    link.setReadWaitHook([&link] { link.abandon(); });
    std::uint8_t b = 3;
    EXPECT_FALSE(link.readByte(b));
    EXPECT_EQ(b, 3);
    EXPECT_TRUE(link.abandoned());
    EXPECT_TRUE(link.lost());
    EXPECT_FALSE(link.open());
    EXPECT_FALSE(link.sendByte(1));
}

TEST(PtySerialLink, Com1IsTtyS0UnlessNamed) {
    const char* before = std::getenv("DOWNLOADER_COM1");
    const std::string saved = before != nullptr ? before : "";
    ::unsetenv("DOWNLOADER_COM1");
    EXPECT_EQ(TermiosSerialLink::com1Device(), "/dev/ttyS0");
    ::setenv("DOWNLOADER_COM1", "/dev/ttyUSB0", 1);
    EXPECT_EQ(TermiosSerialLink::com1Device(), "/dev/ttyUSB0");
    if (before != nullptr) ::setenv("DOWNLOADER_COM1", saved.c_str(), 1);
    else ::unsetenv("DOWNLOADER_COM1");
}

TEST(PtySerialLink, ASendThatCannotGetRidOfItsBytesFails) {
    // Nobody reads the line: the system's queues fill up, and a send then gives up, byte by byte or
    // a block at a time; the port is still there.
    for (const bool blocks : {false, true}) {
        SCOPED_TRACE(blocks ? "sendBytes" : "sendByte");
        pty_test::PtyBox box;
        TermiosSerialLink link(box.device());
        ASSERT_TRUE(link.open());
        const std::vector<std::uint8_t> block(1029, 0x5A);
        bool failed = false;
        for (int i = 0; i < 4 * 1024 * 1024 && !failed; i += blocks ? 1029 : 1)
            failed = blocks ? !link.sendBytes(block) : !link.sendByte(static_cast<std::uint8_t>(i));
        EXPECT_TRUE(failed);
        EXPECT_FALSE(link.lost());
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
