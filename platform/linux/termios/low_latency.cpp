/*
 * Sets and clears the serial driver's ASYNC_LOW_LATENCY flag through TIOCGSERIAL and TIOCSSERIAL,
 * and reads an adapter's latency timer from sysfs. requestLowLatency records in LowLatency whether
 * it turned the flag on itself, and restoreLowLatency must get that same record and the same
 * still-open fd, so it clears only a flag this program set. lowLatencyNote turns the record into
 * the line for standard error.
 */
#include "platform/linux/termios/low_latency.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace shell::posix {

LowLatency requestLowLatency(int fd) {
    LowLatency asked;
    serial_struct settings{};
    // On ENOTTY or EINVAL the record keeps its defaults: NotSerial, setHere false.
    if (::ioctl(fd, TIOCGSERIAL, &settings) != 0) {
        // A terminal that is no serial port has no serial settings at all.
        if (errno == ENOTTY || errno == EINVAL) return asked;
        asked.outcome = LowLatency::Outcome::Refused;
        asked.error = errno;
        return asked;
    }
    // Already on: setHere stays false, so the restore at close leaves the mode on for whoever set
    // it.
    if ((settings.flags & ASYNC_LOW_LATENCY) != 0) {
        asked.outcome = LowLatency::Outcome::On;
        return asked;
    }
    settings.flags |= ASYNC_LOW_LATENCY;
    if (::ioctl(fd, TIOCSSERIAL, &settings) != 0) {
        asked.outcome = errno == ENOTTY ? LowLatency::Outcome::NotSerial : LowLatency::Outcome::Refused;
        asked.error = errno;
        return asked;
    }
    // Some drivers take the settings and keep their own: read back what holds now.
    serial_struct now{};
    // A read-back that fails counts as NotTaken, and then nothing is undone at close.
    const bool on = ::ioctl(fd, TIOCGSERIAL, &now) == 0 && (now.flags & ASYNC_LOW_LATENCY) != 0;
    asked.outcome = on ? LowLatency::Outcome::On : LowLatency::Outcome::NotTaken;
    asked.setHere = on;
    return asked;
}

void restoreLowLatency(int fd, const LowLatency& asked) {
    // Nothing to undo unless the mode was set here; a negative fd is a closed port.
    if (!asked.setHere || fd < 0) return;
    serial_struct settings{};
    // The flags are read fresh so only the one bit changes; if the device is gone the read fails
    // and nothing is written.
    if (::ioctl(fd, TIOCGSERIAL, &settings) != 0) return;
    settings.flags &= ~ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &settings);
}

std::string lowLatencyNote(const std::string& path, const LowLatency& asked) {
    const std::string start = "port: " + path + ": low-latency mode ";
    switch (asked.outcome) {
    case LowLatency::Outcome::On: return start + "on";
    case LowLatency::Outcome::NotSerial: return start + "not available (not a serial driver)";
    case LowLatency::Outcome::Refused: return start + "refused by the driver (" + std::strerror(asked.error) + ")";
    case LowLatency::Outcome::NotTaken: return start + "not taken by the driver";
    }
    // Reached only for a value outside the enum: the bare prefix.
    return start;
}

std::vector<std::filesystem::path> latencyTimerPaths(const std::filesystem::path& sysfsRoot, const std::string& tty) {
    return {sysfsRoot / "class" / "tty" / tty / "device" / "latency_timer",
            sysfsRoot / "bus" / "usb-serial" / "devices" / tty / "latency_timer"};
}

std::optional<int> adapterLatencyTimerMs(const std::filesystem::path& sysfsRoot, const std::string& device) {
    const std::string tty = std::filesystem::path(device).filename().string();
    // "/dev/ttyUSB0" gives "ttyUSB0"; a path ending in "/" gives an empty name, and "." or ".."
    // would not name a tty folder.
    if (tty.empty() || tty == "." || tty == "..") return std::nullopt;
    for (const std::filesystem::path& path : latencyTimerPaths(sysfsRoot, tty)) {
        std::ifstream in(path);
        int ms = -1;
        // An unreadable file, a non-number or a negative value moves on to the next path; "16" in
        // the file gives 16.
        if (in >> ms && ms >= 0) return ms;
    }
    return std::nullopt;
}

}  // namespace shell::posix
