// A USB serial adapter between the line and the PC. Its chip does not hand each received byte to
// the PC at once: it holds them until a USB packet is full or its latency timer runs out, counted
// from the first byte it holds. So a short answer of the box (three bytes after each block) reaches
// the program up to the timer's length late. Latency 0: no adapter, every byte goes on at once.
//
// Common adapter chips also have an event character: when it arrives, the chip hands on what it
// holds at once, the character included. Their Windows driver takes it from the port settings the
// program makes (the DCB's EvtChar); the box ends each of its answers to a block with '.'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace sim {

class UsbAdapter {
public:
    // Payload bytes of one USB packet of the adapter (64 bytes, two of them the chip's status).
    static constexpr std::size_t kPacketBytes = 62;

    // Throws std::invalid_argument for a negative latency. eventChar: the adapter's event
    // character, if it has one set.
    explicit UsbAdapter(std::int64_t latencyNs = 0, std::optional<std::uint8_t> eventChar = std::nullopt);

    std::int64_t latencyNs() const { return latencyNs_; }
    std::optional<std::uint8_t> eventChar() const { return eventChar_; }

    // A byte that came off the line at atNs (not earlier than the one before it).
    void receive(std::uint8_t b, std::int64_t atNs);

    // The bytes the adapter has handed on by nowNs, in order, appended to out; the moment the last
    // of them went, or nothing when none did.
    std::optional<std::int64_t> takeReleased(std::int64_t nowNs, std::vector<std::uint8_t>& out);

    bool empty() const { return held_.empty() && released_.empty(); }
    // When the next bytes go on (the adapter must not be empty).
    std::int64_t nextReleaseNs() const;

private:
    struct Packet {
        std::int64_t atNs;
        std::vector<std::uint8_t> bytes;
    };

    // What is held goes on at atNs.
    void release(std::int64_t atNs);
    // The timer of the held bytes has run out by nowNs: they go on when it did.
    void releaseIfTimedOut(std::int64_t nowNs);

    std::int64_t latencyNs_;
    std::optional<std::uint8_t> eventChar_;
    std::vector<std::uint8_t> held_;
    std::int64_t firstHeldNs_ = 0;
    std::deque<Packet> released_;
};

}  // namespace sim
