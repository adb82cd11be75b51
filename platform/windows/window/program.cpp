#include "platform/windows/window/program.h"

#include <commctrl.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "record/session_record.h"
#include "platform/windows/serial/win32_serial_link.h"

namespace shell::win32 {

void runForm(TForm1& form) {
    form.create();
    if (form.closed()) return;
    form.showCentred();
    form.runEventLoop();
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
    using win32::TForm1;
    win32::attachStandardStreams();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);

    TForm1 form(program.generation, program.name, program.caption, std::make_unique<win32::Win32SerialLink>());
    // The record of the session on disk, from before start-up to the end.
    SessionRecord record(recordFolder(), {program.name, program.version, form.link().portName()},
                         [&form] { return form.link().nowMs(); });
    form.driver().setRecord(&record);
    const std::unique_ptr<shell::FormHandlers> handlers = program.makeHandlers(form, form.link(), record);
    form.attach(*handlers);
    win32::runForm(form);
    form.driver().setRecord(nullptr);
    return 0;
}

}  // namespace shell
