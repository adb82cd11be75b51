// What Windows gives a run without a window: the Windows serial port, the console's control events
// and a sleep they wake, and the word read unechoed from standard input.
#pragma once

#include "platform/windows/headless/console_control.h"
#include "headless/headless.h"

namespace shell::win32 {

class HeadlessPlatform : public shell::HeadlessPlatform, private HeadlessWaits {
public:
    HeadlessWaits& waits() override { return *this; }
    std::unique_ptr<SerialLink> makeLink(const std::string& port) override;
    std::optional<std::string> readHiddenLine(std::string_view prompt, std::size_t longest) override;
    bool standardErrorIsTerminal() override;

private:
    bool stopAsked() override { return ConsoleControl::asked(); }
    void sleepFor(std::int64_t ms) override { control_.sleepFor(ms); }

    ConsoleControl control_;
};

}  // namespace shell::win32
