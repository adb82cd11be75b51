// What Linux gives a run without a window: the termios serial port, the stop signals and a sleep
// they wake, and the word read unechoed from standard input.
#pragma once

#include "platform/linux/headless/stop_signal.h"
#include "headless/headless.h"

namespace shell::posix {

class HeadlessPlatform : public shell::HeadlessPlatform, private HeadlessWaits {
public:
    HeadlessWaits& waits() override { return *this; }
    std::unique_ptr<SerialLink> makeLink(const std::string& port) override;
    std::optional<std::string> readHiddenLine(std::string_view prompt, std::size_t longest) override;
    bool standardErrorIsTerminal() override;

private:
    bool stopAsked() override { return StopSignal::asked(); }
    void sleepFor(std::int64_t ms) override { signal_.sleepFor(ms); }

    StopSignal signal_;
};

}  // namespace shell::posix
