#include "platform/linux/qt/program.h"

#include <QApplication>
#include <QEventLoop>

#include "platform/linux/termios/termios_serial_link.h"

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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(program.name));
    // The program ends when its window closes, and only then (not when a message box is the
    // last window left).
    QApplication::setQuitOnLastWindowClosed(false);

    TForm1 form(program.generation, QString::fromLatin1(program.caption), std::make_unique<shell::posix::TermiosSerialLink>());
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
