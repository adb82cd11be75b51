// The command line of both programs, the same on every platform:
//   downloader [--port PORT] [FOLDER]
//   downloader --headless [--port PORT] [--json FILE|-] [--events FILE|-] [--wait-for-box SECONDS]
//              [--on-address-mismatch stop|continue] [FOLDER]
//   downloader --rack FILE [--loop] [--on-address-mismatch stop|continue]
//   downloader --list-ports | --help | --version
// The arguments come in UTF-8 (on Windows from the wide command line). The parse says either how to
// run, or how to end at once: the text to show and the exit status, before any window or port.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "window/form_layout.h"

namespace shell {

// What the command line may say about a program: its name and version, and the platform's port names.
struct CommandLineTerms {
    std::string_view name;     // "downloader"
    std::string_view version;  // "3.3"
    Generation generation;
    std::string_view portExample;  // "COM5 or \\.\COM12", "/dev/ttyUSB0"
    std::string_view defaultPort;  // "COM1", "/dev/ttyS0"
};

// The answer to the box's download address not being the include file's, in a headless run.
enum class OnAddressMismatch { Stop, Continue };

// How to run.
struct Options {
    std::string port;    // empty: DOWNLOADER_COM1, else COM1
    std::string folder;  // empty: the folder the program was started in
    bool listPorts = false;
    bool headless = false;
    std::optional<std::string> json;  // "-": standard output
    std::optional<std::string> events;  // "-": standard output
    std::optional<std::string> rack;    // the rack file: a headless program for each of its positions
    bool loop = false;                  // (rack) each position goes on with its next box
    std::optional<std::chrono::milliseconds> waitForBox;  // none: for ever
    OnAddressMismatch onAddressMismatch = OnAddressMismatch::Stop;

    bool operator==(const Options&) const = default;
};

// How to end at once: the text to show (help, version, or what was wrong and the usage) and the
// exit status.
struct Exit {
    int status = 0;
    std::string text;
    bool toStandardError = false;

    bool operator==(const Exit&) const = default;
};

// The longest line the word may come in on standard input: a word is a few letters, and a line
// that never ends (standard input from a device, a stream of garbage) must not grow without bound.
inline constexpr std::size_t kLongestWordLine = 4096;

using CommandLine = std::variant<Options, Exit>;

// Whether a path (UTF-8) names a folder; the parse asks it of FOLDER.
using FolderTest = std::function<bool(const std::string&)>;

// The arguments after the program's name.
CommandLine parseCommandLine(std::span<const std::string> arguments, const CommandLineTerms& terms,
                             const FolderTest& isFolder);

// The usage lines, and the whole --help text (usage, options, exit statuses).
std::string usageText(const CommandLineTerms& terms);
std::string helpText(const CommandLineTerms& terms);

// An Exit with status 2 for what was wrong: "downloader: WHAT", then the usage, on standard error.
Exit usageError(const CommandLineTerms& terms, std::string_view what);

}  // namespace shell
