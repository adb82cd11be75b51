// The Windows serial port as the program's SerialLink.
//
// COM1 is \\.\COM1, or the port named by the environment variable DOWNLOADER_COM1 ("COM5", or a
// whole device name such as "\\.\COM12"). 115200 baud, 8N1, DTR and RTS on, no flow control; not
// shared: while one program holds the port, another cannot open it. A port that went away (a
// pulled USB adapter) makes the link lost, and open() takes it again once it is back.
//
// Sent bytes are collected and handed to the port in batches, one write each: before every read,
// every flushInput, at each idle drain, on pushOutput, and when 2048 are waiting. Reads take what
// the port holds into the link's own buffer, a whole answer with one call.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/serial_link.h"

namespace shell::win32 {

class Win32SerialLink : public shell::SerialLink {
public:
    static constexpr std::size_t kOutputBatch = 2048;
    static constexpr std::size_t kDriverQueue = 2048;  // the port's own input and output queues

    // The device that stands for COM1.
    static std::string com1Device();
    // A port's device name: "COM5" -> "\\.\COM5"; a name that starts with "\\" is taken as it is.
    static std::string deviceName(std::string_view port);

    explicit Win32SerialLink(std::string device = com1Device());
    ~Win32SerialLink() override;
    Win32SerialLink(const Win32SerialLink&) = delete;
    Win32SerialLink& operator=(const Win32SerialLink&) = delete;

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
    void pushOutput() override {
        if (usable() && !pending_.empty()) flushOutput();
    }

    // Hands what is queued to the port, then closes it; every operation then fails at once.
    void close();

    // The Windows error that made the link lost (0 while it is not, or when it was abandoned).
    unsigned long lostError() const { return lostError_; }

    // Bytes received and not yet read: in the link's buffer and in the port's queue.
    std::size_t waiting();

    // While a read waits for the box, the window is kept alive through this hook (repaints, the
    // desktop's messages): it is called between slices of the wait, at most every kKeepAliveMs,
    // never from inside the port and never nested; not as soon as an answer has come (the next
    // block would wait for it), unless bytes keep coming for two of those periods.
    static constexpr int kWaitSliceMs = 20;
    static constexpr int kKeepAliveMs = 40;
    void setReadWaitHook(std::function<void()> hook) override { waitHook_ = std::move(hook); }

private:
    using Clock = std::chrono::steady_clock;

    bool usable() const { return open_ && !lost_; }
    // Why the port could not be opened, for standard error.
    std::string openFailure(unsigned long error) const;
    bool configure();
    // Claims the port for this link among all programs; false when another link holds it.
    bool claim();
    bool takeReceived(std::uint8_t& b);
    // Waits up to ms (0: only looks) for bytes and takes what the port holds into the link's
    // buffer. False when nothing came, or the port failed (the link may then be lost).
    bool readPort(int ms);
    bool setReadWait(int ms);
    bool flushOutput();
    void dropReceived() { received_ = receivedEnd_ = 0; }
    // A call on the port failed with this error: a port that went away makes the link lost; any
    // other failure is forgiven once, and makes the link lost when the next call fails too, so a
    // port that only fails is never polled in a loop.
    void failed(unsigned long error);
    void succeeded() { failedBefore_ = false; }
    void markLost(unsigned long error);
    void closeHandle();
    // Calls the wait hook if it last ran afterMs ago or more.
    void keepWindowAlive(int afterMs);

    std::string device_;
    void* handle_;            // the port's HANDLE; INVALID_HANDLE_VALUE while closed
    void* claim_ = nullptr;  // the named object that claims the port while it is open
    std::vector<std::uint8_t> pending_;
    std::array<std::uint8_t, 4096> inbox_{};  // received bytes taken from the port
    std::size_t received_ = 0;                 // the next of them to read
    std::size_t receivedEnd_ = 0;
    int readWaitMs_ = -1;  // the read time-out the port is set to
    bool open_ = false;
    bool lost_ = false;
    bool abandoned_ = false;
    bool failedBefore_ = false;
    unsigned long lostError_ = 0;
    int reading_ = 0;  // readByte calls running; the idle drain waits for them
    std::function<void()> waitHook_;
    Clock::time_point lastHook_{};
    bool hookRan_ = false;
    bool inHook_ = false;
};

}  // namespace shell::win32
