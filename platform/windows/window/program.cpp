#include "platform/windows/window/program.h"

#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/windows/serial/win32_serial_link.h"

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

std::unique_ptr<SerialLink> Win32Desktop::makeLink() { return std::make_unique<Win32SerialLink>(); }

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
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    win32::Win32Desktop desktop(program.name);
    return runSession(program, desktop);
}

}  // namespace shell
