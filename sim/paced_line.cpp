/*
 * Models a serial line that delivers each byte one byte-time after it can start, queuing bytes
 * back to back when they are sent faster than the line allows. send schedules a byte, and
 * takeArrived hands back due bytes one per call in send order.
 */
#include "sim/paced_line.h"

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {
constexpr std::int64_t kBitsPerByte = 10;  // 8N1: a start bit, eight data bits, a stop bit
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
}  // namespace

PacedLine::PacedLine(int baud) : byteNs_(byteNs(baud)) {}

std::int64_t PacedLine::byteNs(int baud) {
    if (baud < 0) throw std::invalid_argument("a line speed cannot be negative");
    if (baud == 0) return 0;
    // Rounded to the nearest nanosecond: 9600 baud gives 1,041,667 ns. A speed of 0 makes delivery
    // instant.
    return (kBitsPerByte * kNsPerSecond + baud / 2) / baud;
}

void PacedLine::send(std::uint8_t b, std::int64_t nowNs) {
    // A byte starts when sent or when the previous byte finishes, whichever is later. Two bytes
    // sent at 0 with 1000 ns each arrive at 1000 and 2000.
    const std::int64_t start = freeAtNs_ ? std::max(nowNs, *freeAtNs_) : nowNs;
    freeAtNs_ = start + byteNs_;
    queue_.push_back({*freeAtNs_, b});
}

std::optional<PacedLine::Arrival> PacedLine::takeArrived(std::int64_t nowNs) {
    // Arrival times never decrease, so checking the front is enough.
    if (queue_.empty() || queue_.front().atNs > nowNs) return std::nullopt;
    const Arrival a = queue_.front();
    queue_.pop_front();
    return a;
}

}  // namespace sim
