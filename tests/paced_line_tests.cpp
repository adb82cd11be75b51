// The pace of stb-sim's line: how long bytes take, that they queue behind one another, and that
// an idle line gives no credit.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "sim/paced_line.h"

namespace {

using sim::PacedLine;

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

}  // namespace
