// One direction of a serial line at a given speed. A byte takes ten bit times on the wire (start
// bit, eight data bits, stop bit); bytes queue behind one another, and each is there once its
// last bit is. At speed 0 the line takes no time: a byte is there as soon as it is sent.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace sim {

class PacedLine {
public:
    struct Arrival {
        std::int64_t atNs;  // when its last bit has come
        std::uint8_t byte;
    };

    // baud 0: no pacing. Throws std::invalid_argument for a negative speed.
    explicit PacedLine(int baud = 0);

    // Nanoseconds one byte takes at this speed (rounded to the nearest nanosecond); 0 unpaced.
    static std::int64_t byteNs(int baud);
    std::int64_t byteNs() const { return byteNs_; }

    // A byte handed to the line at nowNs. It starts once the one before it is through.
    void send(std::uint8_t b, std::int64_t nowNs);

    // The oldest byte that is there by nowNs, taken off the line; nothing when none is.
    std::optional<Arrival> takeArrived(std::int64_t nowNs);

    bool empty() const { return queue_.empty(); }
    // When the oldest and the newest byte on the line are there (the line must not be empty).
    std::int64_t nextArrivalNs() const { return queue_.front().atNs; }
    std::int64_t lastArrivalNs() const { return queue_.back().atNs; }

private:
    std::int64_t byteNs_;
    std::optional<std::int64_t> freeAtNs_;  // when the last byte sent is through
    std::deque<Arrival> queue_;
};

}  // namespace sim
