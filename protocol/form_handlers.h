// The event handlers of the main window; each program supplies its own.
#pragma once

namespace shell {

class FormHandlers {
public:
    virtual ~FormHandlers() = default;
    virtual void FormCreate() = 0;
    virtual void RxMemoKeyPress(char key) = 0;
    virtual void Timer1Timer() = 0;

    // Whether what start-up refused in an error box still stands in the mode chosen since. A run
    // without a window knows its word before start-up ends, and goes on when it no longer does.
    virtual bool startupRefusalStands() const { return true; }
};

}  // namespace shell
