#include "platform/windows/window/program.h"

#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/headless/headless_platform.h"
#include "platform/windows/headless/rack_host.h"
#include "platform/windows/serial/port_list.h"
#include "platform/windows/serial/win32_serial_link.h"
#include "platform/windows/window/folder_picker.h"
#include "platform/windows/window/start_text.h"
#include "headless/headless.h"
#include "record/exit_status.h"
#include "app/run_program.h"

namespace shell::win32 {

void showAndRun(TForm1& form) {
    form.showCentred();
    form.runEventLoop();
}

Form& Win32Desktop::makeWindow(const Program& program, std::unique_ptr<SerialLink> link) {
    form_ = std::make_unique<TForm1>(program.generation, program.name, program.caption, std::move(link));
    return *form_;
}

namespace {

// Points a C stream at a handle the process was given, where the run time did not already.
void attachStream(FILE* stream, DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    if (_fileno(stream) >= 0 && _get_osfhandle(_fileno(stream)) != -1) return;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) return;
    if (_dup2(fd, _fileno(stream) >= 0 ? _fileno(stream) : (stream == stdout ? 1 : 2)) != 0) return;
    std::setvbuf(stream, nullptr, _IONBF, 0);
}

}  // namespace

void attachStandardStreams() {
    attachStream(stdout, STD_OUTPUT_HANDLE);
    attachStream(stderr, STD_ERROR_HANDLE);
}

}  // namespace shell::win32

namespace shell {

int platformMain(int, char**, const Program& program) {
    win32::attachStandardStreams();
    // The command line from the wide API: help, version, the ports and its errors open no window;
    // they go to the console of whoever started the program, or into a box.
    std::vector<std::string> arguments = win32::commandLineArguments();
    // The console programs (downloader-cli.exe) always run without a window: headless, or a rack.
    const auto given = [&arguments](std::string_view option) {
        return std::find_if(arguments.begin(), arguments.end(), [option](const std::string& argument) {
                   return argument == option || argument.starts_with(std::string(option) + "=");
               }) != arguments.end();
    };
    if (win32::isConsoleProgram() && !given("--headless") && !given("--rack"))
        arguments.insert(arguments.begin(), "--headless");
    const auto say = [&program](const Exit& exit) {
        win32::sayOutsideWindow(program.name, exit.text, exit.toStandardError);
    };
    PlatformServices services{
        {"COM5 or \\\\.\\COM12", win32::Win32SerialLink::kCom1,
         [] { return win32::serialPortLines(win32::serialPorts()); }, say},
        [](const LineSettings& line) { return std::make_unique<win32::Win32SerialLink>(line); },
        [&](const Options& options) {
            if (!win32::isConsoleProgram()) {
                // A window program has no console to draw the rack on.
                say({exit_status::kUsage,
                     std::string(program.name) + ": --rack runs in a console: use " + program.name + "-cli.exe\n", true});
                return exit_status::kUsage;
            }
            win32::RackHost rack;
            return runRack(program.name, program.generation, options, rack);
        },
        [] { return std::make_unique<win32::HeadlessPlatform>(); },
        [](const Program&, std::function<std::unique_ptr<SerialLink>()> makeLink) -> std::unique_ptr<Desktop> {
            INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
            InitCommonControlsEx(&controls);
            return std::make_unique<win32::Win32Desktop>(std::move(makeLink));
        },
        [](std::string_view title) { return win32::pickFolder(title); },
    };
    return runProgram(arguments, program, services);
}

}  // namespace shell
