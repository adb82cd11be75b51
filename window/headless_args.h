// The command line of a run without a window, read where a program starts:
//   PROGRAM --headless [--port PORT] [--json FILE|-] [--wait-for-box SECONDS]
//           [--on-address-mismatch stop|continue] [FOLDER]
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "window/headless.h"

namespace shell {

// Nothing when the command line does not ask for --headless (and `always` is false); else the run's
// exit status (2 for a command line that is wrong, said on standard error). The platform is made
// only for the run.
std::optional<int> runHeadlessIfAsked(int argc, char** argv, const Program& program,
                                      const std::function<std::unique_ptr<ConsolePlatform>()>& makePlatform,
                                      bool always = false);

}  // namespace shell
