// The link contract: what every serial link of the program does, whatever its device. The cases
// are written once here; each backend's test program runs them with a peer of its own (the box's
// end of its line) and keeps its device's own tests beside them:
//
//   struct MyPeer { ... };                       // the members below
//   INSTANTIATE_TYPED_TEST_SUITE_P(Mine, LinkContract, MyPeer);
//
// A peer has, for a fresh line with the link under test on it (not yet open):
//   static constexpr bool kEchoes       the box sends back every byte it gets, so what the PC sent
//                                       is read back through the link (the Win32 peer), instead of
//                                       being seen on the wire by the test itself
//   shell::PortLink& link()
//   void boxSends(std::string_view)     the box sends; the bytes are at the link's port on return
//                                       (an echoing peer sends them through the link: nothing else
//                                       may be queued then)
//   std::string boxGot(std::size_t n)   n bytes the PC sent, as the box got them (fewer if they do
//                                       not come within a few seconds)
//   bool boxGotNothing()                after a moment, the box has got nothing (more)
//   void hangUp()                       the box's end goes away, as a pulled adapter
//   void comeBack()                     and is there again under the same name
//   void boxStopsTaking()               the box takes nothing more: the line's queues fill up
//   void boxTakesAgain()                and the line works again (the link may have to open it
//                                       again: a peer that hangs up in the end waits for that)
//   static constexpr const char* kCom1  the platform's COM1, taken when no port is named
//   std::string portName()              the name of the line's port, to name in the environment
//   std::unique_ptr<shell::PortLink> linkWithNoPortNamed()   a link made as the programs make it
//                                       when no port is named (nullptr: a device no one names)
//   std::unique_ptr<shell::PortLink> secondLink()   another link to the same port (nullptr: a
//                                       device that has no such thing)
//   std::unique_ptr<shell::PortLink> missingLink()  a link to a port that does not exist
//   bool eventually(std::function<bool()>)          tries until it holds (a few seconds at most)
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/port_link.h"
#include "scoped_environment.h"

template <typename Peer>
class LinkContract : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(link().open()); }

    shell::PortLink& link() { return peer.link(); }
    // Reads until n bytes came or a read times out.
    std::string readUpTo(std::size_t n) {
        std::string got;
        std::uint8_t b = 0;
        while (got.size() < n && link().readByte(b)) got += static_cast<char>(b);
        return got;
    }

    Peer peer;
};

TYPED_TEST_SUITE_P(LinkContract);

TYPED_TEST_P(LinkContract, ATimeOutLeavesTheDestinationAsItWas) {
    std::uint8_t b = 0x55;
    EXPECT_FALSE(this->link().readByte(b));
    EXPECT_EQ(b, 0x55);
}

// A read takes what the port holds into the link; the bytes it holds come at once, before those
// that came later, in the order they came.
TYPED_TEST_P(LinkContract, ReceivedBytesComeInTheOrderTheyCame) {
    this->peer.boxSends("ab");
    std::uint8_t b = 0;
    ASSERT_TRUE(this->link().readByte(b));
    EXPECT_EQ(b, 'a');  // 'b' waits in the link
    EXPECT_EQ(this->link().heldBytes(), 1u);
    this->peer.boxSends("c");
    this->peer.boxSends("d");
    EXPECT_EQ(this->readUpTo(10), "bcd");
    b = 'x';
    EXPECT_FALSE(this->link().readByte(b));
    EXPECT_EQ(b, 'x');
}

TYPED_TEST_P(LinkContract, FlushInputDropsOnlyWhatCameBefore) {
    this->peer.boxSends("xx");
    std::uint8_t b = 0;
    ASSERT_TRUE(this->link().readByte(b));  // one taken, one left in the link's buffer
    this->peer.boxSends("x");               // and one still at the port
    this->link().flushInput();
    this->peer.boxSends("y");
    ASSERT_TRUE(this->link().readByte(b));
    EXPECT_EQ(b, 'y');
}

TYPED_TEST_P(LinkContract, TheIdleDrainDiscardsWaitingBytesButNotDuringARead) {
    this->peer.boxSends("zz");
    this->link().drainIdle();
    std::uint8_t b = 0;
    EXPECT_FALSE(this->link().readByte(b));
    // A drain from the read's wait (the owner's event loop runs there) leaves the read its bytes.
    this->peer.boxSends("k");
    this->link().setReadWaitHook([this] { this->link().drainIdle(); });
    EXPECT_TRUE(this->link().readByte(b));
    EXPECT_EQ(b, 'k');
    this->link().setReadWaitHook(nullptr);
}

TYPED_TEST_P(LinkContract, SentBytesWaitUntilPushedThenGoOutInOrderWithNothingAdded) {
    struct Case {
        const char* pushedBy;
        bool dropsInput;  // an echo may come back before the drop: not for an echoing peer
        std::function<std::string(shell::PortLink&)> push;  // gives what it read
    };
    const Case cases[] = {
        {"a read", false, [](shell::PortLink& l) { std::uint8_t b; return l.readByte(b) ? std::string(1, char(b)) : ""; }},
        {"flushInput", true, [](shell::PortLink& l) { l.flushInput(); return std::string(); }},
        {"pushOutput", false, [](shell::PortLink& l) { l.pushOutput(); return std::string(); }},
    };
    for (const Case& c : cases) {
        if (TypeParam::kEchoes && c.dropsInput) continue;
        SCOPED_TRACE(c.pushedBy);
        EXPECT_TRUE(this->link().sendText(""));
        EXPECT_TRUE(this->link().sendByte(0x1F));
        EXPECT_TRUE(this->link().sendText("PC___"));
        EXPECT_TRUE(this->link().sendByte(0x00));
        EXPECT_TRUE(this->peer.boxGotNothing()) << "sent before it was pushed";
        const std::string early = c.push(this->link());
        EXPECT_EQ(early + this->peer.boxGot(7 - early.size()), std::string("\x1FPC___\0", 7));
        EXPECT_TRUE(this->peer.boxGotNothing());
    }
}

TYPED_TEST_P(LinkContract, AFullBatchGoesOutWithoutARead) {
    std::string batch;
    for (std::size_t i = 0; i < shell::PortLink::kOutputBatch; ++i) batch += static_cast<char>('a' + i % 26);
    for (char c : batch) ASSERT_TRUE(this->link().sendByte(static_cast<std::uint8_t>(c)));
    EXPECT_EQ(this->peer.boxGot(batch.size()), batch);
}

// Blocks handed over whole, larger than a batch and after single bytes: every byte once, in order.
TYPED_TEST_P(LinkContract, WholeBlocksGoOutInOrderAcrossBatches) {
    std::vector<std::uint8_t> big(2 * shell::PortLink::kOutputBatch + 700);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31 + 5);
    ASSERT_TRUE(this->link().sendByte(0x1F));
    ASSERT_TRUE(this->link().sendBytes(big));
    ASSERT_TRUE(this->link().sendBytes({}));
    ASSERT_TRUE(this->link().sendByte(0x2A));
    this->link().pushOutput();
    const std::string expected = "\x1F" + std::string(big.begin(), big.end()) + "\x2A";
    EXPECT_EQ(this->peer.boxGot(expected.size()), expected);
    EXPECT_TRUE(this->peer.boxGotNothing());
}

// The hook keeps a window alive while a read waits; it is spaced by kKeepAliveMs, and a read whose
// byte is there already never calls it.
TYPED_TEST_P(LinkContract, TheReadWaitHookRunsOnlyWhileAReadWaits) {
    int calls = 0;
    this->link().setReadWaitHook([&] { ++calls; });
    std::uint8_t b = 0;
    EXPECT_FALSE(this->link().readByte(b));
    EXPECT_GE(calls, 1);
    EXPECT_LE(calls, (shell::kReadTimeoutMs + shell::PortLink::kWaitSliceMs) / shell::PortLink::kKeepAliveMs + 1);

    this->peer.boxSends("a");
    calls = 0;
    ASSERT_TRUE(this->link().readByte(b));
    EXPECT_EQ(calls, 0);
    this->link().setReadWaitHook(nullptr);
}

// An owner that says when it next has something to do (a window's animation frame) is woken for it
// by the read's wait, on every device, however long the device's own wait would be; the read still
// waits its whole time, and a wake that is due at once does not make it spin. A read whose byte is
// there does not run the hook.
TYPED_TEST_P(LinkContract, TheOwnersWakeEndsTheWaitForTheHookButNotTheRead) {
    int calls = 0, asked = 0;
    this->link().setReadWaitHook([&] { ++calls; });
    this->link().setReadWaitWake([&] { return ++asked % 2 == 0 ? 0 : 5; });
    std::uint8_t b = 0x55;
    const std::int64_t start = this->link().nowMs();
    EXPECT_FALSE(this->link().readByte(b));
    EXPECT_GE(this->link().nowMs() - start, shell::kReadTimeoutMs);
    EXPECT_EQ(b, 0x55);
    // Without the wake a device whose wait wakes for its owner by itself sleeps through the read.
    EXPECT_GE(calls, 3);
    // One wait a millisecond at most, and the hook once each.
    EXPECT_LE(calls, asked);
    EXPECT_LE(asked, 2 * (shell::kReadTimeoutMs + 50));

    this->peer.boxSends("a");
    calls = 0;
    ASSERT_TRUE(this->link().readByte(b));
    EXPECT_EQ(b, 'a');
    EXPECT_EQ(calls, 0);
    this->link().setReadWaitWake(nullptr);
    this->link().setReadWaitHook(nullptr);
}

// A port that is not there: the link says so as a value, and every operation fails at once.
TYPED_TEST_P(LinkContract, AMissingPortIsSaidAndTheClosedLinkFailsAtOnce) {
    const std::unique_ptr<shell::PortLink> link = this->peer.missingLink();
    EXPECT_FALSE(link->openFailure()) << "not tried yet";
    EXPECT_FALSE(link->open());
    EXPECT_FALSE(link->isOpen());
    const std::optional<shell::OpenFailure> failure = link->openFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, shell::OpenFailureKind::NoSuchPort);
    EXPECT_TRUE(failure->text.starts_with("Serial port " + link->settings().portName + ": no such port (ports here: "))
        << failure->text;
    std::uint8_t b = 7;
    EXPECT_FALSE(link->sendByte(1));
    EXPECT_FALSE(link->sendText("x"));
    EXPECT_FALSE(link->sendText(""));
    EXPECT_FALSE(link->readByte(b));
    EXPECT_EQ(b, 7);
    link->flushInput();
    link->drainIdle();
    link->pushOutput();
    EXPECT_FALSE(link->lost());
}

// One port is held by one link: a second open fails, in use, until the first lets it go.
TYPED_TEST_P(LinkContract, AHeldPortCannotBeOpenedByAnotherLinkUntilFreed) {
    std::unique_ptr<shell::PortLink> again = this->peer.secondLink();
    if (!again) GTEST_SKIP() << "a simulated port has no second opener";
    EXPECT_FALSE(again->open());
    EXPECT_FALSE(again->isOpen());
    EXPECT_EQ(again->openFailure(),
              (shell::OpenFailure{shell::OpenFailureKind::InUse,
                                  "Serial port " + again->settings().portName + ": in use by another program."}));
    EXPECT_TRUE(this->link().sendText("still mine"));
    this->link().pushOutput();
    EXPECT_EQ(this->peer.boxGot(10), "still mine");

    this->link().close();
    EXPECT_TRUE(again->open());
    EXPECT_FALSE(again->openFailure());
}

// The box's end goes away: whoever meets it first finds the link lost, everything fails at once,
// and open() takes the port again once it is back.
TYPED_TEST_P(LinkContract, AHungUpLineIsLostAndTakenAgainWhenItIsBack) {
    struct Case {
        const char* noticedBy;
        std::function<void(shell::PortLink&)> notice;
    };
    // A send that notices it fails (a whole batch goes to the device at once).
    bool sent = true;
    const Case cases[] = {
        {"a read", [](shell::PortLink& l) { std::uint8_t b = 9; EXPECT_FALSE(l.readByte(b)); EXPECT_EQ(b, 9); }},
        {"the idle drain", [](shell::PortLink& l) { l.drainIdle(); }},
        {"a send",
         [&](shell::PortLink& l) {
             const std::vector<std::uint8_t> block(shell::PortLink::kOutputBatch, 0x5A);
             sent = l.sendBytes(block);
         }},
        {"pushOutput", [](shell::PortLink& l) { l.sendByte(1); l.pushOutput(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noticedBy);
        ASSERT_TRUE(this->link().isOpen());
        this->peer.hangUp();
        sent = false;
        EXPECT_TRUE(this->peer.eventually([&] {
            c.notice(this->link());
            return this->link().lost();
        }));
        EXPECT_FALSE(sent);
        EXPECT_FALSE(this->link().abandoned());
        std::uint8_t b = 9;
        EXPECT_FALSE(this->link().sendByte(1));
        EXPECT_FALSE(this->link().readByte(b));
        EXPECT_EQ(b, 9);

        this->peer.comeBack();
        EXPECT_TRUE(this->peer.eventually([&] { return this->link().open(); }));
        EXPECT_FALSE(this->link().lost());
        ASSERT_TRUE(this->link().sendText("back"));
        this->link().pushOutput();
        EXPECT_EQ(this->peer.boxGot(4), "back");
    }
}

// The box takes nothing (its end stopped reading): the line's queues fill up, and a send then gives
// up, byte by byte or a block at a time; the port is still there.
TYPED_TEST_P(LinkContract, ASendThatCannotGetRidOfItsBytesFails) {
    for (const bool blocks : {false, true}) {
        SCOPED_TRACE(blocks ? "sendBytes" : "sendByte");
        this->peer.boxStopsTaking();
        const std::vector<std::uint8_t> block(1029, 0x5A);
        bool failed = false;
        for (int i = 0; i < 4 * 1024 * 1024 && !failed; i += blocks ? 1029 : 1)
            failed = blocks ? !this->link().sendBytes(block) : !this->link().sendByte(static_cast<std::uint8_t>(i));
        EXPECT_TRUE(failed);
        EXPECT_FALSE(this->link().lost()) << "the send was to time out, the port still there";
        this->peer.boxTakesAgain();
    }
}

// With no port named, the link takes the one DOWNLOADER_COM1 names, else the platform's COM1.
TYPED_TEST_P(LinkContract, WithNoPortNamedTheEnvironmentNamesIt) {
    if (!this->peer.linkWithNoPortNamed()) GTEST_SKIP() << "a simulated port is named by no one";
    struct Case {
        const char* what;
        std::optional<std::string> named;
        std::string port;
    };
    const Case cases[] = {
        {"unset", std::nullopt, TypeParam::kCom1},
        {"empty", std::string(), TypeParam::kCom1},
        {"the line's port", this->peer.portName(), this->peer.portName()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnvironment environment("DOWNLOADER_COM1", c.named);
        EXPECT_EQ(this->peer.linkWithNoPortNamed()->settings().portName, c.port);
    }
    // The port so named is the line's.
    ScopedEnvironment environment("DOWNLOADER_COM1", this->peer.portName());
    this->link().close();
    const std::unique_ptr<shell::PortLink> named = this->peer.linkWithNoPortNamed();
    ASSERT_TRUE(named->open());
    ASSERT_TRUE(named->sendText("env"));
    named->pushOutput();
    if constexpr (TypeParam::kEchoes) {
        // Back through the link that sent it.
        std::string got;
        std::uint8_t b = 0;
        while (got.size() < 3 && named->readByte(b)) got += static_cast<char>(b);
        EXPECT_EQ(got, "env");
    } else {
        EXPECT_EQ(this->peer.boxGot(3), "env");
    }
}

// The window closed while a read waits: the read ends at once, the link is lost and stays shut.
TYPED_TEST_P(LinkContract, AnAbandonedLinkEndsTheReadUnderWayAndDoesNotOpenAgain) {
    this->link().setReadWaitHook([this] { this->link().abandon(); });
    std::uint8_t b = 3;
    EXPECT_FALSE(this->link().readByte(b));
    EXPECT_EQ(b, 3);
    EXPECT_TRUE(this->link().abandoned());
    EXPECT_TRUE(this->link().lost());
    EXPECT_FALSE(this->link().open());
    EXPECT_FALSE(this->link().sendByte(1));
    this->link().setReadWaitHook(nullptr);
}

REGISTER_TYPED_TEST_SUITE_P(LinkContract, ATimeOutLeavesTheDestinationAsItWas, ReceivedBytesComeInTheOrderTheyCame,
                            FlushInputDropsOnlyWhatCameBefore, TheIdleDrainDiscardsWaitingBytesButNotDuringARead,
                            SentBytesWaitUntilPushedThenGoOutInOrderWithNothingAdded, AFullBatchGoesOutWithoutARead,
                            WholeBlocksGoOutInOrderAcrossBatches, TheReadWaitHookRunsOnlyWhileAReadWaits,
                            TheOwnersWakeEndsTheWaitForTheHookButNotTheRead,
                            AMissingPortIsSaidAndTheClosedLinkFailsAtOnce,
                            AHeldPortCannotBeOpenedByAnotherLinkUntilFreed, AHungUpLineIsLostAndTakenAgainWhenItIsBack,
                            ASendThatCannotGetRidOfItsBytesFails, WithNoPortNamedTheEnvironmentNamesIt,
                            AnAbandonedLinkEndsTheReadUnderWayAndDoesNotOpenAgain);
