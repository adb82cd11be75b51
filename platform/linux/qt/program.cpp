#include "platform/linux/qt/program.h"

#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/headless/headless_platform.h"
#include "platform/linux/headless/rack_host.h"
#include "platform/linux/termios/port_list.h"
#include "platform/linux/termios/termios_serial_link.h"
#include "headless/headless.h"
#include "app/program_start.h"

namespace shell::qt {

void showAndRun(TForm1& form) {
    if (form.closed()) return;
    QEventLoop loop;
    form.onClosed = [&loop] { loop.quit(); };
    form.showCentred();
    loop.exec();
    form.onClosed = nullptr;
}

void runForm(TForm1& form) {
    form.create();
    showAndRun(form);
}

std::unique_ptr<SerialLink> QtDesktop::makeLink() {
    return std::make_unique<posix::TermiosSerialLink>(port_.empty() ? posix::TermiosSerialLink::com1Device() : port_);
}

Form& QtDesktop::makeWindow(const Program& program, std::unique_ptr<SerialLink> link) {
    form_ = std::make_unique<TForm1>(program.generation, QString::fromLatin1(program.caption), std::move(link));
    // From start-up on: a box of FormCreate's is answered by the stop too.
    stops_.watch([form = form_.get()] { form->userClose(); });
    return *form_;
}

}  // namespace shell::qt

namespace shell {

int runProgram(int argc, char** argv, const Program& program) {
    // The command line first: help, version, the ports and its errors need no display.
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    const StartHost host{"/dev/ttyUSB0", "/dev/ttyS0", [] { return posix::serialPortLines(posix::serialPorts()); },
                         [](const Exit& exit) {
                             std::fputs(exit.text.c_str(), exit.toStandardError ? stderr : stdout);
                         }};
    const auto start = startFromCommandLine(arguments, program.name, program.version, program.generation, host);
    if (const int* status = std::get_if<int>(&start)) return *status;
    const Options& options = std::get<Options>(start);
    // A rack of positions, each a headless run of its own: no display either.
    if (options.rack) {
        posix::RackHost rack;
        return runRack(program.name, program.generation, options, rack);
    }
    // A run without a window needs no display: no QApplication is built for it.
    if (options.headless) {
        posix::HeadlessPlatform headless;
        return runHeadless(program, options, headless);
    }

    // Qt is given no argument of the command line: they are the program's.
    int qtArgc = std::min(argc, 1);
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QString::fromLatin1(program.name));
    // The program ends when its window closes, and only then (not when a message box is the
    // last window left).
    QApplication::setQuitOnLastWindowClosed(false);
    qt::QtDesktop desktop(options.port);
    return runSession(program, desktop);
}

}  // namespace shell
