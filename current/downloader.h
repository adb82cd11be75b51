// The handlers of the downloader's main window, with the state they share.
#pragma once

#include "shell/form_handlers.h"
#include "shell/serial_link.h"
#include "shell/window.h"

namespace current {

class Downloader : public shell::FormHandlers {
public:
    Downloader(shell::Window& window, shell::SerialLink& link) : window_(window), link_(link) {}

    void FormCreate() override;
    void RxMemoKeyPress(char key) override;
    void Timer1Timer() override;

private:
    shell::Window& window_;
    shell::SerialLink& link_;
};

}  // namespace current
