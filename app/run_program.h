// The one start of both programs on every platform: the command line read (help, version, the
// list of ports, what was wrong), the port chosen, then a rack, the run without a window, or the
// window on the platform's desktop (with the folder asked for when the program starts where the
// operator's files are not). A platform only says what it has: its ports and where a text goes,
// its serial link, its rack and headless parts, its desktop and its folder picker.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/program_start.h"
#include "headless/headless.h"
#include "link/line_settings.h"
#include "window/program.h"

namespace shell {

struct PlatformServices {
    // The port example and the platform's COM1, the list of ports, and where a text goes.
    StartHost start;
    // The serial port on these settings, not yet opened (start-up opens it).
    std::function<std::unique_ptr<SerialLink>(const LineSettings&)> makeLink;
    // A rack of positions, each a headless run of its own; returns the exit status.
    std::function<int(const Options&)> runRack;
    // The platform's part of a run without a window (the stops, the word read unechoed).
    std::function<std::unique_ptr<HeadlessPlatform>()> headless;
    // The desktop the window runs on, its link made by makeLink when the session starts; none
    // where there is none (no display), once that was said.
    std::function<std::unique_ptr<Desktop>(const Program&, std::function<std::unique_ptr<SerialLink>()> makeLink)>
        openDesktop;
    // The platform's folder picker, once the desktop is open: the folder chosen (UTF-8), or none
    // when the operator cancels.
    std::function<std::optional<std::string>(std::string_view title)> pickFolder;
};

// The title of the folder picker for a program started without its folder.
std::string folderPickerTitle(const Program& program);

// The program's run from its arguments (after the program's name, in UTF-8) to its exit status.
int runProgram(std::span<const std::string> arguments, const Program& program, const PlatformServices& services);

// The program on this platform: its services, then runProgram (defined once per platform).
int platformMain(int argc, char** argv, const Program& program);

}  // namespace shell
