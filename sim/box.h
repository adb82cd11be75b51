// A simulated box at the other end of the line: it takes the PC's bytes and schedules its own.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace sim {

struct TimedByte {
    std::int64_t atMs;  // when the byte has fully arrived at the PC
    std::uint8_t byte;
};

class Box {
public:
    virtual ~Box() = default;

    // A byte from the PC has arrived at the box at nowMs.
    virtual void receive(std::uint8_t b, std::int64_t nowMs) = 0;
    // Time has passed up to nowMs; a box that waits for a moment (a late power-on, a quiet line,
    // the time a flash write takes) acts here.
    virtual void advance(std::int64_t nowMs) { (void)nowMs; }
    // The next moment at which the box wants advance() called, if any.
    virtual std::optional<std::int64_t> nextWakeMs() const { return std::nullopt; }
    // The line was hung up at the box's end (a pulled cable); the simulator shows it to the PC.
    virtual bool hungUp() const { return false; }

    // What the box has sent and the PC has not yet taken, oldest first, times not decreasing.
    std::deque<TimedByte>& outbox() { return outbox_; }

protected:
    void sendAt(std::int64_t atMs, std::uint8_t b) {
        if (!outbox_.empty() && outbox_.back().atMs > atMs) atMs = outbox_.back().atMs;
        outbox_.push_back({atMs, b});
    }

private:
    std::deque<TimedByte> outbox_;
};

}  // namespace sim
