// What the real serial links of every platform share: the send queue, handed to the device in
// batches; the receive buffer; reads that wait in slices and keep their owner alive between them;
// the lost, abandoned and closed states. Each platform supplies the device itself: how it is opened
// and closed, how bytes are written and read, and what its input holds.
//
// Sent bytes are collected and handed to the device in one write: before every read, every
// flushInput and idle drain, when kOutputBatch are waiting, and at pushOutput(), which the owner
// calls whenever its event loop runs. The bytes on the wire and their order are those of the sends;
// bytes the device did not take in time stay queued, in order, for the next try. Reads take what
// the device holds into the link's one receive buffer, a whole answer with one call.
//
// The link waits by its clock (link_clock.h): the steady clock for a real port, virtual time for the
// simulator's device, so both go through the same batching, waiting and lost-port rules. The line's
// settings come from the caller (line_settings.h); an open that fails keeps its reason as a value
// (openFailure()) for the window to show.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "link/line_settings.h"
#include "link/link_clock.h"
#include "protocol/serial_link.h"

namespace shell {

class PortLink : public SerialLink {
public:
    static constexpr std::size_t kOutputBatch = 2048;
    // While a read waits for the box, the owner is kept alive through the read-wait hook (repaints,
    // the desktop's pings): it is called between slices of the wait, at most every kKeepAliveMs (or
    // at once when the device's wait woke for the owner: see waitSliceMs), never from inside the
    // port and never nested; not as soon as an answer has come (the next block would wait for it),
    // unless bytes keep coming for two of those periods.
    static constexpr int kWaitSliceMs = 20;
    static constexpr int kKeepAliveMs = 40;

    explicit PortLink(LineSettings settings, LinkClock& clock = steadyLinkClock())
        : settings_(std::move(settings)), clock_(clock) {
        pending_.reserve(kOutputBatch);  // a batch never grows the queue
    }

    bool open() final;
    bool isOpen() const final { return open_; }
    std::optional<OpenFailure> openFailure() const final { return open_ ? std::nullopt : failure_; }
    std::string portName() const override { return settings_.port; }
    const LineSettings& settings() const { return settings_; }
    bool sendByte(std::uint8_t b) final;
    bool sendText(std::string_view text) final;
    bool sendBytes(std::span<const std::uint8_t> bytes) final;
    bool readByte(std::uint8_t& b) final;
    void flushInput() final;
    void drainIdle() final;
    std::int64_t nowMs() const final;
    bool lost() const final { return lost_; }
    void abandon() final;
    bool abandoned() const final { return abandoned_; }
    void pushOutput() final {
        if (usable() && !pending_.empty()) flushOutput();
    }
    void setReadWaitHook(std::function<void()> hook) final { waitHook_ = std::move(hook); }

    // Hands what is queued to the device, then closes it; every operation then fails at once.
    void close();

    // Received bytes the link holds, not yet read.
    std::size_t heldBytes() const { return receivedEnd_ - received_; }

protected:
    // ---- The device, as the platform reaches it ----
    // Opens and sets up the device as settings() say; nothing when it did, else why not (the link
    // keeps it for openFailure(); the device says nothing itself).
    virtual std::optional<OpenFailure> openDevice() = 0;
    virtual void closeDevice() = 0;
    // Writes bytes, waiting up to settings().writeTimeoutMs for the device to take some; returns how many it
    // took (0: none in time). A device that went away calls markLost().
    virtual std::size_t writeDevice(std::span<const std::uint8_t> bytes) = 0;
    // Waits up to ms for bytes and takes what the device holds into `into`; returns how many (0:
    // none came). A device that went away calls markLost().
    virtual std::size_t readDevice(std::span<std::uint8_t> into, int ms) = 0;
    // The longest wait a read hands to readDevice at a time, the owner being kept alive between
    // two: kWaitSliceMs for a device whose wait sees only the port. A device whose wait also wakes
    // when its owner has something to do (a window's paint, a message sent to it) is given the
    // read's whole time, and calls ownerDue() when it returns early for that.
    virtual int waitSliceMs() const { return kWaitSliceMs; }
    // readDevice returns with nothing because the owner has something to do: the hook runs at once.
    void ownerDue() { ownerDue_ = true; }
    // Discards what the device holds: all of it (flushInput), or at the idle drain, whatever is
    // there, looking once, cheaply, when nothing is (twenty times a second). Either notices a
    // device that went away. The bytes the link itself holds (heldBytes()) are dropped after these.
    virtual void discardDeviceInput() = 0;
    virtual void drainDevice() = 0;

    bool usable() const { return open_ && !lost_; }
    // The device went away: the queue and the received bytes go, and the device is closed, so that
    // a port that is back is opened afresh.
    void markLost();

private:
    bool flushOutput();
    bool takeReceived(std::uint8_t& b);
    void dropReceived() { received_ = receivedEnd_ = 0; }
    // Calls the wait hook if it last ran afterMs ago or more.
    void keepOwnerAlive(int afterMs);

    LineSettings settings_;
    LinkClock& clock_;
    std::optional<OpenFailure> failure_;
    std::vector<std::uint8_t> pending_;
    std::array<std::uint8_t, 4096> inbox_{};  // received bytes taken from the device
    std::size_t received_ = 0;                 // the next of them to read
    std::size_t receivedEnd_ = 0;
    bool open_ = false;
    bool lost_ = false;
    bool abandoned_ = false;
    int reading_ = 0;  // readByte calls running; the idle drain waits for them
    std::function<void()> waitHook_;
    std::int64_t hookRanMs_ = 0;
    bool hookEverRan_ = false;
    bool inHook_ = false;
    bool ownerDue_ = false;
};

}  // namespace shell
