/*
 * Runs the report command: arguments become Options, the paths (or the record folder when none are
 * given) become history files, buildReport counts them, and the result goes out as a JSON summary
 * or as an HTML page written to a file or to standard output and perhaps opened. Every outside
 * effect (output, the chart library, the folders, the opening) goes through ReportIo, and each
 * ending returns one of the exit codes the help text names.
 */
#include "report/report_command.h"

#include <fstream>
#include <vector>

#include "record/record_files.h"
#include "report/history_report.h"
#include "report/report_page.h"
#include "report/summary_json.h"

namespace report {

namespace fs = std::filesystem;

namespace {

struct Options {
    std::optional<std::string> out;
    DateRange range;
    bool summary = false;
    bool open = false;
    std::vector<fs::path> paths;
};

std::string inQuotes(std::string_view text) { return "'" + std::string(text) + "'"; }

std::string helpText() {
    return std::string(kProgram) + ": the upgrades recorded in history.csv, on one page with charts.\n\n" +
           reportUsage() +
           "\n"
           "  PATH             a record folder, a folder whose sub-folders are record folders\n"
           "                   (one a bench), or a history file; default: the record folder\n"
           "  --out FILE|-     the page's file, or - for standard output;\n"
           "                   default: upgrade-report.html in the current folder\n"
           "  --since DATE     only attempts from DATE on (YYYY-MM-DD, UTC)\n"
           "  --until DATE     only attempts up to DATE, that day included\n"
           "  --summary        one JSON object on standard output instead of the page\n"
           "  --open           open the page in the default browser once written (without\n"
           "                   --out, the page goes to the folder of temporary files)\n"
           "  --help           this text\n"
           "\n"
           "Exit status: 0 the report is written (also for an empty history), 1 it cannot be\n"
           "written, 2 usage, or no history found.\n";
}

// Parses the arguments; a usage error is said and gives nothing.
std::optional<Options> parse(std::span<const std::string> arguments, ReportIo& io, bool& help) {
    Options options;
    const auto usage = [&](const std::string& what) {
        io.standardError(std::string(kProgram) + ": " + what + "\n" + reportUsage());
        return std::nullopt;
    };
    std::vector<std::string_view> given;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // A lone "-" is a path, not an option, and after "--" every argument is a path even when
        // it starts with "-".
        if (optionsEnded || !argument.starts_with("-") || argument == "-") {
            options.paths.push_back(utf8Path(argument));
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::string_view name = argument;
        std::optional<std::string> attached;
        // "--out=page.html" splits into the name "--out" and the value "page.html"; "--out=" gives
        // an attached empty value.
        if (const auto equals = name.find('='); equals != std::string_view::npos) {
            attached = argument.substr(equals + 1);
            name = name.substr(0, equals);
        }
        // Names are compared after splitting, so "--out=a" then "--out b" is refused as given
        // twice.
        for (const std::string_view before : given)
            if (before == name) return usage(std::string(name) + " is given twice");
        given.push_back(name);
        // Help ends the parsing at once, so arguments after it are not checked.
        if (name == "--help" || name == "-h") {
            help = true;
            return options;
        }
        if (name == "--summary" || name == "--open") {
            if (attached) return usage(std::string(name) + " takes no value");
            (name == "--summary" ? options.summary : options.open) = true;
            continue;
        }
        if (name != "--out" && name != "--since" && name != "--until") return usage("unknown option " + inQuotes(name));
        std::string value;
        if (attached) value = *attached;
        else if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("--")) value = arguments[++i];
        if (name == "--out") {
            if (value.empty()) return usage("--out needs a file name, or - for standard output");
            options.out = value;
            continue;
        }
        // A missing value arrives here empty and is refused, quoted as ''.
        if (!isDateText(value)) return usage(std::string(name) + " takes a date as 2026-12-01, not " + inQuotes(value));
        (name == "--since" ? options.range.since : options.range.until) = value;
    }
    // Dates in this form compare as text in day order; equal bounds are allowed and report one
    // day.
    if (!options.range.since.empty() && !options.range.until.empty() && options.range.since > options.range.until)
        return usage("--since " + options.range.since + " is after --until " + options.range.until);
    // These checks run after the loop, so the order of the options does not matter.
    if (options.summary && (options.out || options.open))
        return usage("--summary writes no page: give it without --out and --open");
    if (options.open && options.out == "-") return usage("--open needs a page in a file, not on standard output");
    return options;
}

bool writeFile(const fs::path& path, const std::string& text, std::string& why) {
    // The stream is checked after each step; close is checked too, since it flushes the text and
    // can fail.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (out) out.close();
    if (out) return true;
    std::error_code error;
    // With an error_code, is_directory gives false instead of throwing when it cannot tell.
    why = fs::is_directory(path, error) ? "it is a folder" : "it cannot be written";
    return false;
}

}  // namespace

std::string reportUsage() {
    // The second line is indented by the width of "Usage: " and the program's name, so "[--open]"
    // lines up under "[--out".
    return std::string("Usage: ") + kProgram + " [--out FILE|-] [--since DATE] [--until DATE] [--summary]\n" +
           "       " + std::string(std::string_view(kProgram).size(), ' ') + " [--open] [PATH...]\n";
}

// The bytes are read as UTF-8 through u8string, whatever the local code page is.
fs::path utf8Path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

int runReport(std::span<const std::string> arguments, ReportIo& io) {
    bool help = false;
    std::optional<Options> options = parse(arguments, io, help);
    // help is checked first, since parse returns with help set before the arguments are all read.
    if (help) {
        io.standardOutput(helpText());
        return kReportWritten;
    }
    if (!options) return kReportUsage;
    const std::string program = std::string(kProgram) + ": ";

    if (options->paths.empty()) {
        if (!io.recordFolder) {
            io.standardError(
                program +
                "the programs keep no record here (DOWNLOADER_RECORD_DIR is off): name a folder or a file.\n" +
                reportUsage());
            return kReportUsage;
        }
        options->paths.push_back(*io.recordFolder);
    }
    const HistoryFiles found = findHistoryFiles(options->paths);
    for (const std::string& missing : found.missing) io.standardError(program + missing + "\n");
    // Any missing path stops the run once every missing one is said, even when other paths hold
    // history.
    if (!found.missing.empty()) return kReportUsage;
    if (found.files.empty()) {
        std::string where;
        for (const fs::path& path : options->paths) where += (where.empty() ? "" : ", ") + shell::pathText(path);
        io.standardError(program + "no history found in " + where + " (no history.csv or history-pending.csv).\n");
        return kReportUsage;
    }

    const HistoryReport report = buildReport(found.files, options->range);
    for (const Unreadable& line : report.unreadable)
        io.standardError(program + line.file + (line.line > 0 ? ", line " + std::to_string(line.line) : std::string()) +
                         ", cannot be read (" + line.why + "); it is left out.\n");

    // The summary needs no chart library and writes no file.
    if (options->summary) {
        io.standardOutput(summaryJson(report));
        return kReportWritten;
    }

    std::string library;
    // The library is fetched only when there is something to chart, so an empty history still
    // gives a page without it.
    if (report.totals.attempts > 0) {
        std::string why;
        const std::optional<std::string> script = io.chartLibrary(why);
        if (!script) {
            io.standardError(program + "the chart library is missing (" + why +
                             "): the program is not installed whole.\n");
            return kReportNotWritten;
        }
        library = *script;
    }
    const std::string page = reportPage(report, library);
    if (options->out == "-") {
        io.standardOutput(page);
        return kReportWritten;
    }
    // Without --out the page is kDefaultPage in the current folder, or in io.openFolder when it is
    // to be opened.
    const fs::path file = options->out ? utf8Path(*options->out)
                                       : (options->open ? io.openFolder / kDefaultPage : fs::path(kDefaultPage));
    std::string why;
    if (!writeFile(file, page, why)) {
        io.standardError(program + "cannot write " + shell::pathText(file) + ": " + why + ".\n");
        return kReportNotWritten;
    }
    // When opening fails the page is already written, so the message says where it is, though the
    // exit says not written.
    if (options->open && !io.openPage(file, why)) {
        io.standardError(program + "the report is in " + shell::pathText(file) + ", but it cannot be opened: " + why +
                         ".\n");
        return kReportNotWritten;
    }
    return kReportWritten;
}

}  // namespace report
