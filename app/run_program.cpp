#include "app/run_program.h"

#include <variant>

#include "app/working_folder.h"
#include "record/exit_status.h"

namespace shell {

std::string folderPickerTitle(const Program& program) {
    return std::string(program.name) + (program.generation == Generation::Current
                                            ? ": choose the folder with the include files (inc) and images"
                                            : ": choose the folder with install.inc and rom.bin");
}

int runProgram(std::span<const std::string> arguments, const Program& program, const PlatformServices& services) {
    const auto start =
        startFromCommandLine(arguments, program.name, program.version, program.generation, services.start);
    if (const int* status = std::get_if<int>(&start)) return *status;
    const Options& options = std::get<Options>(start);
    // Each position of a rack names its own port.
    if (options.rack) return services.runRack(options);

    // The port as the operator gave it: the record and every text name it so.
    const LineSettings line = lineSettingsFor(resolvePort(options.port, services.start.defaultPort));
    const auto makeLink = [&services, line] { return services.makeLink(line); };

    // A run without a window needs no display.
    if (options.headless) {
        const std::unique_ptr<HeadlessPlatform> headless = services.headless();
        return runHeadless(program, options, *headless, makeLink);
    }

    const std::unique_ptr<Desktop> desktop = services.openDesktop(program, makeLink);
    if (!desktop) return exit_status::kUsage;
    // Started without a folder where the operator's files are not (from the menu, or the program
    // opened in a file manager): the operator picks the folder; cancelled, the program ends.
    if (options.folder.empty() && !hasOperatorFiles(program.generation)) {
        const std::optional<std::string> folder = services.pickFolder(folderPickerTitle(program));
        if (!folder) return exit_status::kSuccess;
        if (const auto why = enterFolder(*folder)) {
            services.start.say({exit_status::kUsage, std::string(program.name) + ": " + *why + "\n", true});
            return exit_status::kUsage;
        }
    }
    return runSession(program, *desktop);
}

}  // namespace shell
