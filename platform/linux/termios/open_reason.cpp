#include "platform/linux/termios/open_reason.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <tuple>

#include "link/open_failure.h"

namespace shell::posix {

namespace {

constexpr const char* kFamilies[] = {"ttyS", "ttyUSB", "ttyACM"};

std::string userName(uid_t uid) {
    const passwd* p = ::getpwuid(uid);
    return p != nullptr ? p->pw_name : std::to_string(uid);
}

std::string groupName(gid_t gid) {
    const group* g = ::getgrgid(gid);
    return g != nullptr ? g->gr_name : std::to_string(gid);
}

}  // namespace

// A UART the serial driver found no hardware for says type 0; where sysfs says nothing, the port counts.
bool noHardwareBehind(const std::filesystem::path& sys, const std::string& name) {
    std::ifstream type(sys / "class/tty" / name / "type");
    int value = -1;
    return type >> value && value == 0;
}

std::vector<std::string> serialPortsIn(const std::filesystem::path& dev, const std::filesystem::path& sys) {
    struct Found {
        int family;
        long number;
        std::string path;
    };
    std::vector<Found> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dev, ec)) {
        const std::string name = entry.path().filename().string();
        for (int f = 0; f < 3; ++f) {
            const std::string_view family = kFamilies[f];
            if (!name.starts_with(family) || name.size() == family.size()) continue;
            const std::string digits = name.substr(family.size());
            if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
            if (digits.size() > 9) continue;
            if (f == 0 && noHardwareBehind(sys, name)) continue;
            found.push_back({f, std::stol(digits), entry.path().string()});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return std::tie(a.family, a.number) < std::tie(b.family, b.number); });
    std::vector<std::string> paths;
    for (const Found& f : found) paths.push_back(f.path);
    return paths;
}

std::string refusedAdvice(const DeviceAccess& device) {
    const bool groupReadsAndWrites = (device.mode & S_IRGRP) != 0 && (device.mode & S_IWGRP) != 0;
    if (groupReadsAndWrites && device.group != 0)
        return "join the group '" + device.groupName + "' that may use it (sudo adduser $USER " + device.groupName +
               "), then log in again";
    const bool ownerReadsAndWrites = (device.mode & S_IRUSR) != 0 && (device.mode & S_IWUSR) != 0;
    if (ownerReadsAndWrites && device.owner != 0)
        return "only the user '" + device.ownerName + "' may open it";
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
        return noSuchPort(port, serialPortsIn("/dev"));
    case EBUSY:
        return portInUse(port);
    case EACCES:
    case EPERM: {
        struct stat st {};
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
