// Why a terminal device could not be opened, in the words the operator needs: the serial ports
// that do exist (those --list-ports shows), and who may open a device that refused this user.
#pragma once

#include <sys/types.h>

#include <string>

#include "protocol/serial_link.h"

namespace shell::posix {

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
