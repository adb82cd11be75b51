#include "platform/windows/window/program.h"

#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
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
#include "app/program_start.h"
#include "app/working_folder.h"

namespace shell::win32 {

void showAndRun(TForm1& form) {
    if (form.closed()) return;
    form.showCentred();
    form.runEventLoop();
}

void runForm(TForm1& form) {
    form.create();
    showAndRun(form);
}

std::unique_ptr<SerialLink> Win32Desktop::makeLink() {
    // The port as the operator names it (COM5, \\.\COM12); the link reaches its device.
    return std::make_unique<Win32SerialLink>(port_.empty() ? portFromEnvironment(Win32SerialLink::kCom1) : port_);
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

int runProgram(int, char**, const Program& program) {
    win32::attachStandardStreams();
    // The command line first (from the wide API): help, version, the ports and its errors open no
    // window; they go to the console of whoever started the program, or into a box.
    const StartHost host{"COM5 or \\\\.\\COM12", "COM1", [] { return win32::serialPortLines(win32::serialPorts()); },
                         [&program](const Exit& exit) {
                             win32::sayOutsideWindow(program.name, exit.text, exit.toStandardError);
                         }};
    // The console programs (downloader-cli.exe) always run without a window: headless, or a rack.
    std::vector<std::string> arguments = win32::commandLineArguments();
    const auto given = [&arguments](std::string_view option) {
        return std::find_if(arguments.begin(), arguments.end(), [option](const std::string& argument) {
                   return argument == option || argument.starts_with(std::string(option) + "=");
               }) != arguments.end();
    };
    if (win32::isConsoleProgram() && !given("--headless") && !given("--rack"))
        arguments.insert(arguments.begin(), "--headless");
    const auto start =
        startFromCommandLine(arguments, program.name, program.version, program.generation, host);
    if (const int* status = std::get_if<int>(&start)) return *status;
    const Options& options = std::get<Options>(start);
    if (options.rack) {
        if (!win32::isConsoleProgram()) {
            // A window program has no console to draw the rack on.
            win32::sayOutsideWindow(program.name,
                                    std::string(program.name) + ": --rack runs in a console: use " + program.name +
                                        "-cli.exe\n",
                                    true);
            return exit_status::kUsage;
        }
        win32::RackHost rack;
        return runRack(program.name, program.generation, options, rack);
    }
    if (options.headless) {
        win32::HeadlessPlatform headless;
        return runHeadless(program, options, headless);
    }
    // Started without a folder where the operator's files are not (from the Start menu, or the
    // program opened in Explorer): the operator picks the folder; cancelled, the program ends.
    if (options.folder.empty() && !hasOperatorFiles(program.generation)) {
        const std::string title = std::string(program.name) +
                                  (program.generation == Generation::Current
                                       ? ": choose the folder with the include files (inc) and images"
                                       : ": choose the folder with install.inc and rom.bin");
        const auto folder = win32::pickFolder(title);
        if (!folder) return 0;
        if (const auto why = enterFolder(*folder)) {
            win32::sayOutsideWindow(program.name, std::string(program.name) + ": " + *why + "\n", true);
            return exit_status::kUsage;
        }
    }

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    win32::Win32Desktop desktop(options.port);
    return runSession(program, desktop);
}

}  // namespace shell
