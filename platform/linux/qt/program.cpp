/*
 * Starts the Linux program: platformMain collects the platform services (serial ports over
 * termios, the rack run, the headless platform, the Qt desktop and a folder picker) and hands them
 * to runProgram. QtDesktop owns the QApplication, the link maker, the stop-signal watch and the
 * window. makeWindow builds TForm1 and makes the stop signals its user's close, and run shows it
 * and runs events until it closes. displayFound is checked before any QApplication is built.
 */
#include "platform/linux/qt/program.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_program.h"
#include "platform/linux/headless/headless_platform.h"
#include "platform/linux/headless/rack_host.h"
#include "platform/linux/termios/port_list.h"
#include "platform/linux/termios/termios_serial_link.h"

namespace shell::qt {

void showAndRun(TForm1& form) {
    QEventLoop loop;
    // Closing the window ends loop.exec below.
    form.onClosed = [&loop] { loop.quit(); };
    form.showCentred();
    loop.exec();
    // The callback refers to the local loop, which is gone once this returns.
    form.onClosed = nullptr;
}

bool displayFound(const std::function<const char*(const char*)>& getenv) {
    const auto set = [&](const char* name) {
        const char* value = getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (set("QT_QPA_PLATFORM")) {
        // "wayland;xcb": the first that starts is taken; only these two need a display server.
        const std::string_view platforms = getenv("QT_QPA_PLATFORM");
        std::size_t from = 0;
        // Each piece between semicolons is checked, including an empty last one; "wayland;xcb"
        // finds only display-server platforms and falls through to DISPLAY, while
        // "offscreen:size=…" gives "offscreen" and returns true.
        while (from <= platforms.size()) {
            std::size_t to = platforms.find(';', from);
            if (to == std::string_view::npos) to = platforms.size();
            const std::string_view platform = platforms.substr(from, to - from);
            const std::string_view name = platform.substr(0, platform.find(':'));  // "offscreen:size=..."
            // Covers the wayland variants as well as plain "wayland".
            if (!name.empty() && name != "xcb" && !name.starts_with("wayland")) return true;
            from = to + 1;
        }
    }
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// The application with no argument of the command line: they are the program's.
struct QtDesktop::Application {
    // QApplication keeps argc and argv for its whole life; they are declared before it, so they
    // are set up first and outlive it.
    explicit Application(char* programPath) : argv{programPath, nullptr}, application(argc, argv) {}
    int argc = 1;
    char* argv[2];
    QApplication application;
};

QtDesktop::QtDesktop(const Program& program, char* programPath, std::function<std::unique_ptr<SerialLink>()> makeLink)
    : application_(std::make_unique<Application>(programPath)), makeLink_(std::move(makeLink)) {
    QApplication::setApplicationName(QString::fromLatin1(program.name));
    // The program ends when its window closes, and only then (not when a message box is the
    // last window left).
    QApplication::setQuitOnLastWindowClosed(false);
}

QtDesktop::~QtDesktop() = default;

Form& QtDesktop::makeWindow(const Program& program, std::unique_ptr<SerialLink> link) {
    form_ = std::make_unique<TForm1>(program.generation, QString::fromLatin1(program.caption), std::move(link));
    // From start-up on: a box of FormCreate's is answered by the stop too.
    stops_.watch([form = form_.get()] { form->userClose(); });
    return *form_;
}

}  // namespace shell::qt

namespace shell {

int platformMain(int argc, char** argv, const Program& program) {
    // Skips the program path; with argc 0 the range is empty.
    const std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    // A static, writable array, so that the path handed to QApplication stays valid for its whole
    // life.
    static char noName[] = "";
    char* programPath = argc > 0 ? argv[0] : noName;
    const auto say = [](const Exit& exit) { std::fputs(exit.text.c_str(), exit.toStandardError ? stderr : stdout); };
    PlatformServices services{
        {"/dev/ttyUSB0", posix::TermiosSerialLink::kCom1, [] { return posix::serialPortLines(posix::serialPorts()); },
         say},
        [](const LineSettings& line) { return std::make_unique<posix::TermiosSerialLink>(line); },
        [&program](const Options& options) {
            posix::RackHost rack;
            // The rack host lives only for this run.
            return runRack(program.name, program.generation, options, rack);
        },
        [] { return std::make_unique<posix::HeadlessPlatform>(); },
        [&](const Program& started, std::function<std::unique_ptr<SerialLink>()> makeLink) -> std::unique_ptr<Desktop> {
            // Qt ends the program when it finds no display: say so first, and what runs without one.
            if (!qt::displayFound([](const char* name) { return std::getenv(name); })) {
                // Printed before returning, since Qt itself would end the program without a
                // display.
                say({2, std::string(started.name) + ": no display was found; --headless runs without one\n", true});
                return nullptr;
            }
            // programPath points into argv or the static array, both valid for the program's life.
            return std::make_unique<qt::QtDesktop>(started, programPath, std::move(makeLink));
        },
        [](std::string_view title) -> std::optional<std::string> {
            const QString folder = QFileDialog::getExistingDirectory(
                nullptr, QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())), QDir::homePath());
            // An empty folder means the dialog was cancelled.
            if (folder.isEmpty()) return std::nullopt;
            return folder.toStdString();
        },
    };
    return runProgram(arguments, program, services);
}

}  // namespace shell
