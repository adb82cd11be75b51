// The real serial port as the program's SerialLink, through Qt's serial port module.
//
// COM1 is /dev/ttyS0, or the device named by the environment variable DOWNLOADER_COM1 (a USB
// adapter, or stb-sim's pseudo-terminal). 115200 baud, 8N1, DTR and RTS on, no flow control, raw;
// not shared: a second open of the same device, by this program or another, fails. A port that
// went away (lost) is opened again by open() once the device is back.
//
// Sent bytes are collected and handed to the system in batches: before every read, every
// flushInput, when 2048 are waiting, and as soon as the event loop runs. The bytes on the wire and
// their order are those of the sends. Reads take the device's bytes straight into the link's own
// buffer, a whole answer with one system call; bytes Qt took while the event loop ran come after
// them and before the device's.
#pragma once

#include <QObject>
#include <QSerialPort>
#include <QElapsedTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/serial_link.h"

namespace shell::qt {

class QtSerialLink : public shell::SerialLink {
public:
    static constexpr std::size_t kOutputBatch = 2048;

    // The device that stands for COM1.
    static std::string com1Device();

    explicit QtSerialLink(std::string device = com1Device());
    ~QtSerialLink() override;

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

    // Hands what is queued to the device now, where the window is about to be busy a while before
    // its event loop runs (building a message box).
    void pushOutput() override {
        if (usable() && !pending_.empty()) flushOutput();
    }

private:
    bool usable() const { return open_ && !lost_; }
    // A thousand calls a block: kept in line.
    void queue(std::uint8_t b) {
        pending_.push_back(b);
        if (!loopHooked_) [[unlikely]] hookEventLoop();
    }
    void hookEventLoop();
    bool takeReceived(std::uint8_t& b);
    // Waits up to ms for the device to have bytes; false on a time-out, or when it hung up (the
    // link is then lost).
    bool waitForInput(int ms);
    void readDevice();
    void dropReceived();
    bool flushOutput();
    // Looks at the port after a failed wait: a time-out is cleared; a hung-up or vanished device
    // makes the link lost.
    void checkPort();
    void markLost();
    // Calls the wait hook if it last ran afterMs ago or more.
    void keepWindowAlive(int afterMs);

    std::string device_;
    QSerialPort port_;
    QObject context_;  // owns the link's connections, which die with it
    std::vector<std::uint8_t> pending_;
    std::array<std::uint8_t, 4096> inbox_{};  // received bytes taken straight from the device
    std::size_t received_ = 0;                 // the next of them to read
    std::size_t receivedEnd_ = 0;
    bool loopHooked_ = false;  // the event loop pushes what is queued
    bool open_ = false;
    bool lost_ = false;
    bool abandoned_ = false;
    int opening_ = 0;  // counts the opens
    int reading_ = 0;  // readByte calls running; the idle drain waits for them
    std::function<void()> waitHook_;
    QElapsedTimer sinceHook_;
    bool inHook_ = false;
};

}  // namespace shell::qt
