/*
 * Runs the parse, then does at once whatever ends the program before any window or port. An Exit
 * is said through the host and its status returned; --list-ports prints the host's ports and
 * returns 0; a given folder becomes the working folder. Otherwise the Options come back for the
 * caller to run with.
 */
#include "app/program_start.h"

#include <filesystem>
#include <system_error>

#include "record/exit_status.h"
#include "app/working_folder.h"

namespace shell {

std::variant<Options, int> startFromCommandLine(std::span<const std::string> arguments, std::string_view name,
                                                std::string_view version, Generation generation,
                                                const StartHost& host) {
    const CommandLineTerms terms{name, version, generation, host.portExample, host.defaultPort};
    const CommandLine line = parseCommandLine(arguments, terms, isFolder);
    if (const Exit* exit = std::get_if<Exit>(&line)) {
        host.say(*exit);
        return exit->status;
    }
    Options options = std::get<Options>(line);
    if (options.listPorts) {
        std::string text;
        for (const std::string& port : host.listPorts()) text += port + "\n";
        // An empty port list still prints kNoSerialPorts, with status 0.
        host.say({0, text.empty() ? std::string(kNoSerialPorts) + "\n" : text, false});
        return 0;
    }
    if (!options.folder.empty()) {
        // The JSON lines' and the events' files are named from where the program was started, not
        // from the folder.
        for (std::optional<std::string>* file : {&options.json, &options.events}) {
            if (!*file || **file == "-") continue;
            std::error_code error;
            // The name is made absolute before enterFolder changes the working folder, so a
            // relative --json or --events name still means a file beside where the program
            // started. If absolute fails, the name is kept as given.
            const auto path = std::filesystem::absolute(std::u8string((*file)->begin(), (*file)->end()), error);
            const std::u8string name = path.u8string();
            if (!error) *file = std::string(name.begin(), name.end());
        }
        // A folder that cannot be entered is reported as a usage error with status kUsage.
        if (const auto why = enterFolder(options.folder)) {
            host.say(usageError(terms, *why));
            return exit_status::kUsage;
        }
    }
    return options;
}

}  // namespace shell
