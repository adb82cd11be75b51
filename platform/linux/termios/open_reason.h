// Why a terminal device could not be opened, in the words the operator needs: the serial ports
// that do exist, and who may open a device that refused this user.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "protocol/serial_link.h"

namespace shell::posix {

// The serial ports under dev (/dev): ttyS*, ttyUSB* and ttyACM* that exist, in their numbers' order
// ("/dev/ttyS2" before "/dev/ttyS10"). A ttyS* whose driver says in sys (/sys) that no port is
// behind it (class/tty/NAME/type 0: the kernel makes a few such nodes on every PC) is left out.
std::vector<std::string> serialPortsIn(const std::filesystem::path& dev, const std::filesystem::path& sys = "/sys");

// What a user refused a device can do, from the device's owner, group and mode: join its group
// when that group may read and write it (never root's group), else who may open it.
struct DeviceAccess {
    mode_t mode;
    uid_t owner;
    gid_t group;
    std::string ownerName;
    std::string groupName;
};
std::string refusedAdvice(const DeviceAccess& device);

// The reason for an open that failed with errno `error` on the device at path (already resolved).
OpenFailure openFailureFor(const std::string& port, const std::string& path, int error);

}  // namespace shell::posix
