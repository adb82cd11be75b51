// downloader-report: every bench's upgrades, from the record's history, on one page.
#include <filesystem>
#include <string>
#include <vector>

#include "record/record_files.h"
#include "report/chart_library.h"
#include "report/report_command.h"
#include "report/report_host.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/window/start_text.h"
#include "platform/windows/window/wide_text.h"
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    std::vector<std::string> arguments = shell::win32::commandLineArguments();
    // From the Start menu or Explorer the program has a console of its own, which shows nothing of
    // use: it is hidden, and what goes wrong is said in a box instead. Opened in Explorer without
    // arguments, it does what the Start menu's entry does.
    DWORD processes[2];
    const bool ownConsole = GetConsoleProcessList(processes, 2) == 1;
    if (ownConsole) ShowWindow(GetConsoleWindow(), SW_HIDE);
    if (ownConsole && arguments.empty()) arguments.push_back("--open");
#else
    const std::vector<std::string> arguments(argv + 1, argv + argc);
#endif
    shell::RecordFiles& files = shell::platformRecordFiles();
    std::string errors;
    report::ReportIo io;
    io.standardOutput = [&](std::string_view text) { files.writeStream(shell::RecordFiles::Stream::Output, text); };
    io.standardError = [&](std::string_view text) {
        errors += text;
        files.writeStream(shell::RecordFiles::Stream::Error, text);
    };
    io.recordFolder = shell::recordFolder();
    io.chartLibrary = [](std::string& why) { return report::readChartLibrary(report::programFolder(), why); };
    io.openPage = report::openInBrowser;
    std::error_code error;
    io.openFolder = std::filesystem::temp_directory_path(error);
    const int status = report::runReport(arguments, io);
#ifdef _WIN32
    if (ownConsole && status != 0 && !errors.empty())
        MessageBoxW(nullptr, shell::win32::widen(shell::win32::boxText(errors)).c_str(), L"Upgrade report",
                    MB_OK | MB_SETFOREGROUND | MB_ICONERROR);
#endif
    return status;
}
