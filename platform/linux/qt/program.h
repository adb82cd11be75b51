// The Qt desktop: the application's main window TForm1 with the real serial port (termios), and
// Qt's event loop until the window closes; and the Linux program's start (platformMain).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/linux/qt/main_frm.h"
#include "platform/linux/qt/stop_signal_watch.h"
#include "window/program.h"

namespace shell::qt {

// The window shown centred, then events until it closes (FormCreate has run; its boxes came
// before the window). Returns when it has closed.
void showAndRun(TForm1& form);

// Whether the window has somewhere to show, from the environment as Qt reads it: a platform
// named in QT_QPA_PLATFORM that needs no display server (offscreen, minimal, a frame buffer),
// else an X display (DISPLAY) or a Wayland one (WAYLAND_DISPLAY). getenv: the variable's value,
// or nothing where it is unset.
bool displayFound(const std::function<const char*(const char*)>& getenv);

class QtDesktop : public Desktop {
public:
    // The QApplication is built now (a display was found before).
    QtDesktop(const Program& program, char* programPath, std::function<std::unique_ptr<SerialLink>()> makeLink);
    ~QtDesktop() override;
    std::unique_ptr<SerialLink> makeLink() override { return makeLink_(); }
    // The window; the stop signals are its user's close from here on.
    Form& makeWindow(const Program& program, std::unique_ptr<SerialLink> link) override;
    void run() override { showAndRun(*form_); }

private:
    struct Application;
    std::unique_ptr<Application> application_;
    std::function<std::unique_ptr<SerialLink>()> makeLink_;
    // Installed as the desktop is made, so that a signal during start-up is the close too.
    StopSignalWatch stops_;
    std::unique_ptr<TForm1> form_;
};

}  // namespace shell::qt
