// What Windows gives the rack: this program started again for each position (CreateProcess, its
// standard input and output in pipes, a process group of its own so that the rack stops each
// position once with Ctrl-Break), the console's control events, and the console in its
// virtual-terminal mode for the screen's colours and moves.
#pragma once

#include "platform/windows/headless/console_control.h"
#include "rack/rack_run.h"

namespace shell::win32 {

class RackHost : public shell::RackHost {
public:
    RackHost();
    ~RackHost() override;
    std::unique_ptr<PositionProcess> start(const std::vector<std::string>& arguments, const std::string& word) override;
    std::optional<std::string> readHiddenLine(std::string_view prompt, std::size_t longest) override;
    bool stopAsked() override { return ConsoleControl::asked(); }
    std::int64_t nowMs() override;
    bool outputIsTerminal() override { return terminal_; }
    std::size_t outputWidth() override;
    void write(std::string_view text) override;
    std::optional<std::string> readFile(const std::string& path) override;
    std::string folderOf(const std::string& rackFile, const std::string& folder) override;
    bool isFolder(const std::string& path) override;

private:
    ConsoleControl control_;
    bool terminal_ = false;
    unsigned long savedMode_ = 0;
};

}  // namespace shell::win32
