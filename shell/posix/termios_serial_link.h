// The real serial port as the program's SerialLink, on Linux: a terminal device through termios.
//
// COM1 is /dev/ttyS0, or the device named by the environment variable DOWNLOADER_COM1 (a USB
// adapter, or stb-sim's pseudo-terminal). 115200 baud, 8N1, DTR and RTS on, no flow control, raw.
// Not shared: the device is opened by its canonical path and held with flock(LOCK_EX | LOCK_NB) and
// TIOCEXCL, so a second open of the same device, by this program or another, under any of its
// names, fails. A port that went away (lost) is opened again by open() once the device is back.
//
// Sent bytes are collected and handed to the device in one write: before every read, every
// flushInput, when 2048 are waiting, and at pushOutput(), which the owner calls whenever its event
// loop runs. The bytes on the wire and their order are those of the sends. Reads wait with poll and
// take the device's bytes into the link's one receive buffer, a whole answer with one system call.
// A hang-up (POLLHUP, POLLERR, a read or write failing with EIO) makes the link lost.
// At open the driver is asked for low-latency mode, so that a USB adapter hands the box's short
// answers on at once (low_latency.h); the first open says on standard error whether it took, and the
// adapter's latency timer where its driver shows one. Closing gives the old mode back.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/posix/low_latency.h"
#include "shell/serial_link.h"

namespace shell::posix {

class TermiosSerialLink : public shell::SerialLink {
public:
    static constexpr std::size_t kOutputBatch = 2048;

    // The device that stands for COM1.
    static std::string com1Device();

    explicit TermiosSerialLink(std::string device = com1Device());
    ~TermiosSerialLink() override;
    TermiosSerialLink(const TermiosSerialLink&) = delete;
    TermiosSerialLink& operator=(const TermiosSerialLink&) = delete;

    const std::string& device() const { return device_; }
    std::string portName() const override { return device_; }

    bool open() override;
    bool isOpen() const override { return open_; }
    bool sendByte(std::uint8_t b) override;
    bool sendText(std::string_view text) override;
    bool sendBytes(std::span<const std::uint8_t> bytes) override;
    bool readByte(std::uint8_t& b) override;
    void flushInput() override;
    void drainIdle() override;
    std::int64_t nowMs() const override;
    bool lost() const override { return lost_; }
    void abandon() override;
    bool abandoned() const override { return abandoned_; }

    // Closes the port; every operation then fails at once.
    void close();

    // Why an open was refused for lack of permission, for standard error: the group that owns the
    // device, which the user must be in.
    static std::string permissionHint(const std::string& device);

    // While a read waits for the box, the window is kept alive through this hook (repaints, the
    // desktop's pings): it is called between slices of the wait, at most every kKeepAliveMs,
    // never from inside the port and never nested; not as soon as an answer has come (the next
    // block would wait for it), unless bytes keep coming for two of those periods.
    static constexpr int kWaitSliceMs = 20;
    static constexpr int kKeepAliveMs = 40;
    void setReadWaitHook(std::function<void()> hook) override { waitHook_ = std::move(hook); }

    // Hands what is queued to the device now. The owner calls it on every pass of its event loop,
    // and where it is about to be busy a while (building a message box); with nothing queued it
    // costs nothing.
    void pushOutput() override {
        if (usable() && !pending_.empty()) flushOutput();
    }

private:
    using Clock = std::chrono::steady_clock;

    bool usable() const { return open_ && !lost_; }
    // The reason an open failed, on standard error.
    void sayWhyNot(const std::string& path, int error) const;
    bool takeReceived(std::uint8_t& b);
    // Waits up to ms for the device to have bytes; false on a time-out, or when it hung up (the
    // link is then lost).
    bool waitForInput(int ms);
    void readDevice();
    void dropReceived() { received_ = receivedEnd_ = 0; }
    bool flushOutput();
    void markLost();
    void closeDevice();
    // Asks for low-latency mode on the device just opened; says the outcome the first time.
    void askLowLatency(const std::string& path);
    // Calls the wait hook if it last ran afterMs ago or more.
    void keepWindowAlive(int afterMs);

    std::string device_;
    int fd_ = -1;
    std::vector<std::uint8_t> pending_;
    std::array<std::uint8_t, 4096> inbox_{};  // received bytes taken from the device
    std::size_t received_ = 0;                 // the next of them to read
    std::size_t receivedEnd_ = 0;
    bool open_ = false;
    bool lost_ = false;
    bool abandoned_ = false;
    int reading_ = 0;  // readByte calls running; the idle drain waits for them
    std::function<void()> waitHook_;
    Clock::time_point hookRan_{};
    bool hookEverRan_ = false;
    bool inHook_ = false;
    LowLatency lowLatency_;
    bool lowLatencySaid_ = false;
};

}  // namespace shell::posix
