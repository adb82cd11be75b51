// The rack file: one line a box position, its operator's folder and its port, e.g.
//   # bench 2, left rack
//   box1  /dev/ttyUSB0
//   box 2 COM5
// The port is the line's last word, the folder what comes before it (blanks inside allowed). Blank
// lines and lines starting with # are left out. A line that is not a position is an error naming
// the line.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace shell {

struct RackPosition {
    std::string folder;
    std::string port;
    int line = 0;  // in the file, from 1

    bool operator==(const RackPosition&) const = default;
};

// The positions in the file's order, or what is wrong ("rack.txt, line 3: ...").
using RackFile = std::variant<std::vector<RackPosition>, std::string>;

// name: the file as the operator named it, for the errors; isFolder: whether a folder (UTF-8) is there.
RackFile parseRackFile(std::string_view text, std::string_view name,
                       const std::function<bool(const std::string&)>& isFolder);

}  // namespace shell
