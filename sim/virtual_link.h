// A serial link to a simulated box on a virtual clock: shell::PortLink, the link every real port
// uses, owning a byte port with the box behind it. Sends are queued and handed to the box in the link's
// batches; reads wait in the link's slices, and a wait costs no real time: the clock jumps to the
// moment the box's next byte arrives, or to the end of the slice. A read that times out advances
// the clock by 200 ms. The port can be unplugged and plugged in again, or refused at open.
// Everything that reaches the box is recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "link/byte_port.h"
#include "link/port_link.h"
#include "sim/box.h"

namespace sim {

// The simulator's time, which only the link moves on.
class VirtualClock : public shell::LinkClock {
public:
    std::int64_t nowMs() const override { return now_; }
    void sleepMs(int ms) override { now_ += ms; }
    void set(std::int64_t ms) { now_ = ms; }

private:
    std::int64_t now_ = 0;
};

// The simulated device: the box's end of the line, on the virtual clock, which only this port moves.
class VirtualPort final : public shell::BytePort {
public:
    explicit VirtualPort(Box* box) : box_(box) {}

    std::optional<shell::OpenFailure> open(const shell::LineSettings& line) override;
    void close() override {}
    shell::PortOutcome write(std::span<const std::uint8_t> bytes, shell::PortWait wait) override;
    shell::PortOutcome read(std::span<std::uint8_t> into, shell::PortWait wait) override;
    shell::PortOutcome discardInput() override;
    shell::PortOutcome drain() override { return discardInput(); }

    VirtualClock& clock() { return time_; }

private:
    friend class VirtualLink;

    Box* box_;
    std::optional<shell::OpenFailureKind> refusal_;
    bool unplugged_ = false;
    bool stalled_ = false;
    int opens_ = 0;
    std::deque<std::uint8_t> input_;  // arrived at the port, not yet taken by the link
    std::vector<std::uint8_t> sent_;
    std::size_t discarded_ = 0;
    // The link that owns the port: the bytes it holds are counted with those discarded.
    const shell::PortLink* link_ = nullptr;

    // The box's bytes that have arrived by now move into the port's input.
    void settle();
    // The next moment the box acts or a byte of it arrives, if any.
    std::optional<std::int64_t> nextMoment() const;
    // The port or the box's end of the line is gone.
    bool gone() const { return unplugged_ || (box_ != nullptr && box_->hungUp()); }
    // Takes what the port holds, up to into's size.
    std::size_t take(std::span<std::uint8_t> into);

    VirtualClock time_;
};

class VirtualLink : public shell::PortLink {
public:
    static constexpr const char* kPortName = "COM1";

    explicit VirtualLink(Box* box = nullptr);

    void setBox(Box* box) { port_.box_ = box; }
    // false: opens fail from now on, the port "cannot be opened" (none of the reasons refuseOpens
    // names); true: they succeed again.
    void setOpenable(bool openable);
    // Opens fail with this reason from now on (nothing: they succeed again).
    void refuseOpens(std::optional<shell::OpenFailureKind> why) { port_.refusal_ = why; }
    // The port goes away, as when a USB adapter is pulled; and comes back (open() takes it again).
    // Until it is opened again the link stays lost; while it is away an open finds no such port.
    void hangUp();
    void plugBackIn() { port_.unplugged_ = false; }
    // The box's end takes nothing from now on (true), as a line whose other end stopped reading: a
    // write then waits its time out on the clock and hands nothing over; or takes again (false).
    void stall(bool stalled) { port_.stalled_ = stalled; }
    // How many times the device was tried, and how many of them took the port.
    int opens() const { return port_.opens_; }

    // Lets virtual time pass (the event loop between handlers): what was sent goes out first, as
    // every pass of a real event loop pushes it; the box acts meanwhile.
    void advanceTo(std::int64_t ms);

    // The bytes that reached the box, in order.
    const std::vector<std::uint8_t>& sent() const { return port_.sent_; }
    void clearSent() { port_.sent_.clear(); }
    // Bytes that arrived and were not yet read (at the port, or taken into the link).
    std::size_t pending() const { return port_.input_.size() + heldBytes(); }
    // How many received bytes the idle drain or flushInput discarded.
    std::size_t discarded() const { return port_.discarded_; }

private:
    explicit VirtualLink(VirtualPort* port);

    VirtualPort& port_;
};

}  // namespace sim
