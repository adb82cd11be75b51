#include "platform/linux/qt/program.h"

#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/termios/port_list.h"
#include "platform/linux/termios/termios_serial_link.h"
#include "window/program_start.h"

namespace shell::qt {

void runForm(TForm1& form) {
    QEventLoop loop;
    form.onClosed = [&loop] { loop.quit(); };
    form.create();
    if (form.closed()) return;
    form.showCentred();
    loop.exec();
    form.onClosed = nullptr;
}

}  // namespace shell::qt

namespace shell {

int runProgram(int argc, char** argv, const Program& program) {
    using qt::TForm1;
    // The command line first: help, version, the ports and its errors need no display.
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    const StartHost host{"/dev/ttyUSB0", "/dev/ttyS0",
                         [] { return posix::serialPortLines(posix::serialPorts()); },
                         [](const Exit& exit) { std::fputs(exit.text.c_str(), exit.toStandardError ? stderr : stdout); }};
    const auto start = startFromCommandLine(arguments, program.name, program.version, program.generation, host);
    if (const int* status = std::get_if<int>(&start)) return *status;
    const Options& options = std::get<Options>(start);

    // Qt is given no arguments of the command line: they are the program's.
    int qtArgc = std::min(argc, 1);
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName(QString::fromLatin1(program.name));
    // The program ends when its window closes, and only then (not when a message box is the
    // last window left).
    QApplication::setQuitOnLastWindowClosed(false);

    // --port, else the port DOWNLOADER_COM1 names, else COM1.
    const std::string port = options.port.empty() ? posix::TermiosSerialLink::com1Device() : options.port;
    TForm1 form(program.generation, QString::fromLatin1(program.caption), std::make_unique<shell::posix::TermiosSerialLink>(port));
    // The record of the session on disk, from before start-up to the end.
    SessionRecord record(recordFolder(), {program.name, program.version, form.link().portName()},
                         [&form] { return form.link().nowMs(); });
    form.driver().setRecord(&record);
    const std::unique_ptr<shell::FormHandlers> handlers = program.makeHandlers(form, form.link(), record);
    form.attach(*handlers);
    qt::runForm(form);
    form.driver().setRecord(nullptr);
    return 0;
}

}  // namespace shell
