// A SerialLink to a simulated box on a virtual clock. A read that times out advances the clock
// by 200 ms and costs no real time. Everything the PC sends is recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "protocol/serial_link.h"
#include "sim/box.h"

namespace sim {

class VirtualLink : public shell::SerialLink {
public:
    explicit VirtualLink(Box* box = nullptr) : box_(box) {}

    void setBox(Box* box) { box_ = box; }
    void setOpenable(bool openable) { openable_ = openable; }
    // The port goes away, as when a USB adapter is pulled; and comes back (open() takes it again).
    // Until it is opened again the link stays lost.
    void hangUp() { lost_ = unplugged_ = true; }
    void plugBackIn() { unplugged_ = false; }

    bool open() override;
    bool isOpen() const override { return open_; }
    bool sendByte(std::uint8_t b) override;
    bool sendText(std::string_view text) override;
    bool readByte(std::uint8_t& b) override;
    void flushInput() override;
    void drainIdle() override;
    std::int64_t nowMs() const override { return now_; }
    bool lost() const override { return abandoned_ || lost_ || (box_ != nullptr && box_->hungUp()); }
    void abandon() override { abandoned_ = true; }
    bool abandoned() const override { return abandoned_; }
    // How many times open() was called, and how many of them took the port.
    int opens() const { return opens_; }

    // Lets virtual time pass (the event loop between handlers); the box acts meanwhile.
    void advanceTo(std::int64_t ms);

    const std::vector<std::uint8_t>& sent() const { return sent_; }
    void clearSent() { sent_.clear(); }
    // Bytes that arrived and were not yet taken.
    std::size_t pending() const { return input_.size(); }
    // How many times the idle drain or flushInput discarded bytes, and how many.
    std::size_t discarded() const { return discarded_; }
    bool reading() const { return reading_ > 0; }

private:
    void settle();  // moves the box's bytes that have arrived by now into the input queue
    bool usable() const { return open_ && !lost(); }

    Box* box_;
    bool openable_ = true;
    bool open_ = false;
    bool lost_ = false;
    bool unplugged_ = false;
    bool abandoned_ = false;
    int opens_ = 0;
    std::int64_t now_ = 0;
    int reading_ = 0;
    std::deque<std::uint8_t> input_;
    std::vector<std::uint8_t> sent_;
    std::size_t discarded_ = 0;
};

}  // namespace sim
