// The Windows serial port as the program's SerialLink.
//
// The port and the line come from the caller (LineSettings: 115200 baud, 8N1, DTR and RTS on, no
// flow control); by default COM1, or the port named by the environment variable DOWNLOADER_COM1
// ("COM5", or a whole device name such as "\\.\COM12"). Not shared: while one program holds the
// port, another cannot open it. A port that went away (a pulled USB adapter) makes the link lost,
// and open() takes it again once it is back. An open that fails says why as a value (openFailure():
// no such port, with the ports this PC has; not a serial port; in use).
//
// The send queue, the receive buffer and the reads' rules are PortLink's. The port is used with
// overlapped I/O: a read's wait is one wait for the port's first byte and for the thread's window
// messages together, so that the program sleeps until a byte comes, the window has something to
// do (a paint, a message sent to it, a timer of its animation) or the read's time is over; what
// came with the first byte is then taken at once. The port's settings name '.' as the event
// character: the box ends each answer to a block with it, and common USB adapters hand on what
// they hold when it comes instead of waiting out their latency timer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/port_link.h"

struct _DCB;

namespace shell::win32 {

class Win32SerialLink : public shell::PortLink {
public:
    static constexpr const char* kCom1 = "COM1";
    // The box ends every answer to a block with it ("ok.", "er.").
    static constexpr char kEventChar = '.';

    // The device that stands for COM1: DOWNLOADER_COM1, else kCom1, as a device name.
    static std::string com1Device();
    // A port's device name: "COM5" -> "\\.\COM5"; a name that starts with "\\" is taken as it is.
    static std::string deviceName(std::string_view port);
    // The line the link sets on its port, over what the port had (a DCB of Windows): the settings'
    // speed, bits and modem lines, no flow control, and kEventChar as the event character.
    static void setLine(const LineSettings& line, _DCB& dcb);
    // The serial ports of this PC, as the system lists them ("COM3", "COM7"), in their numbers' order.
    static std::vector<std::string> portsHere();

    explicit Win32SerialLink(LineSettings settings);
    // A port by its name ("COM5") or device name ("\\.\COM5"); COM1 by default.
    explicit Win32SerialLink(std::string port = portFromEnvironment(kCom1));
    ~Win32SerialLink() override;
    Win32SerialLink(const Win32SerialLink&) = delete;
    Win32SerialLink& operator=(const Win32SerialLink&) = delete;

    const std::string& device() const { return device_; }
    std::string portName() const override { return device_; }

    // The Windows error that made the link lost (0 while it is not, or when it was abandoned).
    unsigned long lostError() const { return lostError_; }

    // Bytes received and not yet read: in the link's buffer and in the port's queue.
    std::size_t waiting();

private:
    std::optional<OpenFailure> openDevice() override;
    void closeDevice() override;
    std::size_t writeDevice(std::span<const std::uint8_t> bytes) override;
    std::size_t readDevice(std::span<std::uint8_t> into, int ms) override;
    // The wait wakes for the window's messages itself: it is given the read's whole time.
    int waitSliceMs() const override;
    void discardDeviceInput() override;
    void drainDevice() override;

    // Why the port could not be opened, from the system's error.
    OpenFailure failureOf(unsigned long error) const;
    // The ports this PC has but this one.
    std::vector<std::string> otherPortsHere() const;
    bool configure();
    // Claims the port for this link among all programs; false when another link holds it.
    bool claim();
    // Starts the read of the next byte, unless one is under way or has its byte.
    void startRead();
    // Waits up to ms for the read under way, waking for the window's messages too; true when it
    // has ended.
    bool awaitRead(int ms);
    // Takes the result of a read that has ended; false while it is under way.
    bool harvestRead();
    // Drops the byte of a read that has ended (a flush, the idle drain).
    void dropReadByte();
    // Takes the bytes the port holds, up to into's size, without waiting.
    std::size_t takeHeld(std::span<std::uint8_t> into);
    // Waits up to ms for an overlapped operation on the port to end, cancelling it after that;
    // returns 0 with the bytes it moved in n, or the Windows error (ERROR_TIMEOUT when it had to be
    // cancelled).
    unsigned long finish(void* overlapped, unsigned long ms, unsigned long& n);
    // A call on the port failed with this error: a port that went away makes the link lost; any
    // other failure is forgiven once, and makes the link lost when the next call fails too, so a
    // port that only fails is never polled in a loop.
    void failed(unsigned long error);
    void succeeded() { failedBefore_ = false; }

    // The overlapped reads and writes (their OVERLAPPED and events) and the byte a read waits for.
    struct Io;
    enum class Read { idle, underWay, done };

    std::string device_;
    void* handle_;            // the port's HANDLE; INVALID_HANDLE_VALUE while closed
    void* claim_ = nullptr;  // the named object that claims the port while it is open
    std::unique_ptr<Io> io_;
    Read read_ = Read::idle;
    bool failedBefore_ = false;
    unsigned long lostError_ = 0;
};

}  // namespace shell::win32
