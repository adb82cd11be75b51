// The one serial connection to the box, as the download procedures see it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

inline constexpr int kReadTimeoutMs = 200;   // readByte gives up after this long without a byte
inline constexpr int kWriteTimeoutMs = 500;  // a send gives up after this long without progress
inline constexpr int kIdleDrainMs = 50;      // period of the idle drain

// Why a port could not be opened, for the window to show (the backend says nothing itself).
enum class OpenFailureKind {
    NoSuchPort,      // nothing by that name (an adapter not plugged in): tried again once a second
    NotASerialPort,  // a regular file, /dev/null
    InUse,           // another program holds it: never taken from it
    AccessRefused,   // the system refuses this user
    Other,
};

struct OpenFailure {
    OpenFailureKind kind = OpenFailureKind::Other;
    // The port and why, in the operator's words, one line: "Serial port COM9: no such port; ...".
    std::string text;
    bool operator==(const OpenFailure&) const = default;
};

class SerialLink {
public:
    virtual ~SerialLink() = default;

    // Opens the port, discarding whatever is pending. False when it cannot be opened; every
    // other operation then fails at once.
    virtual bool open() = 0;
    virtual bool isOpen() const = 0;
    // Why the last open() failed; nothing while the port is open or before it was tried.
    virtual std::optional<OpenFailure> openFailure() const { return std::nullopt; }
    // The port's name as the operator gives it (a device path, COM1), for the session's record.
    virtual std::string portName() const { return {}; }

    // Queue bytes for the line, in order, nothing added. False when they could not be queued
    // within kWriteTimeoutMs without progress.
    virtual bool sendByte(std::uint8_t b) = 0;
    virtual bool sendText(std::string_view text) = 0;
    // A whole block at once; by default byte by byte.
    virtual bool sendBytes(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes)
            if (!sendByte(b)) return false;
        return true;
    }

    // Moves the oldest received byte into b. Without one it waits, and gives up with false after
    // kReadTimeoutMs, leaving b exactly as it was.
    virtual bool readByte(std::uint8_t& b) = 0;

    // Discards every byte received and not yet read.
    virtual void flushInput() = 0;

    // The idle drain: the window's event loop calls this every kIdleDrainMs. It discards every
    // waiting byte, unless a readByte is running.
    virtual void drainIdle() = 0;

    // Milliseconds on the link's clock: a steady clock for a real port, virtual time for a
    // simulated one. Only differences mean anything.
    virtual std::int64_t nowMs() const = 0;

    // True once the port has gone away (a pulled adapter), or was abandoned: reads and sends then
    // fail at once. open() tries to take a lost port again.
    virtual bool lost() const { return false; }

    // The user closed the window while a handler runs: the port is let go at once, every
    // operation fails from then on and lost() holds, so the handler ends on its failure path.
    virtual void abandon() {}
    virtual bool abandoned() const { return false; }

    // Hands whatever sends have queued to the line now (a link that queues them), where its owner
    // is about to be busy a while before the link would do so by itself: before a modal box is built.
    virtual void pushOutput() {}

    // Called by the link between slices of a read's wait (never nested, never from inside the
    // port), so that the thread the read blocks can keep up what must not wait for the box: a
    // window's painting and its answers to the desktop. Empty: the read just waits.
    virtual void setReadWaitHook(std::function<void()> hook) { (void)hook; }
    // When that thread next has something of its own to do, in milliseconds from now (the next
    // frame of a window's animation): a read's wait that would sleep past it ends then and the hook
    // runs, instead of the thread being woken by a timer of its own. Empty, or nothing returned: the
    // hook keeps its own pace.
    virtual void setReadWaitWake(std::function<std::optional<int>()> wake) { (void)wake; }
};

}  // namespace shell
