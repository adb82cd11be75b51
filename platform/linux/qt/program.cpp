#include "platform/linux/qt/program.h"

#include <QApplication>
#include <QEventLoop>

#include "platform/linux/termios/termios_serial_link.h"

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

std::unique_ptr<SerialLink> QtDesktop::makeLink() { return std::make_unique<posix::TermiosSerialLink>(); }

Form& QtDesktop::makeWindow(const Program& program, std::unique_ptr<SerialLink> link) {
    form_ = std::make_unique<TForm1>(program.generation, QString::fromLatin1(program.caption), std::move(link));
    return *form_;
}

}  // namespace shell::qt

namespace shell {

int runProgram(int argc, char** argv, const Program& program) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(program.name));
    // The program ends when its window closes, and only then (not when a message box is the
    // last window left).
    QApplication::setQuitOnLastWindowClosed(false);
    qt::QtDesktop desktop;
    return runSession(program, desktop);
}

}  // namespace shell
