#include "headless/headless.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>

#include "headless/headless_desktop.h"
#include "rack/run_events.h"
#include "record/exit_status.h"
#include "record/record_files.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// Opens the JSON lines' file for appending, or says why it cannot take them. Only a regular file
// (or a name not yet taken) is opened: a FIFO nobody reads would hold the open for ever, a device
// takes the lines nowhere a script can read them.
std::optional<std::string> openJsonFile(const std::string& name, std::ofstream& file) {
    const fs::path path(std::u8string(name.begin(), name.end()));
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::is_directory(status)) return "it is a folder";
    if (fs::exists(status) && !fs::is_regular_file(status)) return "it is not a regular file";
    errno = 0;
    file.open(path, std::ios::out | std::ios::app | std::ios::binary);
    if (!file) return errno != 0 ? std::string(std::strerror(errno)) : std::string("it cannot be opened for writing");
    return std::nullopt;
}

}  // namespace

int runHeadless(const Program& program, const Options& options, HeadlessPlatform& platform) {
    const auto started = std::chrono::system_clock::now();
    const bool legacy = program.generation == Generation::Legacy;

    // Where the JSON goes is settled before anything starts: a file that cannot take it is the
    // command line's error, not something learnt after the upgrade.
    std::ofstream file;
    std::ostream* json = nullptr;
    const bool jsonOnStandardOutput = options.json && *options.json == "-";
    if (jsonOnStandardOutput) {
        json = &std::cout;
    } else if (options.json) {
        if (const auto why = openJsonFile(*options.json, file)) {
            std::fprintf(stderr, "%s: cannot write the JSON object to %s: %s\n", program.name, options.json->c_str(),
                         why->c_str());
            return exit_status::kUsage;
        }
        json = &file;
    }

    // A file named from the command line, appended to; "-" is standard output.
    const auto open = [&program](const std::string& name, std::ofstream& file, const char* what) -> std::ostream* {
        if (name == "-") return &std::cout;
        file.open(std::filesystem::path(std::u8string(name.begin(), name.end())),
                  std::ios::out | std::ios::app | std::ios::binary);
        if (!file) std::fprintf(stderr, "%s: cannot write the %s to %s\n", program.name, what, name.c_str());
        return file ? &file : nullptr;
    };
    std::ofstream eventsFile;
    std::ostream* eventsOut = nullptr;
    if (options.events && (eventsOut = open(*options.events, eventsFile, "events")) == nullptr)
        return exit_status::kUsage;

    // A run that ends before its session: the object says so all the same.
    const auto endsEarly = [&](int status, std::string reason) {
        if (json == nullptr) return status;
        AttemptEntry entry;
        entry.start = started;
        entry.program = program.name;
        entry.version = program.version;
        entry.port = options.port;
        entry.bench = benchName();
        entry.status = status;
        entry.reason = std::move(reason);
        entry.waitingMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now() - started).count();
        writeJsonLine(*json, entry);
        return status;
    };

    // The word comes next, before the port is opened; it is never shown, logged or recorded.
    const std::optional<std::string> word = platform.readHiddenLine(
        legacy ? "Supervisor word (not shown; empty for none): " : "Download mode word (not shown): ",
        kLongestWordLine);
    if (platform.waits().stopAsked())
        return endsEarly(exit_status::kStopped, "stopped before the word was read (Ctrl-C, a signal, the console closed)");
    if (word && word->size() > kLongestWordLine) {
        const std::string why = "the line on standard input is longer than " + std::to_string(kLongestWordLine) +
                                " bytes: give the word as one short line";
        std::fprintf(stderr, "%s: %s\n", program.name, why.c_str());
        return endsEarly(exit_status::kUsage, why);
    }
    if (!legacy && (!word || word->empty())) {
        const std::string why = "no mode word on standard input: give the download mode's word as one line";
        std::fprintf(stderr, "%s: %s\n", program.name, why.c_str());
        return endsEarly(exit_status::kUsage, why);
    }

    HeadlessSettings settings;
    if (options.waitForBox) settings.waitForBoxMs = options.waitForBox->count();
    settings.question = options.onAddressMismatch == OnAddressMismatch::Continue ? QuestionAnswer::No : QuestionAnswer::Yes;
    settings.logOnStandardOutput = !jsonOnStandardOutput && !(options.events && *options.events == "-");
    HeadlessDesktop desktop([&] { return platform.makeLink(options.port); }, platform.waits(), settings,
                            word.value_or(std::string()), json,
                            jsonOnStandardOutput ? std::string("standard output") : options.json.value_or(""));
    std::optional<RunEvents> events;
    if (eventsOut) events.emplace(*eventsOut, [&desktop] { return desktop.form().link().nowMs(); });
    desktop.watch(events ? &*events : nullptr, platform.standardErrorIsTerminal());
    const int status = runSession(program, desktop);
    desktop.ended(status);
    return status;
}

}  // namespace shell
