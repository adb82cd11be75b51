/*
 * Turns the errno of a failed open into an OpenFailure for the operator. A missing device gets the
 * list of ports that serialPorts finds. A refused one is looked up with stat, and its owner, group
 * and mode go to refusedAdvice, with names from the user and group databases. Any other errno
 * keeps the system's own text.
 */
#include "platform/linux/termios/open_reason.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "link/open_failure.h"
#include "platform/linux/termios/port_list.h"

namespace shell::posix {

namespace {

// The number itself when the user database has no entry for it.
std::string userName(uid_t uid) {
    const passwd* p = ::getpwuid(uid);
    return p != nullptr ? p->pw_name : std::to_string(uid);
}

std::string groupName(gid_t gid) {
    const group* g = ::getgrgid(gid);
    return g != nullptr ? g->gr_name : std::to_string(gid);
}

}  // namespace

// Checks go group, then owner, then everyone. For example, crw-rw---- root:dialout gives "join
// dialout". The same mode with root's group skips both, since owner and group are 0, and falls
// through to "only root".
std::string refusedAdvice(const DeviceAccess& device) {
    const bool groupReadsAndWrites = (device.mode & S_IRGRP) != 0 && (device.mode & S_IWGRP) != 0;
    if (groupReadsAndWrites && device.group != 0)
        return "join the group '" + device.groupName + "' that may use it (sudo adduser $USER " + device.groupName +
               "), then log in again";
    const bool ownerReadsAndWrites = (device.mode & S_IRUSR) != 0 && (device.mode & S_IWUSR) != 0;
    if (ownerReadsAndWrites && device.owner != 0)
        return "only the user '" + device.ownerName + "' may open it";
    // Everyone may read and write, so the refusal comes from something other than the mode.
    if ((device.mode & S_IROTH) != 0 && (device.mode & S_IWOTH) != 0)
        return "the system refused it although the device's mode lets everyone use it";
    return "only root may open it; ask the administrator for a group that may use it";
}

OpenFailure openFailureFor(const std::string& port, const std::string& path, int error) {
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        // A name without a device, or a device node without hardware behind it.
        {
        // The ports --list-ports shows: the same list, from the same place.
        std::vector<std::string> ports;
        // The same default roots as --list-ports; each device is moved out because the rest of the
        // info is dropped.
        for (SerialPortInfo& there : serialPorts()) ports.push_back(std::move(there.device));
        return noSuchPort(port, ports);
    }
    // Also a port held by another program's flock, which the termios link passes on as EBUSY.
    case EBUSY:
        return portInUse(port);
    case EACCES:
    case EPERM: {
        struct stat st {};
        // If the device cannot be looked at, the failure carries no advice.
        if (::stat(path.c_str(), &st) != 0) return accessRefused(port, "");
        return accessRefused(port, refusedAdvice({st.st_mode, st.st_uid, st.st_gid, userName(st.st_uid),
                                                   groupName(st.st_gid)}));
    }
    case ENOTTY:
        return notASerialPort(port, "not a terminal");
    default:
        return otherOpenFailure(port, std::strerror(error));
    }
}

}  // namespace shell::posix
