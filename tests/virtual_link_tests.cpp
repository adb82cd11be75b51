// The simulated link and window: the waiting rules of the serial link on the virtual clock, the
// idle drain, and ticks that never nest.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "protocol/await_byte.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"

namespace {

// A box that answers each byte it gets with the same byte, after a delay.
class EchoBox : public sim::Box {
public:
    explicit EchoBox(std::int64_t delayMs) : delayMs_(delayMs) {}
    void receive(std::uint8_t b, std::int64_t nowMs) override {
        if (delayMs_ >= 0) sendAt(nowMs + delayMs_, b);
    }
    void say(std::int64_t atMs, std::uint8_t b) { sendAt(atMs, b); }

private:
    std::int64_t delayMs_;
};

TEST(VirtualLink, ReadWaitsAtMost200MsAndLeavesTheDestinationOnTimeOut) {
    EchoBox box(0);
    sim::VirtualLink link(&box);
    ASSERT_TRUE(link.open());
    std::uint8_t b = 0x55;
    EXPECT_FALSE(link.readByte(b));
    EXPECT_EQ(b, 0x55);
    EXPECT_EQ(link.nowMs(), 200);

    link.sendByte(0x1F);
    EXPECT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 0x1F);
    EXPECT_EQ(link.nowMs(), 200);  // a byte already there comes at once
}

TEST(VirtualLink, ALateByteIsTakenWhenItComesAndOneTooLateIsNot) {
    EchoBox box(150);
    sim::VirtualLink link(&box);
    link.open();
    std::uint8_t b = 0;
    link.sendByte('a');
    EXPECT_TRUE(link.readByte(b));
    EXPECT_EQ(link.nowMs(), 150);

    EchoBox slow(250);
    link.setBox(&slow);
    link.sendByte('b');
    b = 0;
    EXPECT_FALSE(link.readByte(b));
    EXPECT_EQ(b, 0);
    EXPECT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 'b');
}

// A window whose animation has a frame every 30 ms is kept alive at each frame while a read waits,
// besides the keep-alive's own pace; the read's time is not cut short, and a byte ends the wait at
// once.
TEST(VirtualLink, AReadWaitEndsAtTheOwnersNextFrameAndRunsTheHook) {
    EchoBox box(-1);
    sim::VirtualLink link(&box);
    ASSERT_TRUE(link.open());
    std::vector<std::int64_t> hookAt;
    link.setReadWaitHook([&] { hookAt.push_back(link.nowMs()); });
    link.setReadWaitWake([&] { return static_cast<int>(30 - link.nowMs() % 30); });
    std::uint8_t b = 0;
    EXPECT_FALSE(link.readByte(b));
    EXPECT_EQ(link.nowMs(), 200);
    for (std::int64_t frame = 30; frame < 200; frame += 30)
        EXPECT_NE(std::find(hookAt.begin(), hookAt.end(), frame), hookAt.end()) << "no turn at " << frame;
    // The keep-alive's own first turn (after one slice) and one at each frame; none twice at a time.
    EXPECT_EQ(hookAt, (std::vector<std::int64_t>{20, 30, 60, 90, 120, 150, 180}));

    hookAt.clear();
    box.say(215, 'x');
    EXPECT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 'x');
    EXPECT_EQ(link.nowMs(), 215);
    EXPECT_EQ(hookAt, (std::vector<std::int64_t>{210}));
}

TEST(VirtualLink, FlushDropsOnlyWhatCameBefore) {
    EchoBox box(0);
    sim::VirtualLink link(&box);
    link.open();
    box.say(0, 'x');
    box.say(100, 'y');
    link.flushInput();
    std::uint8_t b = 0;
    EXPECT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 'y');
}

TEST(VirtualLink, ClosedOrLostLinkFailsAtOnce) {
    EchoBox box(0);
    sim::VirtualLink link(&box);
    link.setOpenable(false);
    EXPECT_FALSE(link.open());
    std::uint8_t b = 7;
    EXPECT_FALSE(link.sendByte(1));
    EXPECT_FALSE(link.sendText("x"));
    EXPECT_FALSE(link.readByte(b));
    EXPECT_EQ(b, 7);
    EXPECT_EQ(link.nowMs(), 0);
    EXPECT_TRUE(link.sent().empty());

    sim::VirtualLink other(&box);
    other.open();
    other.hangUp();
    EXPECT_FALSE(other.readByte(b));
    EXPECT_FALSE(shell::awaitByte(other, b));
    EXPECT_EQ(other.nowMs(), 0);
}

TEST(VirtualLink, EmptyTextSendsNothingAndSucceeds) {
    sim::VirtualLink link;
    link.open();
    EXPECT_TRUE(link.sendText(""));
    EXPECT_TRUE(link.sent().empty());
}

TEST(AwaitByte, GivesUpAfterThirtySilentSeconds) {
    EchoBox box(0);
    sim::VirtualLink link(&box);
    link.open();
    std::uint8_t b = 9;
    EXPECT_FALSE(shell::awaitByte(link, b));
    EXPECT_EQ(b, 9);
    EXPECT_GE(link.nowMs(), shell::kNoAnswerLimitMs);
    EXPECT_LT(link.nowMs(), shell::kNoAnswerLimitMs + 400);

    box.say(link.nowMs() + 29'000, 'z');
    EXPECT_TRUE(shell::awaitByte(link, b));
    EXPECT_EQ(b, 'z');
}

// Handlers that poll once a second and count what they get.
class Poller : public shell::FormHandlers {
public:
    Poller(shell::Window& w, shell::SerialLink& l) : window(w), link(l) {}
    void FormCreate() override {
        link.open();
        window.setTimer1Interval(1000);
    }
    void RxMemoKeyPress(char key) override { keys += key; }
    void Timer1Timer() override {
        ++ticks;
        link.sendByte(0x1F);
        if (blockFor > 0) {
            // A busy handler: the event loop does not run meanwhile, so what arrives stays
            // for its reads.
            std::uint8_t b;
            for (int i = 0; i < blockFor / 200; ++i) {
                if (link.readByte(b)) kept = b;
            }
            blockFor = 0;
        }
    }
    shell::Window& window;
    shell::SerialLink& link;
    int ticks = 0;
    int blockFor = 0;
    int kept = -1;
    std::string keys;
};

TEST(VirtualDesk, OnePollPerSecondAndNoPileUpAfterALongHandler) {
    sim::VirtualLink link;
    sim::VirtualDesk desk(link);
    Poller poller(desk, link);
    desk.attach(poller);
    desk.create();
    desk.runFor(5'000);
    EXPECT_EQ(poller.ticks, 5);
    EXPECT_EQ(link.sent(), std::vector<std::uint8_t>(5, 0x1F));

    poller.blockFor = 4'000;  // the next tick runs four seconds
    desk.runFor(1'000);
    EXPECT_EQ(poller.ticks, 7);  // the long one, then just one owed tick
}

TEST(VirtualDesk, IdleBytesAreDrainedButBytesDuringABusyHandlerAreKept) {
    EchoBox box(-1);
    sim::VirtualLink link(&box);
    sim::VirtualDesk desk(link);
    Poller poller(desk, link);
    desk.attach(poller);
    desk.create();
    box.say(300, 'i');  // arrives while idle
    desk.runFor(900);
    EXPECT_EQ(link.pending(), 0u);
    EXPECT_EQ(link.discarded(), 1u);

    poller.blockFor = 400;  // the tick at 1000 ms is busy until 1400 ms
    box.say(1'100, 'k');
    desk.runFor(200);
    EXPECT_EQ(poller.kept, 'k');
    EXPECT_EQ(link.discarded(), 1u);
}

TEST(VirtualDesk, KeysReachTheHandlerOnceEach) {
    sim::VirtualLink link;
    sim::VirtualDesk desk(link);
    Poller poller(desk, link);
    desk.attach(poller);
    desk.create();
    desk.type("abc");
    desk.runFor(10);
    EXPECT_EQ(poller.keys, "abc");
}

}  // namespace

// ---- The link contract on the simulator's device ----
#include "link_contract.h"

namespace {

// A box that keeps what it gets and sends what it is told, at once.
class ContractBox : public sim::Box {
public:
    void receive(std::uint8_t b, std::int64_t) override { got += static_cast<char>(b); }
    bool hungUp() const override { return away; }
    void say(std::int64_t atMs, std::string_view bytes) {
        for (char c : bytes) sendAt(atMs, static_cast<std::uint8_t>(c));
    }
    std::string got;
    bool away = false;
};

struct VirtualPeer {
    static constexpr bool kEchoes = false;

    shell::PortLink& link() { return link_; }
    void boxSends(std::string_view bytes) { box_.say(link_.nowMs(), bytes); }
    std::string boxGot(std::size_t n) {
        const std::string got = box_.got.substr(taken_, n);
        taken_ += got.size();
        return got;
    }
    bool boxGotNothing() const { return box_.got.size() == taken_; }
    void hangUp() { box_.away = true; }
    void comeBack() { box_.away = false; }
    void boxStopsTaking() { link_.stall(true); }
    void boxTakesAgain() { link_.stall(false); }
    static constexpr const char* kCom1 = sim::VirtualLink::kPortName;
    std::string portName() const { return kCom1; }
    std::unique_ptr<shell::PortLink> linkWithNoPortNamed() { return nullptr; }
    std::unique_ptr<shell::PortLink> secondLink() { return nullptr; }
    std::unique_ptr<shell::PortLink> missingLink() {
        auto link = std::make_unique<sim::VirtualLink>();
        link->refuseOpens(shell::OpenFailureKind::NoSuchPort);
        return link;
    }
    bool eventually(const std::function<bool()>& cond) {
        for (int i = 0; i < 3; ++i)
            if (cond()) return true;
        return false;
    }

    ContractBox box_;
    sim::VirtualLink link_{&box_};
    std::size_t taken_ = 0;
};

INSTANTIATE_TYPED_TEST_SUITE_P(Virtual, LinkContract, VirtualPeer);

}  // namespace
