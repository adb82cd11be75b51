// What the download procedures may do with the main window.
#pragma once

#include <string_view>

namespace shell {

class Window {
public:
    virtual ~Window() = default;

    virtual void appendLog(std::string_view line) = 0;           // the MessageLog, RxMemo
    virtual void setByteCounts(std::string_view text) = 0;       // Label4, "( sent / total )"
    virtual void setDownloadProgress(int position) = 0;          // ProgressBar1, 0..100, "Down Load"
    virtual void setFlashProgress(int position) = 0;             // ProgressBar2, 0..100, "Flash Write"
    virtual void setAnimationPlaying(bool playing) = 0;          // Animate1

    // Modal boxes. Each runs the event loop while it is open.
    virtual void showMessage(std::string_view text) = 0;      // plain box, OK
    virtual bool askYesNo(std::string_view text) = 0;         // confirmation; true on Yes
    virtual void showInformation(std::string_view text) = 0;  // information, OK
    virtual void showError(std::string_view text) = 0;        // error icon, OK

    // Asks the window to close, which ends the program once control is back in the event loop.
    virtual void close() = 0;
    // Lets the window handle the events waiting at this moment (after each transferred block).
    virtual void serviceEvents() = 0;

    // Timer1, the poll timer: 0 stops it; any other value (ms) starts it.
    virtual void setTimer1Interval(int ms) = 0;
    virtual int timer1Interval() const = 0;
};

}  // namespace shell
