// SIGTERM, SIGINT and SIGHUP in a window program: each is the window's close by the user, as the
// close button is (during an upload the port is let go and the record says `stopped`). The
// handler only writes to a pipe (posix::StopSignal); Qt's event loop watches the pipe and does
// the close, so nothing but the pipe's write happens inside the handler. An open message box is
// answered as its safe choice (Yes to "Exit now?"), so that the close is not held by it.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "platform/linux/headless/stop_signal.h"

namespace shell::qt {

class StopSignalWatch {
public:
    // The handlers are in from here on; a signal before watch() is kept for it.
    StopSignalWatch() = default;
    // From now on, a stop signal calls close in the event loop (once per signal).
    void watch(std::function<void()> close);

private:
    void onSignal();

    posix::StopSignal signal_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> close_;
};

}  // namespace shell::qt
