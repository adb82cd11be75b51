#include "shell/qt/program.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>

#include "shell/posix/termios_serial_link.h"

namespace shell::qt {

void pushOutputOnEventLoop(TForm1& form) {
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    if (loop == nullptr) return;
    // Each pass of the thread's event dispatcher, whether it is about to wait or not. (An event
    // posted per batch would cost a wake-up of the loop, a system call, for every block.)
    const auto push = [&form] { form.link().pushOutput(); };
    QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, &form, push);
    QObject::connect(loop, &QAbstractEventDispatcher::awake, &form, push);
}

void runForm(TForm1& form) {
    QEventLoop loop;
    form.onClosed = [&loop] { loop.quit(); };
    form.create();
    if (form.closed()) return;
    form.showCentred();
    loop.exec();
    form.onClosed = nullptr;
}

int runProgram(int argc, char** argv, const Program& program) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(program.name));
    // The program ends when its window closes, and only then (not when a message box is the
    // last window left).
    QApplication::setQuitOnLastWindowClosed(false);

    TForm1 form(program.generation, QString::fromLatin1(program.caption),
                std::make_unique<shell::posix::TermiosSerialLink>());
    pushOutputOnEventLoop(form);
    const std::unique_ptr<shell::FormHandlers> handlers = program.makeHandlers(form, form.link());
    form.attach(*handlers);
    runForm(form);
    return 0;
}

}  // namespace shell::qt
