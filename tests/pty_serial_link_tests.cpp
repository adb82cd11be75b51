// The real serial link over a pseudo-terminal: the waiting rules, the flushes, the batching of sent
// bytes, exclusive use of the port, and a line that hangs up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "qt_test_support.h"
#include "shell/qt/qt_serial_link.h"

namespace {

using shell::qt::QtSerialLink;

class PtyLink : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(link.open()); }

    qt_test::PtyBox box;
    QtSerialLink link{box.device()};
};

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

// A read takes what the port holds into the link; the event loop, when it runs between reads, takes
// newer bytes into Qt's own buffer. Reads hand them out in the order they came.
TEST_F(PtyLink, BytesTakenByReadsAndByTheEventLoopComeInTheOrderTheyCame) {
    box.sends("ab");
    std::uint8_t b = 0;
    ASSERT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 'a');  // 'b' waits in the link
    box.sends("c");
    for (int i = 0; i < 20 && box.waitingAtPort() > 0; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(box.waitingAtPort(), 0) << "the event loop was to take 'c'";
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

TEST_F(PtyLink, SentBytesGoOutInOrderWithNothingAdded) {
    struct Case {
        const char* pushedBy;
        std::function<void(QtSerialLink&)> push;
    };
    const Case cases[] = {
        {"a read", [](QtSerialLink& l) { std::uint8_t b; l.readByte(b); }},
        {"flushInput", [](QtSerialLink& l) { l.flushInput(); }},
        {"the event loop", [](QtSerialLink&) { QCoreApplication::processEvents(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushedBy);
        EXPECT_TRUE(link.sendText(""));
        EXPECT_TRUE(link.sendByte(0x1F));
        EXPECT_TRUE(link.sendText("PC___"));
        EXPECT_TRUE(link.sendByte(0x00));
        c.push(link);
        EXPECT_EQ(box.receive(7), std::string("\x1FPC___\0", 7));
        EXPECT_EQ(box.receiveRest(), "");
    }
}

TEST_F(PtyLink, AFullBatchGoesOutWithoutARead) {
    std::string block;
    for (std::size_t i = 0; i < QtSerialLink::kOutputBatch; ++i) block += static_cast<char>(i % 251);
    for (char c : block) ASSERT_TRUE(link.sendByte(static_cast<std::uint8_t>(c)));
    EXPECT_EQ(box.receive(block.size()), block);
}

// Blocks handed over whole, larger than a batch and after single bytes: every byte once, in order.
TEST_F(PtyLink, WholeBlocksGoOutInOrderAcrossBatches) {
    std::vector<std::uint8_t> big(2 * QtSerialLink::kOutputBatch + 700);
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

TEST(PtySerialLink, ASecondOpenOfAHeldPortFailsUntilItIsFreed) {
    qt_test::PtyBox box;
    const std::string alias = "/tmp/stb-test-com1-" + std::to_string(::getpid());
    ::unlink(alias.c_str());
    ASSERT_EQ(::symlink(box.device().c_str(), alias.c_str()), 0);
    {
        QtSerialLink first(box.device());
        ASSERT_TRUE(first.open());
        QtSerialLink again(box.device());
        EXPECT_FALSE(again.open());
        QtSerialLink byAlias(alias);  // the same device under another name
        EXPECT_FALSE(byAlias.open());
    }
    QtSerialLink later(alias);
    EXPECT_TRUE(later.open());
    ::unlink(alias.c_str());
}

TEST(PtySerialLink, AClosedLinkFailsAtOnce) {
    QtSerialLink link("/dev/no-such-port");
    EXPECT_FALSE(link.open());
    EXPECT_FALSE(link.isOpen());
    std::uint8_t b = 7;
    EXPECT_FALSE(link.sendByte(1));
    EXPECT_FALSE(link.sendText("x"));
    EXPECT_FALSE(link.sendText(""));
    EXPECT_FALSE(link.readByte(b));
    EXPECT_EQ(b, 7);
    link.flushInput();
    link.drainIdle();
}

TEST(PtySerialLink, AHungUpLineIsLostAndFailsAtOnce) {
    qt_test::PtyBox box;
    QtSerialLink link(box.device());
    ASSERT_TRUE(link.open());
    box.pty.hangUp();
    std::uint8_t b = 9;
    EXPECT_FALSE(link.readByte(b));
    EXPECT_EQ(b, 9);
    EXPECT_TRUE(link.lost());
    EXPECT_FALSE(link.sendByte(1));
    EXPECT_FALSE(link.readByte(b));
}

TEST(PtySerialLink, TheIdleDrainNoticesAHangUp) {
    qt_test::PtyBox box;
    QtSerialLink link(box.device());
    ASSERT_TRUE(link.open());
    box.pty.hangUp();
    link.drainIdle();
    EXPECT_TRUE(link.lost());
}

TEST(PtySerialLink, Com1IsTtyS0UnlessNamed) {
    const char* before = std::getenv("DOWNLOADER_COM1");
    const std::string saved = before != nullptr ? before : "";
    ::unsetenv("DOWNLOADER_COM1");
    EXPECT_EQ(QtSerialLink::com1Device(), "/dev/ttyS0");
    ::setenv("DOWNLOADER_COM1", "/dev/ttyUSB0", 1);
    EXPECT_EQ(QtSerialLink::com1Device(), "/dev/ttyUSB0");
    if (before != nullptr) ::setenv("DOWNLOADER_COM1", saved.c_str(), 1);
    else ::unsetenv("DOWNLOADER_COM1");
}

TEST(PtySerialLink, ASendThatCannotGetRidOfItsBytesFails) {
    // Nobody reads the line: the system's queues fill up, and a send then gives up.
    qt_test::PtyBox box;
    QtSerialLink link(box.device());
    ASSERT_TRUE(link.open());
    bool failed = false;
    for (int i = 0; i < 4 * 1024 * 1024 && !failed; ++i) failed = !link.sendByte(static_cast<std::uint8_t>(i));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(link.lost());
}

}  // namespace
