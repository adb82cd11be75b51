// The Win32 desktop and the Windows program's start (platformMain): the standard streams, the
// console programs' --headless, then runProgram with the common controls, the Windows serial
// port and the folder picker.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "window/program.h"
#include "platform/windows/window/main_frm.h"

namespace shell::win32 {

// The window shown centred, then events until it closes (FormCreate has run; its boxes came
// before the window). Returns when it has closed.
void showAndRun(TForm1& form);

// The Win32 desktop: the main window TForm1 with the Windows serial port, and the message loop.
class Win32Desktop : public Desktop {
public:
    // makeLink: the port the start chose, not yet opened.
    explicit Win32Desktop(std::function<std::unique_ptr<SerialLink>()> makeLink) : makeLink_(std::move(makeLink)) {}
    std::unique_ptr<SerialLink> makeLink() override { return makeLink_(); }
    Form& makeWindow(const Program& program, std::unique_ptr<SerialLink> link) override;
    void run() override { showAndRun(*form_); }

private:
    std::function<std::unique_ptr<SerialLink>()> makeLink_;
    std::unique_ptr<TForm1> form_;
};

// Standard output and error of a program of the windowed kind: where it was started with them
// redirected (to a file or a pipe), the C run time writes there; otherwise they go nowhere.
void attachStandardStreams();

}  // namespace shell::win32
