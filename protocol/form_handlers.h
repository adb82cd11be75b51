// The event handlers of the main window; each program supplies its own.
#pragma once

#include <utility>

#include "runtime/run_error.h"
#include "protocol/window.h"

namespace shell {

class FormHandlers {
public:
    virtual ~FormHandlers() = default;
    virtual void FormCreate() = 0;
    virtual void RxMemoKeyPress(char key) = 0;
    virtual void Timer1Timer() = 0;
};

// Runs one handler the way the application does: an error that escapes it ends the handler and
// is shown in an error box; whatever the handler changed before stays changed.
template <typename F>
void runHandler(Window& window, F&& handler) {
    try {
        std::forward<F>(handler)();
    } catch (const RunError& e) {
        window.showError(errorBoxText(e.what()));
    }
}

}  // namespace shell
