// The handlers of the legacy downloader's main window, with the state they share.
#pragma once

#include "shell/form_handlers.h"
#include "shell/serial_link.h"
#include "shell/window.h"

namespace legacy {

class LegacyDownloader : public shell::FormHandlers {
public:
    LegacyDownloader(shell::Window& window, shell::SerialLink& link) : window_(window), link_(link) {}

    void FormCreate() override;
    void RxMemoKeyPress(char key) override;
    void Timer1Timer() override;

private:
    shell::Window& window_;
    shell::SerialLink& link_;
};

}  // namespace legacy
