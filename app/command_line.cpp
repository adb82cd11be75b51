/*
 * Turns the program's arguments into either the Options to run with or an Exit that says what to
 * print and with which status. parseCommandLine walks the arguments once, sorting each into a
 * folder, a flag or a value option, and refuses an unknown or repeated option at once. The checks
 * that join several options (rack exclusivity, headless-only options, both outputs on standard
 * output, a single folder that exists) come after the walk. usageText and helpText word their text
 * from CommandLineTerms, so the name, version and generation change it, and helpText ends with the
 * exit-status table as exitStatusLines rewraps it.
 */
#include "app/command_line.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "record/exit_status.h"

namespace shell {

namespace {

// Wraps the text in single quotes with no escaping, so a quote inside the text stays as it is.
std::string quoted(std::string_view text) {
    std::string result(1, '\'');
    result.append(text).push_back('\'');
    return result;
}

// The options that take a value, and what the value is called in a complaint about its absence.
struct ValueOption {
    std::string_view name;
    std::string_view needs;
};
constexpr ValueOption kPort{"--port", "a port"};
constexpr ValueOption kJson{"--json", "a file name, or - for standard output"};
constexpr ValueOption kEvents{"--events", "a file name, or - for standard output"};
constexpr ValueOption kWaitForBox{"--wait-for-box", "a number of seconds"};
constexpr ValueOption kRack{"--rack", "a file of box positions"};
constexpr ValueOption kOnAddressMismatch{"--on-address-mismatch", "stop or continue"};
// parseCommandLine looks names up in this array; each entry has its own branch in the chain that
// stores the value.
constexpr ValueOption kValueOptions[] = {kPort, kJson, kEvents, kWaitForBox, kOnAddressMismatch, kRack};

// Seconds as a plain decimal number (2, 2.5), not negative, at most about 30 years.
std::optional<std::chrono::milliseconds> secondsValue(std::string_view text) {
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds,
                                              std::chars_format::fixed);
    // In fixed format from_chars takes no exponent, and a trailing character leaves end short, so
    // "1e3" and "2s" are both refused.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    // The 1e9 bound keeps seconds * 1000 far inside llround's range. Examples: "2.5" gives 2500
    // ms, "0.0004" rounds to 0 ms, and "-0" passes as 0 ms because -0.0 is not below 0.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e9) return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(seconds * 1000)));
}

// The statuses' table as --help shows it: each meaning wrapped within 80 columns, without the
// README's backticks.
std::string exitStatusLines() {
    std::string lines;
    for (const exit_status::Row& row : exit_status::kTable) {
        std::string meaning;
        for (const char c : row.meaning)
            if (c != '`') meaning += c;
        // For a one-digit status the prefix "  2  " is 5 wide, and each following line of that
        // meaning is indented to the same width.
        std::string line = "  " + std::to_string(row.status) + "  ";
        const std::size_t indent = line.size();
        std::size_t from = 0;
        // A row with an empty meaning gives no line at all.
        while (from < meaning.size()) {
            std::size_t to = meaning.size();
            // A piece that would pass 78 columns is cut at the last space within the limit. If
            // there is no such space after from, it is cut at the first space after from, so a
            // word longer than the width still goes on a line of its own. Example: with a 5-wide
            // prefix, rfind searches up to from + 73.
            if (line.size() + (to - from) > 78) {
                to = meaning.rfind(' ', from + (78 - line.size()));
                if (to == std::string::npos || to <= from) to = meaning.find(' ', from);
                if (to == std::string::npos) to = meaning.size();
            }
            line.append(meaning, from, to - from);
            lines += line + "\n";
            line.assign(indent, ' ');
            // Steps over the space the cut fell on; once the cut reaches the end of the meaning,
            // from equals its size and the loop stops.
            from = to < meaning.size() ? to + 1 : to;
        }
    }
    return lines;
}

}  // namespace

std::string usageText(const CommandLineTerms& terms) {
    const std::string name(terms.name);
    // The indent lines continuation lines up under the options after the name, because "Usage: "
    // and the seven literal spaces have the same width.
    const std::string indent(name.size(), ' ');
    return "Usage: " + name + " [--port PORT] [FOLDER]\n"
           "       " + name + " --headless [--port PORT] [--json FILE|-]\n"
           "       " + indent + " [--events FILE|-] [--wait-for-box SECONDS]\n"
           "       " + indent + " [--on-address-mismatch stop|continue] [FOLDER]\n"
           "       " + name + " --rack FILE [--loop]\n"
           "       " + indent + " [--on-address-mismatch stop|continue]\n"
           "       " + name + " --list-ports | --help | --version\n";
}

std::string helpText(const CommandLineTerms& terms) {
    // The generation chooses between two wordings for the description, the folder's contents and
    // what standard input carries.
    const bool current = terms.generation == Generation::Current;
    std::string text(terms.name);
    text.append(" ").append(terms.version).append("\n");
    text += current ? "Upgrades a set-top box's firmware over the serial line.\n"
                    : "Upgrades an older set-top box's firmware over the serial line.\n";
    text.append("\n").append(usageText(terms)).append("\n");
    text += current ? "  FOLDER            the folder with the include files (inc) and the images;\n"
                    : "  FOLDER            the folder with install.inc and rom.bin;\n";
    text += "                    default: the folder the program starts in\n";
    text.append("  --port PORT       the serial port, e.g. ").append(terms.portExample).append(";\n");
    text.append("                    default: the port DOWNLOADER_COM1 names, else ").append(terms.defaultPort);
    text += "\n";
    text += "  --list-ports      the serial ports of this computer, one a line\n";
    text += "  --headless        no window: the log on standard output, each message on\n"
            "                    standard error, ";
    text += current ? "the mode word as one line on standard input\n"
                    : "the supervisor word (if any) as one line on\n"
                      "                    standard input\n";
    text += "  --json FILE|-     (headless) one JSON object, on one line, for the run's end\n"
            "                    into FILE, or on standard output instead of the log\n"
            "  --events FILE|-   (headless) JSON lines as the run goes (started, step, box,\n"
            "                    progress, end) into FILE, or on standard output\n"
            "  --wait-for-box SECONDS\n"
            "                    (headless) how long to wait for a box; default: for ever\n"
            "  --on-address-mismatch stop|continue\n"
            "                    (headless) the answer when the box's download address is\n"
            "                    not the include file's; default: stop\n"
            "  --rack FILE       a rack of boxes on one screen: FILE has a line FOLDER PORT\n"
            "                    for each box position; the word once on standard input\n"
            "  --loop            (rack) each position goes on with the next box on its port\n"
            "  --help            this text\n"
            "  --version         the program's name and version\n"
            "\n"
            "Exit status of a headless run:\n";
    text += exitStatusLines();
    return text;
}

Exit usageError(const CommandLineTerms& terms, std::string_view what) {
    // The message is prefixed with the program name and followed by the whole usage text, with
    // status kUsage, and is marked for standard error.
    return {exit_status::kUsage, std::string(terms.name) + ": " + std::string(what) + "\n" + usageText(terms), true};
}

CommandLine parseCommandLine(std::span<const std::string> arguments, const CommandLineTerms& terms,
                             const FolderTest& isFolder) {
    Options options;
    std::vector<std::string> folders;
    std::vector<std::string_view> given;  // the options met so far, to refuse one given twice
    std::optional<std::string_view> headlessOnly;  // the first option that needs --headless
    bool optionsEnded = false;

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // FOLDER: anything that is not an option ("-" is a name; "/?" asks for help, as on Windows).
        if (optionsEnded || ((!argument.starts_with('-') || argument == "-") && argument != "/?")) {
            folders.push_back(argument);
            continue;
        }
        if (argument == "--") {
            // After "--", every argument is a folder, even one that starts with '-'.
            optionsEnded = true;
            continue;
        }
        // --name VALUE, or --name=VALUE.
        std::string_view name = argument;
        std::optional<std::string> attached;
        // Only a "--" option is split at '=', so "-h=x" stays whole and is refused as unknown. The
        // value is everything after the first '=', so "--json=" attaches an empty value, which is
        // later refused as missing.
        if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string_view::npos) {
            attached = argument.substr(equals + 1);
            name = name.substr(0, equals);
        }

        const ValueOption* valueOption = nullptr;
        for (const ValueOption& option : kValueOptions)
            if (option.name == name) valueOption = &option;
        const bool flag = name == "--help" || name == "-h" || name == "/?" || name == "--version" ||
                          name == "--list-ports" || name == "--headless" || name == "--loop";
        if (valueOption == nullptr && !flag) return usageError(terms, "unknown option " + quoted(name));
        // A repeat is matched on the name without its value, so "--port=A --port B" is refused
        // too.
        for (const std::string_view before : given)
            if (before == name) return usageError(terms, std::string(name) + " is given twice");
        given.push_back(name);

        if (flag) {
            if (attached) return usageError(terms, std::string(name) + " takes no value");
            // Help and version return at once, so any later argument, even an unknown option, is
            // never looked at; an earlier error has already returned before this point.
            if (name == "--help" || name == "-h" || name == "/?") return Exit{0, helpText(terms), false};
            if (name == "--version")
                return Exit{0, std::string(terms.name) + " " + std::string(terms.version) + "\n", false};
            if (name == "--list-ports") options.listPorts = true;
            if (name == "--headless") options.headless = true;
            if (name == "--loop") options.loop = true;
            continue;
        }

        // A value: attached, or the next argument (never an option: a value does not start with --).
        std::string value;
        if (attached) {
            value = *attached;
        } else if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("--")) {
            value = arguments[++i];
        }
        // An empty value, whether attached, given as an empty argument or absent at the end, is
        // reported as missing.
        if (value.empty()) return usageError(terms, std::string(name) + " needs " + std::string(valueOption->needs));

        if (name == kPort.name) {
            options.port = value;
        } else if (name == kJson.name) {
            options.json = value;
            // value_or keeps the first headless-only option met, so the complaint names the
            // earliest one.
            headlessOnly = headlessOnly.value_or(name);
        } else if (name == kRack.name) {
            options.rack = value;
        } else if (name == kEvents.name) {
            options.events = value;
            headlessOnly = headlessOnly.value_or(name);
        } else if (name == kWaitForBox.name) {
            options.waitForBox = secondsValue(value);
            if (!options.waitForBox)
                return usageError(terms, "--wait-for-box takes a number of seconds, not " + quoted(value));
            headlessOnly = headlessOnly.value_or(name);
        } else if (name == kOnAddressMismatch.name) {
            if (value == "stop") options.onAddressMismatch = OnAddressMismatch::Stop;
            else if (value == "continue") options.onAddressMismatch = OnAddressMismatch::Continue;
            else return usageError(terms, "--on-address-mismatch takes stop or continue, not " + quoted(value));
            headlessOnly = headlessOnly.value_or(name);
        }
    }

    // With --rack, the checks below are all skipped. Options not in this list, namely --loop,
    // --list-ports and --on-address-mismatch, are let through.
    if (options.rack) {
        // The rack's file gives each position its folder and port; each runs headless on its own.
        for (const auto& [given, what] : {std::pair{options.headless, "--headless"}, {options.json.has_value(), "--json"},
                                          {options.events.has_value(), "--events"}, {!options.port.empty(), "--port"},
                                          {options.waitForBox.has_value(), "--wait-for-box"},
                                          {!folders.empty(), "a folder"}})
            if (given) return usageError(terms, std::string("--rack takes its folders and ports from its file, not ") + what);
        return options;
    }
    if (options.loop) return usageError(terms, "--loop is for a rack: give --rack FILE too");
    // --list-ports also lets the headless-only options pass.
    if (headlessOnly && !options.headless && !options.listPorts)
        return usageError(terms, std::string(*headlessOnly) + " is for a headless run: give --headless too");
    // Either output alone may be "-"; an unset optional never compares equal to "-".
    if (options.json == "-" && options.events == "-")
        return usageError(terms, "--json and --events cannot both go to standard output");
    if (folders.size() > 1)
        return usageError(terms, "one folder only, not " + quoted(folders[0]) + " and " + quoted(folders[1]));
    if (!folders.empty()) {
        // The folder is only tested here; startFromCommandLine enters it later.
        if (!isFolder(folders[0])) return usageError(terms, "no such folder: " + quoted(folders[0]));
        options.folder = folders[0];
    }
    return options;
}

}  // namespace shell
