// Low-latency mode of a serial port, and the latency timer of a USB adapter behind it.
//
// The box answers each block with three bytes and waits for the next block. A USB serial adapter
// holds the bytes it receives until its buffer fills or its latency timer runs out (16 ms is a usual
// default), so each answer can wait that long before the program sees it. Asked for low-latency
// mode (ASYNC_LOW_LATENCY), a driver that knows it hands bytes on at once, and an adapter's driver
// sets its timer to the least it has. The link asks at open, says on standard error once whether it
// took and what the adapter's timer is, and gives the old setting back at close.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shell::posix {

// What asking the driver for low-latency mode came to.
struct LowLatency {
    enum class Outcome {
        On,         // the driver has it on now
        NotSerial,  // the device is no serial driver's (a pseudo-terminal): it has no such mode
        Refused,    // the driver refused to set it (error says why)
        NotTaken,   // the driver took the request but the mode is still off
    };
    Outcome outcome = Outcome::NotSerial;
    int error = 0;
    bool setHere = false;  // it was off and was turned on here: to be turned off again at close
};

// Asks the driver of the open terminal fd for low-latency mode.
LowLatency requestLowLatency(int fd);

// Turns the mode off again if requestLowLatency turned it on; the driver's other flags stay as they
// are. A device that has gone away is left alone.
void restoreLowLatency(int fd, const LowLatency& asked);

// The line for standard error, without its newline: "port: PATH: low-latency mode on" and so on.
std::string lowLatencyNote(const std::string& path, const LowLatency& asked);

// Where a USB adapter's driver shows the latency timer of the tty named (e.g. "ttyUSB0"), under the
// sysfs root (normally "/sys"): by its tty class and by the usb-serial bus, in that order.
std::vector<std::filesystem::path> latencyTimerPaths(const std::filesystem::path& sysfsRoot, const std::string& tty);

// The adapter's latency timer in milliseconds for the device (its path, e.g. "/dev/ttyUSB0"), as
// the first readable file of latencyTimerPaths says; nothing when its driver shows none (a serial
// port of the machine itself, an adapter without such a timer, a pseudo-terminal).
std::optional<int> adapterLatencyTimerMs(const std::filesystem::path& sysfsRoot, const std::string& device);

}  // namespace shell::posix
