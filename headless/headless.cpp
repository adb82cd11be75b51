#include "headless/headless.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "headless/console_desktop.h"
#include "rack/run_events.h"
#include "app/exit_status.h"

namespace shell {

int runHeadless(const Program& program, const Options& options, ConsolePlatform& platform) {
    const bool legacy = program.generation == Generation::Legacy;
    // The word comes first, before the port is opened; it is never shown, logged or recorded.
    const std::optional<std::string> word = platform.readHiddenLine(
        legacy ? "Supervisor word (not shown; empty for none): " : "Download mode word (not shown): ");
    if (platform.waits().stopAsked()) return exit_status::kStopped;
    if (!legacy && (!word || word->empty())) {
        std::fprintf(stderr,
                     "%s: no mode word on standard input: give the download mode's word as one line\n",
                     program.name);
        return exit_status::kUsage;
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

    std::ofstream file;
    std::ostream* json = nullptr;
    const bool jsonOnStandardOutput = options.json && *options.json == "-";
    if (jsonOnStandardOutput) {
        json = &std::cout;
    } else if (options.json) {
        const std::u8string name(options.json->begin(), options.json->end());
        file.open(std::filesystem::path(name), std::ios::out | std::ios::app | std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "%s: cannot write the JSON lines to %s\n", program.name, options.json->c_str());
            return exit_status::kUsage;
        }
        json = &file;
    }

    ConsoleSettings settings;
    if (options.waitForBox) settings.waitForBoxMs = options.waitForBox->count();
    settings.question = options.onAddressMismatch == OnAddressMismatch::Continue ? QuestionAnswer::No : QuestionAnswer::Yes;
    settings.logOnStandardOutput = !jsonOnStandardOutput && !(options.events && *options.events == "-");
    ConsoleDesktop desktop([&] { return platform.makeLink(options.port); }, platform.waits(), settings,
                           word.value_or(std::string()), json);
    std::optional<RunEvents> events;
    if (eventsOut) events.emplace(*eventsOut, [&desktop] { return desktop.form().link().nowMs(); });
    desktop.watch(events ? &*events : nullptr, platform.standardErrorIsTerminal());
    const int status = runSession(program, desktop);
    desktop.ended(status);
    return status;
}

}  // namespace shell
