// The Windows serial port as the program's SerialLink.
//
// The port and the line come from the caller (LineSettings: 115200 baud, 8N1, DTR and RTS on, no
// flow control); the port as the operator names it ("COM5", or a whole device name such as
// "\\.\COM12"), which the link keeps as its name; the device path it opens stays inside it. Not shared: while one program holds the
// port, another cannot open it. A port that went away (a pulled USB adapter) makes the link lost,
// and open() takes it again once it is back. An open that fails says why as a value (openFailure():
// no such port, with the ports this PC has; not a serial port; in use).
//
// The send queue, the receive buffer, the reads' waits and what a failure means are PortLink's; the
// link owns the port as a byte port (Win32Port). The port is used with overlapped I/O: a read's wait
// is one wait for the port's first byte and for the thread's window messages together, so that the
// program sleeps until a byte comes, the window has something to do (a paint, a message sent to it,
// the next frame of its animation) or the read's time is over; what came with the first byte is then taken
// at once. The port's settings name '.' as the event character: the box ends each answer to a block
// with it, and common USB adapters hand on what they hold when it comes instead of waiting out their
// latency timer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "link/port_link.h"

struct _DCB;

namespace shell::win32 {

class Win32Port;

class Win32SerialLink : public shell::PortLink {
public:
    // The platform's COM1, where no port is named (resolvePort).
    static constexpr const char* kCom1 = "COM1";
    // The box ends every answer to a block with it ("ok.", "er.").
    static constexpr char kEventChar = '.';

    // A port's device name: "COM5" -> "\\.\COM5"; a name that starts with "\\" is taken as it is.
    static std::string deviceName(std::string_view port);
    // The line the link sets on its port, over what the port had (a DCB of Windows): the settings'
    // speed, bits and modem lines, no flow control, and kEventChar as the event character.
    static void setLine(const LineSettings& line, _DCB& dcb);
    // The serial ports of this PC, as the system lists them ("COM3", "COM7"), in their numbers' order.
    static std::vector<std::string> portsHere();

    explicit Win32SerialLink(LineSettings settings, LinkClock& clock = steadyLinkClock());
    // A port by its name ("COM5") or device name ("\\.\COM5"), which the link reports as its name.
    explicit Win32SerialLink(std::string portName);
    ~Win32SerialLink() override;

    // The Windows error that made the link lost (0 while it is not, or when it was abandoned).
    unsigned long lostError() const;

    // Bytes received and not yet read: in the link's buffer and in the port's queue.
    std::size_t waiting();

private:
    Win32SerialLink(LineSettings settings, LinkClock& clock, Win32Port* port);

    Win32Port& port_;
};

}  // namespace shell::win32
