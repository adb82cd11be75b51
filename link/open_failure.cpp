/*
 * Words each port-open failure as one sentence, "Serial port <name>: <reason>.", paired with its
 * kind. Each builder supplies only the reason, so every backend's failures read alike.
 */
#include "link/open_failure.h"

namespace shell {

namespace {

OpenFailure failure(OpenFailureKind kind, std::string_view port, std::string_view why) {
    return {kind, "Serial port " + std::string(port) + ": " + std::string(why) + "."};
}

}  // namespace

OpenFailure noSuchPort(std::string_view port, const std::vector<std::string>& portsHere) {
    std::string list;
    // The separator goes only between names: {"COM1", "COM3"} gives "COM1, COM3", and no names
    // gives "none".
    for (const std::string& name : portsHere) list += (list.empty() ? "" : ", ") + name;
    return failure(OpenFailureKind::NoSuchPort, port,
                   "no such port (ports here: " + (list.empty() ? std::string("none") : list) + ")");
}

OpenFailure notASerialPort(std::string_view port, std::string_view what) {
    // An empty what leaves out the parentheses.
    return failure(OpenFailureKind::NotASerialPort, port,
                   what.empty() ? std::string("not a serial port") : "not a serial port (" + std::string(what) + ")");
}

OpenFailure portInUse(std::string_view port) {
    return failure(OpenFailureKind::InUse, port, "in use by another program");
}

OpenFailure accessRefused(std::string_view port, std::string_view advice) {
    // Advice, when given, follows a semicolon.
    return failure(OpenFailureKind::AccessRefused, port,
                   advice.empty() ? std::string("access refused") : "access refused; " + std::string(advice));
}

OpenFailure otherOpenFailure(std::string_view port, std::string_view systemText) {
    // The system's text is always put in parentheses, even when empty.
    return failure(OpenFailureKind::Other, port, "cannot be opened (" + std::string(systemText) + ")");
}

}  // namespace shell
