/*
 * Turns the command line into Options for a windowed start, or into an exit status once the host
 * has said what is needed: an Exit from the parser, a port listing, a refused --headless, or a
 * folder that cannot be entered.
 */
#include "window/program_start.h"

#include "window/working_folder.h"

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
    const Options& options = std::get<Options>(line);
    if (options.listPorts) {
        std::string text;
        for (const std::string& port : host.listPorts()) text += port + "\n";
        // An empty port list still answers, with kNoSerialPorts, and exits with status 0.
        host.say({0, text.empty() ? std::string(kNoSerialPorts) + "\n" : text, false});
        return 0;
    }
    // The run without a window is not in this version yet: refused as a usage error, nothing opened.
    if (options.headless) {
        host.say(usageError(terms, "--headless is not available in this version"));
        return kUsageStatus;
    }
    if (!options.folder.empty()) {
        // enterFolder gives a reason only on failure, and that reason is reported as a usage
        // error.
        if (const auto why = enterFolder(options.folder)) {
            host.say(usageError(terms, *why));
            return kUsageStatus;
        }
    }
    return options;
}

}  // namespace shell
