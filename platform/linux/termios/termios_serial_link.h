// The real serial port as the program's SerialLink, on Linux: a terminal device through termios.
//
// The device and the line come from the caller (LineSettings: 115200 baud, 8N1, DTR and RTS on, no
// flow control; raw); by default COM1 is /dev/ttyS0, or the device named by the environment variable
// DOWNLOADER_COM1 (a USB adapter, or stb-sim's pseudo-terminal). An open that fails says why as a
// value (openFailure(): no such port, with the ports there are; not a serial port; in use; access
// refused, with who may open it).
// Not shared: the device is opened by its canonical path and held with flock(LOCK_EX | LOCK_NB) and
// TIOCEXCL, so a second open of the same device, by this program or another, under any of its
// names, fails. A port that went away (lost) is opened again by open() once the device is back.
//
// The send queue, the receive buffer, the reads' waits and what a failure means are PortLink's; the
// link owns the device as a byte port. Reads wait with poll and take the device's bytes with one
// system call. A hang-up (POLLHUP, POLLERR, a read or write failing with EIO) is the device gone.
// At open the driver is asked for low-latency mode, so that a USB adapter hands the box's short
// answers on at once (low_latency.h); the first open says on standard error whether it took, and the
// adapter's latency timer where its driver shows one. Closing gives the old mode back.
#pragma once

#include <cstdint>
#include <string>

#include "link/port_link.h"

namespace shell::posix {

class TermiosSerialLink : public shell::PortLink {
public:
    static constexpr const char* kCom1 = "/dev/ttyS0";
    // The device that stands for COM1: DOWNLOADER_COM1, else kCom1.
    static std::string com1Device();

    // clock: what the link waits by (a test's own, for the window's retries).
    explicit TermiosSerialLink(LineSettings settings, LinkClock& clock = steadyLinkClock());
    explicit TermiosSerialLink(std::string device = com1Device());
    ~TermiosSerialLink() override;

    const std::string& device() const { return settings().port; }
};

}  // namespace shell::posix
