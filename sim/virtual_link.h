// A serial link to a simulated box on a virtual clock: shell::PortLink, the link every real port
// uses, with the box behind its device. Sends are queued and handed to the box in the link's
// batches; reads wait in the link's slices, and a wait costs no real time: the clock jumps to the
// moment the box's next byte arrives, or to the end of the slice. A read that times out advances
// the clock by 200 ms. The port can be unplugged and plugged in again, or refused at open.
// Everything that reaches the box is recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "link/port_link.h"
#include "sim/box.h"

namespace sim {

// The simulator's time, which only the link moves on.
class VirtualClock : public shell::LinkClock {
public:
    std::int64_t nowMs() const override { return now_; }
    void set(std::int64_t ms) { now_ = ms; }

private:
    std::int64_t now_ = 0;
};

class VirtualLink : public shell::PortLink {
public:
    static constexpr const char* kPortName = "COM1";

    explicit VirtualLink(Box* box = nullptr);

    void setBox(Box* box) { box_ = box; }
    // false: opens fail from now on, the port "cannot be opened" (none of the reasons refuseOpens
    // names); true: they succeed again.
    void setOpenable(bool openable);
    // Opens fail with this reason from now on (nothing: they succeed again).
    void refuseOpens(std::optional<shell::OpenFailureKind> why) { refusal_ = why; }
    // The port goes away, as when a USB adapter is pulled; and comes back (open() takes it again).
    // Until it is opened again the link stays lost; while it is away an open finds no such port.
    void hangUp();
    void plugBackIn() { unplugged_ = false; }
    // How many times the device was tried, and how many of them took the port.
    int opens() const { return opens_; }

    // Lets virtual time pass (the event loop between handlers): what was sent goes out first, as
    // every pass of a real event loop pushes it; the box acts meanwhile.
    void advanceTo(std::int64_t ms);

    // The bytes that reached the box, in order.
    const std::vector<std::uint8_t>& sent() const { return sent_; }
    void clearSent() { sent_.clear(); }
    // Bytes that arrived and were not yet read (at the port, or taken into the link).
    std::size_t pending() const { return input_.size() + heldBytes(); }
    // How many received bytes the idle drain or flushInput discarded.
    std::size_t discarded() const { return discarded_; }

private:
    std::optional<shell::OpenFailure> openDevice() override;
    void closeDevice() override { deviceOpen_ = false; }
    std::size_t writeDevice(std::span<const std::uint8_t> bytes) override;
    std::size_t readDevice(std::span<std::uint8_t> into, int ms) override;
    void discardDeviceInput() override;
    void drainDevice() override { discardDeviceInput(); }

    // The box's bytes that have arrived by now move into the port's input.
    void settle();
    // The next moment the box acts or a byte of it arrives, if any.
    std::optional<std::int64_t> nextMoment() const;
    // The port or the box's end of the line is gone: the link is lost.
    bool gone();
    // Takes what the port holds, up to into's size.
    std::size_t take(std::span<std::uint8_t> into);

    VirtualClock time_;
    Box* box_;
    std::optional<shell::OpenFailureKind> refusal_;
    bool unplugged_ = false;
    bool deviceOpen_ = false;
    int opens_ = 0;
    std::deque<std::uint8_t> input_;  // arrived at the port, not yet taken by the link
    std::vector<std::uint8_t> sent_;
    std::size_t discarded_ = 0;
};

}  // namespace sim
