// A serial device as PortLink reaches it: a small port of bytes that opens with the line's settings,
// reads and writes, and says how each went as a value. The port holds no rule of its own: how long
// to wait, when a failure makes the port lost, when to try a write again, are PortLink's, written
// once for every backend (the termios device, the Win32 port, the simulator's device).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "link/line_settings.h"
#include "protocol/serial_link.h"

namespace shell {

// How one call on the port went.
struct PortOutcome {
    enum class Kind {
        Bytes,       // done: `bytes` moved (a read that ends with bytes; a write the device took some of)
        TimedOut,    // nothing moved in the time given
        Gone,        // the device went away (a pulled adapter, a hung-up line): it will not work again
        Failed,      // an error that may pass (a line error, cleared); the same again makes the port lost
        OwnersTurn,  // a read's wait woke because its owner has something to do; nothing moved
    };
    Kind kind = Kind::TimedOut;
    std::size_t bytes = 0;

    static PortOutcome moved(std::size_t n) { return {Kind::Bytes, n}; }
    static PortOutcome timedOut() { return {Kind::TimedOut, 0}; }
    static PortOutcome gone() { return {Kind::Gone, 0}; }
    static PortOutcome failed() { return {Kind::Failed, 0}; }
    static PortOutcome ownersTurn() { return {Kind::OwnersTurn, 0}; }
};

// How long a call may wait on the device.
struct PortWait {
    // A read: for the first byte. A write: for the device to take some (a device that keeps a
    // write time-out of its own was given this one at open, as the line's writeTimeoutMs).
    int ms = 0;
    // How much longer than that the port waits for an operation it started to end by itself before
    // it gives it up; also the bound on taking bytes the device already holds, which ends at once.
    int slackMs = 0;
};

class BytePort {
public:
    virtual ~BytePort() = default;

    // Opens and sets up the device as the line says; nothing when it did, else why not (the port
    // says nothing itself).
    virtual std::optional<OpenFailure> open(const LineSettings& line) = 0;
    // Lets the device go (what a read under way holds is dropped); harmless when closed.
    virtual void close() = 0;
    // Hands bytes to the device: Bytes with how many it took (at least one), or TimedOut when it
    // took none in time.
    virtual PortOutcome write(std::span<const std::uint8_t> bytes, PortWait wait) = 0;
    // Waits for the first byte, then takes with it what else the device holds, up to into's size:
    // Bytes; TimedOut when none came (or the device ended its wait early with nothing: the link
    // waits the rest out); OwnersTurn where the port's wait also wakes for its owner.
    virtual PortOutcome read(std::span<std::uint8_t> into, PortWait wait) = 0;
    // Discards what the device holds (Bytes, 0 moved, when done).
    virtual PortOutcome discardInput() = 0;
    // The idle drain's look: whatever the device holds is discarded, and a device with nothing
    // waiting costs one cheap look; it also finds a device that went away.
    virtual PortOutcome drain() = 0;
    // The port's read also wakes when its owner has something to do (a window's paint, a message
    // sent to it): it is given the read's whole time instead of slices.
    virtual bool wakesForOwner() const { return false; }
};

}  // namespace shell
