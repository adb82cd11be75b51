// The pace of stb-sim's line: how long bytes take, that they queue behind one another, and that
// an idle line gives no credit; and the USB adapter's holding rule for the box's bytes, with its event
// character.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/paced_line.h"
#include "sim/usb_adapter.h"

namespace {

using sim::PacedLine;
using sim::UsbAdapter;

// Every byte that is there by nowNs, in order.
std::vector<PacedLine::Arrival> takeAll(PacedLine& line, std::int64_t nowNs) {
    std::vector<PacedLine::Arrival> got;
    while (auto a = line.takeArrived(nowNs)) got.push_back(*a);
    return got;
}

TEST(PacedLine, AByteTakesTenBitTimes) {
    const struct {
        int baud;
        std::int64_t ns;
    } cases[] = {{0, 0}, {115200, 86806}, {9600, 1041667}, {10, 1'000'000'000}};
    for (const auto& c : cases) EXPECT_EQ(PacedLine::byteNs(c.baud), c.ns) << c.baud << " baud";
    EXPECT_THROW(PacedLine(-1), std::invalid_argument);
}

TEST(PacedLine, UnpacedBytesAreThereAtOnce) {
    PacedLine line;
    line.send(0x1F, 500);
    line.send('B', 500);
    EXPECT_TRUE(takeAll(line, 499).empty());
    const auto got = takeAll(line, 500);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].byte, 0x1F);
    EXPECT_EQ(got[1].byte, 'B');
    EXPECT_TRUE(line.empty());
}

// A block written at once arrives a byte at a time; its last byte only after 1025 byte times.
TEST(PacedLine, ABlockWrittenAtOnceArrivesAtTheLinesPace) {
    PacedLine line(115200);
    const std::int64_t t0 = 1'000'000;
    for (int i = 0; i < 1025; ++i) line.send(static_cast<std::uint8_t>(i), t0);
    const std::int64_t byte = line.byteNs();
    EXPECT_EQ(line.nextArrivalNs(), t0 + byte);
    EXPECT_EQ(line.lastArrivalNs(), t0 + 1025 * byte);

    EXPECT_TRUE(takeAll(line, t0 + byte - 1).empty());
    EXPECT_EQ(takeAll(line, t0 + 10 * byte).size(), 10u);
    const auto rest = takeAll(line, t0 + 1025 * byte - 1);
    EXPECT_EQ(rest.size(), 1014u);
    EXPECT_EQ(rest.front().byte, 10);
    EXPECT_EQ(rest.front().atNs, t0 + 11 * byte);
    const auto last = takeAll(line, t0 + 1025 * byte);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].byte, static_cast<std::uint8_t>(1024));
}

// Bytes sent while the line is busy wait their turn; a line that was idle starts at the send.
TEST(PacedLine, BytesQueueBehindTheBusyLineAndAnIdleLineGivesNoCredit) {
    PacedLine line(115200);
    const std::int64_t byte = line.byteNs();
    line.send('o', 0);
    line.send('k', byte / 2);  // while 'o' is on the line
    line.send('.', 10 * byte);  // the line has been idle since 2 byte times
    const auto got = takeAll(line, 100 * byte);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].atNs, byte);
    EXPECT_EQ(got[1].atNs, 2 * byte);
    EXPECT_EQ(got[2].atNs, 11 * byte);
}

// The adapter holds the box's bytes until its timer, started by the first byte it holds, runs out
// or a USB packet is full. Each step either hands it bytes (count of them, byteNs apart, the first
// at t) or asks at t what it has handed on: so many bytes, the last of them at that moment.
TEST(UsbAdapter, HoldsBytesUntilItsTimerRunsOutOrAPacketIsFull) {
    constexpr std::int64_t ms = 1'000'000;
    const std::int64_t byte = PacedLine::byteNs(115200);
    struct Step {
        bool receive;
        std::int64_t t;
        std::size_t count;
        std::int64_t releasedAt = -1;  // for a question: the moment of the last byte handed on
    };
    struct Case {
        const char* what;
        std::int64_t latencyNs;
        std::vector<Step> steps;
    };
    const std::int64_t okLast = 2 * byte;  // "ok." from 0: its last byte
    const Case cases[] = {
        {"no adapter: each byte at once", 0, {{true, 0, 3}, {false, 0, 1, 0}, {false, okLast, 2, okLast}}},
        {"an answer of three bytes waits for the whole timer from its first byte",
         16 * ms,
         {{true, 0, 3}, {false, okLast, 0}, {false, 16 * ms - 1, 0}, {false, 16 * ms, 3, 16 * ms}}},
        {"asked late, the bytes went when the timer ran out",
         1 * ms,
         {{true, 0, 3}, {false, 40 * ms, 3, 1 * ms}, {false, 80 * ms, 0}}},
        {"a full packet goes at once; the rest starts a timer of its own",
         16 * ms,
         {{true, 0, 63},
          {false, 61 * byte, 62, 61 * byte},
          {false, 62 * byte + 16 * ms - 1, 0},
          {false, 62 * byte + 16 * ms, 1, 62 * byte + 16 * ms}}},
        {"a byte that comes after the timer ran out is not taken along",
         1 * ms,
         {{true, 0, 2}, {true, 5 * ms, 1}, {false, 5 * ms, 2, 1 * ms}, {false, 6 * ms, 1, 6 * ms}}},
        {"bytes that keep coming do not restart the timer",
         1 * ms,
         {{true, 0, 20}, {false, 1 * ms - 1, 0}, {false, 1 * ms, 12, 1 * ms}, {false, 2 * ms, 0},
          {false, 12 * byte + 1 * ms, 8, 12 * byte + 1 * ms}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UsbAdapter adapter(c.latencyNs);
        std::uint8_t next = 0;  // bytes are numbered as they are handed in
        std::uint8_t expected = 0;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(testing::Message() << (step.receive ? "receive at " : "ask at ") << step.t);
            if (step.receive) {
                for (std::size_t i = 0; i < step.count; ++i)
                    adapter.receive(next++, step.t + static_cast<std::int64_t>(i) * byte);
                continue;
            }
            std::vector<std::uint8_t> out;
            const auto at = adapter.takeReleased(step.t, out);
            ASSERT_EQ(out.size(), step.count);
            for (std::uint8_t b : out) EXPECT_EQ(b, expected++) << "in order, none lost or doubled";
            if (step.count == 0) EXPECT_FALSE(at.has_value());
            else EXPECT_EQ(at, step.releasedAt);
        }
        EXPECT_TRUE(adapter.empty());
        EXPECT_EQ(expected, next);
    }
    EXPECT_THROW(UsbAdapter(-1), std::invalid_argument);
}

// With an event character the adapter hands on what it holds the moment that character comes, the
// character with it; what follows it starts a timer of its own. Without one, '.' is a byte like
// any other. The box's bytes come one byte time apart from 0; each case asks at the given moments.
TEST(UsbAdapter, HandsOnWhatItHoldsWhenItsEventCharacterComes) {
    constexpr std::int64_t ms = 1'000'000;
    const std::int64_t byte = PacedLine::byteNs(115200);
    struct Ask {
        std::int64_t t;
        std::string released;
        std::int64_t releasedAt = -1;
    };
    struct Case {
        const char* what;
        std::optional<std::uint8_t> eventChar;
        std::string said;
        std::vector<Ask> asks;
    };
    const Case cases[] = {
        {"the answer to a block goes with its '.'", '.', "ok.", {{2 * byte - 1, ""}, {2 * byte, "ok.", 2 * byte}}},
        {"a refusal too", '.', "er.", {{2 * byte, "er.", 2 * byte}}},
        {"without the character, the answer waits for the timer", std::nullopt, "ok.",
         {{2 * byte, ""}, {16 * ms, "ok.", 16 * ms}}},
        {"another character set: '.' waits for the timer", '!', "ok.", {{2 * byte, ""}, {16 * ms, "ok.", 16 * ms}}},
        {"what follows the character waits for a timer of its own", '.', "ok.\x11",
         {{2 * byte, "ok.", 2 * byte}, {3 * byte + 16 * ms - 1, ""}, {3 * byte + 16 * ms, "\x11", 3 * byte + 16 * ms}}},
        {"two answers, each at its own '.'", '.', "ok.ok.",
         {{2 * byte, "ok.", 2 * byte}, {4 * byte, ""}, {5 * byte, "ok.", 5 * byte}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UsbAdapter adapter(16 * ms, c.eventChar);
        for (std::size_t i = 0; i < c.said.size(); ++i)
            adapter.receive(static_cast<std::uint8_t>(c.said[i]), static_cast<std::int64_t>(i) * byte);
        for (const Ask& ask : c.asks) {
            SCOPED_TRACE(testing::Message() << "ask at " << ask.t);
            std::vector<std::uint8_t> out;
            const auto at = adapter.takeReleased(ask.t, out);
            EXPECT_EQ(std::string(out.begin(), out.end()), ask.released);
            if (ask.released.empty()) EXPECT_FALSE(at.has_value());
            else EXPECT_EQ(at, ask.releasedAt);
        }
        EXPECT_TRUE(adapter.empty());
    }
}

// The runner sleeps until the adapter's next moment: the end of the timer of what it holds.
TEST(UsbAdapter, SaysWhenItsHeldBytesGoOn) {
    UsbAdapter adapter(16'000'000);
    adapter.receive('o', 1000);
    adapter.receive('k', 2000);
    EXPECT_EQ(adapter.nextReleaseNs(), 16'001'000);
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(adapter.takeReleased(16'000'999, out));
    EXPECT_FALSE(adapter.empty());
}

}  // namespace
