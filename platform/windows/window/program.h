// The Win32 backend's program entry (shell::runProgram): the common controls and the standard
// streams, then the session on the Win32 desktop.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "window/program.h"
#include "platform/windows/window/main_frm.h"

namespace shell::win32 {

// The window shown centred, then events until it closes (FormCreate has run; its boxes came
// before the window). Returns when it has closed.
void showAndRun(TForm1& form);
// FormCreate, then showAndRun.
void runForm(TForm1& form);

// The Win32 desktop: the main window TForm1 with the Windows serial port, and the message loop.
class Win32Desktop : public Desktop {
public:
    // port: the port --port named; empty: the one DOWNLOADER_COM1 names, else COM1.
    explicit Win32Desktop(std::string port = {}) : port_(std::move(port)) {}
    std::unique_ptr<SerialLink> makeLink() override;
    Form& makeWindow(const Program& program, std::unique_ptr<SerialLink> link) override;
    void run() override { showAndRun(*form_); }

private:
    std::string port_;
    std::unique_ptr<TForm1> form_;
};

// Standard output and error of a program of the windowed kind: where it was started with them
// redirected (to a file or a pipe), the C run time writes there; otherwise they go nowhere.
void attachStandardStreams();

}  // namespace shell::win32
