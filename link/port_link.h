// What every serial link of the program shares, whatever its device: the send queue, handed to the
// device in batches; the receive buffer; reads that wait in slices and keep their owner alive
// between them; the lost, abandoned and closed states; and what a device's trouble means (a device
// that went away makes the link lost; any other failure is forgiven once, and makes it lost when the
// next call fails too; a write that failed is tried once more). The device itself is a BytePort
// (byte_port.h) the link owns: the termios device, the Win32 port, the simulator's device.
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
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "link/byte_port.h"
#include "link/line_settings.h"
#include "link/link_clock.h"
#include "protocol/serial_link.h"

namespace shell {

class PortLink : public SerialLink {
public:
    static constexpr std::size_t kOutputBatch = 2048;
    // While a read waits for the box, the owner is kept alive through the read-wait hook (repaints,
    // the desktop's pings): it is called between slices of the wait, at most every kKeepAliveMs (or
    // at once when the device's wait woke for the owner: BytePort::wakesForOwner), never from inside the
    // port and never nested; not as soon as an answer has come (the next block would wait for it),
    // unless bytes keep coming for two of those periods. Where the owner says when it next has
    // something to do (setReadWaitWake), a wait that would sleep past that ends then, and the hook
    // runs whenever it last ran.
    static constexpr int kWaitSliceMs = 20;
    static constexpr int kKeepAliveMs = 40;

    // A device operation that ends by itself (a write at the device's own time-out, a take of bytes
    // the device holds) is waited for this much longer before it is given up.
    static constexpr int kDeviceSlackMs = 100;

    PortLink(LineSettings settings, std::unique_ptr<BytePort> port, LinkClock& clock = steadyLinkClock());
    // The port closes its device as it goes; what is still queued goes only with close().
    ~PortLink() override;
    PortLink(const PortLink&) = delete;
    PortLink& operator=(const PortLink&) = delete;

    bool open() final;
    bool isOpen() const final { return open_; }
    std::optional<OpenFailure> openFailure() const final { return open_ ? std::nullopt : failure_; }
    std::string portName() const override { return settings_.portName; }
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
    void setReadWaitWake(std::function<std::optional<int>()> wake) final { wake_ = std::move(wake); }

    // Hands what is queued to the device, then closes it; every operation then fails at once.
    void close();

    // Received bytes the link holds, not yet read.
    std::size_t heldBytes() const { return receivedEnd_ - received_; }

protected:
    bool usable() const { return open_ && !lost_; }
    BytePort& port() { return *port_; }
    // The device went away: the queue and the received bytes go, and the device is closed, so that
    // a port that is back is opened afresh. (A simulated adapter that is pulled says so at once.)
    void markLost();

private:
    bool flushOutput();
    // Writes to the device until it took some, tried once more after a failure; how many it took.
    std::size_t writeSome(std::span<const std::uint8_t> bytes);
    // Takes an outcome of the device: a device that went away makes the link lost, and so does a
    // failure that follows another; anything that moved bytes forgives the last failure. True when
    // the link is still usable.
    bool note(const PortOutcome& outcome);
    bool takeReceived(std::uint8_t& b);
    void dropReceived() { received_ = receivedEnd_ = 0; }
    // When the owner next has something to do, in ms from now, where the hook can run for it.
    std::optional<int> ownerWake() const;
    // Calls the wait hook if it last ran afterMs ago or more.
    void keepOwnerAlive(int afterMs);

    LineSettings settings_;
    std::unique_ptr<BytePort> port_;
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
    std::function<std::optional<int>()> wake_;
    std::int64_t hookRanMs_ = 0;
    bool hookEverRan_ = false;
    bool inHook_ = false;
    bool failedBefore_ = false;  // the last call on the device failed, and was forgiven
};

}  // namespace shell
