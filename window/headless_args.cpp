/*
 * Decides whether the run is headless and reads the rest of the command line into HeadlessOptions
 * and at most one folder. It then moves into that folder, and only after that makes the console
 * platform and hands everything to runHeadless. Any wrong argument is written to standard error
 * under the program's name and returns the usage status before the platform is made.
 */
#include "window/headless_args.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "window/exit_status.h"

namespace shell {

std::optional<int> runHeadlessIfAsked(int argc, char** argv, const Program& program,
                                      const std::function<std::unique_ptr<ConsolePlatform>()>& makePlatform,
                                      bool always) {
    bool headless = always;
    // This first pass only looks for the flag, so a command line without it is returned unread for
    // the windowed start.
    for (int i = 1; i < argc; ++i) headless = headless || std::string_view(argv[i]) == "--headless";
    if (!headless) return std::nullopt;

    const auto wrong = [&](const std::string& what) {
        std::fprintf(stderr, "%s: %s\n", program.name, what.c_str());
        return exit_status::kUsage;
    };
    HeadlessOptions options;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--headless") continue;
        const bool takesValue = arg == "--port" || arg == "--json" || arg == "--wait-for-box" ||
                                arg == "--on-address-mismatch";
        // Checked before argv[++i] so that a value is never read past argc.
        if (takesValue && i + 1 >= argc) return wrong(std::string(arg) + " needs a value");
        if (arg == "--port") {
            options.port = argv[++i];
        } else if (arg == "--json") {
            options.json = argv[++i];
        } else if (arg == "--wait-for-box") {
            const char* value = argv[++i];
            char* end = nullptr;
            const double seconds = std::strtod(value, &end);
            // Rejects an empty value, trailing characters, negatives, NaN (which fails seconds >=
            // 0) and anything above 1e7; "2.5" gives 2500 ms.
            if (*value == '\0' || *end != '\0' || !(seconds >= 0) || seconds > 1e7)
                return wrong("--wait-for-box needs a number of seconds");
            options.waitForBoxMs = static_cast<std::int64_t>(seconds * 1000.0);
        } else if (arg == "--on-address-mismatch") {
            const std::string_view value = argv[++i];
            if (value != "stop" && value != "continue") return wrong("--on-address-mismatch is stop or continue");
            options.continueOnAddressMismatch = value == "continue";
        } else if (arg.starts_with("-") && arg != "-") {
            return wrong("unknown option " + std::string(arg));
        } else if (folder.empty()) {
            folder = arg;
        } else {
            return wrong("one folder at most");
        }
    }
    if (!folder.empty()) {
        std::error_code error;
        // The JSON file is named from where the program was started, not from the folder.
        if (options.json && *options.json != "-") {
            // Made absolute before the working folder changes below, so the name keeps its
            // meaning. If that fails, the name is left as given.
            const auto path = std::filesystem::absolute(std::u8string(options.json->begin(), options.json->end()), error);
            const std::u8string name = path.u8string();
            if (!error) options.json = std::string(name.begin(), name.end());
        }
        // A folder that cannot be entered ends the run with the usage status, and no platform is
        // made.
        std::filesystem::current_path(std::filesystem::path(std::u8string(folder.begin(), folder.end())), error);
        if (error) return wrong("cannot work in " + folder + ": " + error.message());
    }
    const std::unique_ptr<ConsolePlatform> platform = makePlatform();
    return runHeadless(program, options, *platform);
}

}  // namespace shell
