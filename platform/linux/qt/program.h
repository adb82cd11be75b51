// The Qt desktop: the application's main window TForm1 with the real serial port (termios), and
// Qt's event loop until the window closes.
#pragma once

#include <memory>
#include <string>

#include "platform/linux/qt/main_frm.h"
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
    Form& makeWindow(const Program& program, std::unique_ptr<SerialLink> link) override;
    void run() override { showAndRun(*form_); }

private:
    std::string port_;
    std::unique_ptr<TForm1> form_;
};

}  // namespace shell::qt
