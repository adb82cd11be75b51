#include "window/port_watch.h"

namespace shell {

void PortWatch::onIdle(SerialLink& link, Window& window, bool handlerRunning) {
    if (link.abandoned()) return;
    if (!link.lost()) {
        link.drainIdle();
        if (!link.lost()) return;
    }
    if (handlerRunning) return;
    const std::int64_t now = link.nowMs();
    if (!noted_) {
        window.appendLog(kPortLostIdleLine);
        noted_ = true;
        nextTryMs_ = now + kPortRetryMs;
        return;
    }
    if (now < nextTryMs_) return;
    nextTryMs_ = now + kPortRetryMs;
    if (link.open()) {
        window.appendLog(kPortBackLine);
        noted_ = false;
    }
}

}  // namespace shell
