// What the download procedures may do with the main window.
#pragma once

#include <string_view>

namespace shell {

class Window {
public:
    virtual ~Window() = default;

    virtual void appendLog(std::string_view line) = 0;  // the MessageLog, RxMemo
    virtual void setLabel4(std::string_view text) = 0;  // byte counts
    virtual void setProgressBar1(int position) = 0;     // 0..100, "Down Load"
    virtual void setProgressBar2(int position) = 0;     // 0..100, "Flash Write"
    virtual void setAnimate1Playing(bool playing) = 0;

    // Modal boxes. Each runs the event loop while it is open.
    virtual void showMessage(std::string_view text) = 0;      // plain box, OK
    virtual bool askYesNo(std::string_view text) = 0;         // confirmation; true on Yes
    virtual void showInformation(std::string_view text) = 0;  // information, OK
    virtual void showError(std::string_view text) = 0;        // error icon, OK

    // Asks the window to close, which ends the program once control is back in the event loop.
    virtual void close() = 0;
    // Lets the window handle every event waiting at this moment.
    virtual void serviceEvents() = 0;

    // Timer1: 0 stops it; any other value (ms) starts it.
    virtual void setTimer1Interval(int ms) = 0;
    virtual int timer1Interval() const = 0;
};

}  // namespace shell
