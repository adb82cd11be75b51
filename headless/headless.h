// The run without a window (--headless), the same on every platform: the word read from standard
// input before the port is opened, the JSON lines' file, and the session on the headless host. Each
// platform gives its serial port, its console's stop and sleep, and how a line is read unechoed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "headless/headless_form.h"
#include "window/program.h"

namespace shell {

class HeadlessPlatform {
public:
    virtual ~HeadlessPlatform() = default;
    virtual HeadlessWaits& waits() = 0;
    // The serial port (empty: the platform's COM1), not yet opened.
    virtual std::unique_ptr<SerialLink> makeLink(const std::string& port) = 0;
    // One line of standard input, without its line end, not echoed where it is a terminal (the
    // prompt is shown there only); nothing at the end of the input or when a stop was asked. No more
    // than longest + 1 bytes are read: a longer line comes back longer than `longest`, cut there.
    virtual std::optional<std::string> readHiddenLine(std::string_view prompt, std::size_t longest) = 0;
    // Whether standard error is a terminal (or a console), where a line may be redrawn in place.
    virtual bool standardErrorIsTerminal() { return false; }
};

// The run of the command line's options (--headless; the operator's folder already entered).
// Returns the exit status (record/exit_status.h).
int runHeadless(const Program& program, const Options& options, HeadlessPlatform& platform);

}  // namespace shell
