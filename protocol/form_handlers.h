// The event handlers of the main window; each program supplies its own.
#pragma once

namespace shell {

class FormHandlers {
public:
    virtual ~FormHandlers() = default;
    virtual void FormCreate() = 0;
    virtual void RxMemoKeyPress(char key) = 0;
    virtual void Timer1Timer() = 0;
};

}  // namespace shell
