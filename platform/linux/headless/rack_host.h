// What Linux gives the rack: this program started again for each position (posix_spawn, its
// standard input and output in pipes, in a process group of its own so that the terminal's Ctrl-C
// reaches the rack, which stops each position once), the stop signals, the terminal.
#pragma once

#include "platform/linux/headless/stop_signal.h"
#include "rack/rack_run.h"

namespace shell::posix {

class RackHost : public shell::RackHost {
public:
    RackHost();
    std::unique_ptr<PositionProcess> start(const std::vector<std::string>& arguments, const std::string& word) override;
    std::optional<std::string> readHiddenLine(std::string_view prompt, std::size_t longest) override;
    bool stopAsked() override { return StopSignal::asked(); }
    std::int64_t nowMs() override;
    bool outputIsTerminal() override;
    std::size_t outputWidth() override;
    void write(std::string_view text) override;
    std::optional<std::string> readFile(const std::string& path) override;
    std::string folderOf(const std::string& rackFile, const std::string& folder) override;
    bool isFolder(const std::string& path) override;

private:
    StopSignal signal_;
};

}  // namespace shell::posix
