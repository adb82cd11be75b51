// The Qt desktop: the application's main window TForm1 with the real serial port (termios), and
// Qt's event loop until the window closes.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/qt/main_frm.h"
#include "platform/linux/qt/stop_signal_watch.h"
#include "window/program.h"

namespace shell::qt {

// The window shown centred, then events until it closes (FormCreate has run; its boxes came
// before the window). Returns when it has closed.
void showAndRun(TForm1& form);
// FormCreate, then showAndRun.
void runForm(TForm1& form);

class QtDesktop : public Desktop {
public:
    // The port --port named; empty: the one DOWNLOADER_COM1 names, else COM1.
    explicit QtDesktop(std::string port = {}) : port_(std::move(port)) {}
    std::unique_ptr<SerialLink> makeLink() override;
    // The window; the stop signals are its user's close from here on.
    Form& makeWindow(const Program& program, std::unique_ptr<SerialLink> link) override;
    void run() override { showAndRun(*form_); }

private:
    std::string port_;
    // Installed as the desktop is made, so that a signal during start-up is the close too.
    StopSignalWatch stops_;
    std::unique_ptr<TForm1> form_;
};

}  // namespace shell::qt
