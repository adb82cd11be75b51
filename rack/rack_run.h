// The rack (--rack FILE): one headless program a box position, each a process of its own, so that
// a hung port or a crash at one position never stops another; their events drawn as the rack's
// screen, or written a line per change where standard output is no terminal. With --loop a
// position that ended waits for its next box. A stop (Ctrl-C) stops every position as a closed
// window would; the totals close the screen. The same on every platform: each gives how a program
// is started and watched, its stop, and its terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "rack/rack_file.h"
#include "rack/rack_screen.h"

namespace shell {

// A position's program, started by the platform with its standard output in a pipe.
class PositionProcess {
public:
    virtual ~PositionProcess() = default;
    // The next line of its standard output, without its end; none once it is closed. Blocks.
    virtual std::optional<std::string> readLine() = 0;
    // Waits for its end (once its output is closed).
    virtual RunEnd wait() = 0;
    // Asks it to stop as Ctrl-C would; kill: ends it at once.
    virtual void stop() = 0;
    virtual void kill() = 0;
};

class RackHost {
public:
    virtual ~RackHost() = default;
    // This program again, run headless with its events on standard output: `arguments` after its
    // name; the word goes to its standard input as one line.
    virtual std::unique_ptr<PositionProcess> start(const std::vector<std::string>& arguments,
                                                   const std::string& word) = 0;
    // The word, not echoed (as the headless run reads it: no more than longest + 1 bytes).
    virtual std::optional<std::string> readHiddenLine(std::string_view prompt, std::size_t longest) = 0;
    // True once a stop was asked (Ctrl-C, a signal, the console closed).
    virtual bool stopAsked() = 0;
    virtual std::int64_t nowMs() = 0;
    // Standard output: whether it is a terminal that takes the colours and moves of the screen,
    // its width, and the text written to it.
    virtual bool outputIsTerminal() = 0;
    virtual std::size_t outputWidth() = 0;
    virtual void write(std::string_view text) = 0;
    // A file's bytes (none when it cannot be read).
    virtual std::optional<std::string> readFile(const std::string& path) = 0;
    // The folder a path names relative to the rack file's, as the child is to be given it.
    virtual std::string folderOf(const std::string& rackFile, const std::string& folder) = 0;
    virtual bool isFolder(const std::string& path) = 0;
};

// The arguments a position's program is given.
std::vector<std::string> positionArguments(const RackPosition& position, const Options& options);

// Runs the rack of the command line's options (--rack); the exit status.
int runRack(std::string_view programName, Generation generation, const Options& options, RackHost& host);

}  // namespace shell
