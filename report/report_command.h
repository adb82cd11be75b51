// downloader-report's command line and its run, without a platform: what the program reads and
// writes goes through ReportIo, so that a test can stand in for the files and the streams.
//   downloader-report [--out FILE] [--since DATE] [--until DATE] [--summary] [--open] [PATH...]
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace report {

constexpr const char* kProgram = "downloader-report";
constexpr const char* kDefaultPage = "upgrade-report.html";

enum ReportStatus { kReportWritten = 0, kReportNotWritten = 1, kReportUsage = 2 };

struct ReportIo {
    std::function<void(std::string_view)> standardOutput;
    std::function<void(std::string_view)> standardError;
    // The record folder the programs write (nothing: recording is off, or no folder is known).
    std::optional<std::filesystem::path> recordFolder;
    // The chart library's script; nothing when it is not beside the program (why says where it was looked for).
    std::function<std::optional<std::string>(std::string& why)> chartLibrary;
    // Opens the page in the default browser (--open); false with why when it cannot.
    std::function<bool(const std::filesystem::path& page, std::string& why)> openPage;
    // Where --open puts the page when --out is not given.
    std::filesystem::path openFolder;
};

std::string reportUsage();

// Runs the program; the exit status. Arguments as UTF-8, the program's name left out.
int runReport(std::span<const std::string> arguments, ReportIo& io);

// A path from UTF-8 text.
std::filesystem::path utf8Path(std::string_view text);

}  // namespace report
