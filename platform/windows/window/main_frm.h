// TForm1, the main window of both programs in the Win32 API: banner, progress panel and log,
// Timer1 and the serial link's idle drain. Its events go through the FormDriver, which holds the
// window's rules and runs the program's FormHandlers: FormCreate when it is built, each typed
// character to RxMemoKeyPress, each tick of Timer1 to Timer1Timer.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "window/form_driver.h"
#include "protocol/form_handlers.h"
#include "window/form_layout.h"
#include "window/progress_display.h"
#include "protocol/serial_link.h"
#include "platform/windows/window/copy_animation.h"
#include "protocol/window.h"

namespace shell::win32 {

class TForm1 : public shell::Window, private shell::FormHost, private shell::ProgressDisplay::Painter {
public:
    // The window owns the serial link for its whole life. name: the title of every message box.
    TForm1(Generation generation, std::string_view name, std::string_view caption,
           std::unique_ptr<shell::SerialLink> link);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    shell::SerialLink& link() { return *link_; }
    shell::FormDriver& driver() { return driver_; }
    Generation generation() const { return generation_; }
    HWND handle() const { return hwnd_; }

    // The handlers must outlive the window's use of them (until close or destruction).
    void attach(shell::FormHandlers& handlers) { driver_.attach(handlers); }
    // Runs FormCreate (before the window is shown).
    void create() { driver_.create(); }
    void showCentred();
    // The event loop proper, until the window closes.
    void runEventLoop();
    bool closed() const { return driver_.closed(); }
    // True once the user closed the window while a handler ran.
    bool closedByUser() const { return driver_.closedDuringHandler(); }

    // The parts, by their designer names (Shape1, Image1 and Panel1's frame are painted by the
    // window itself).
    std::array<HWND, 3> StaticText{};  // StaticText1..3
    HWND Label1 = nullptr;
    HWND Label2 = nullptr;
    HWND ProgressBar1 = nullptr;
    HWND ProgressBar2 = nullptr;
    HWND Label4 = nullptr;
    std::unique_ptr<CopyAnimation> Animate1;
    HWND RxMemo = nullptr;

    // shell::Window
    void appendLog(std::string_view line) override;
    void setLabel4(std::string_view text) override { progress_.setLabel4(text); }
    void setProgressBar1(int position) override { progress_.setProgressBar1(position); }
    void setProgressBar2(int position) override { progress_.setProgressBar2(position); }
    void setAnimate1Playing(bool playing) override;
    void showMessage(std::string_view text) override;
    bool askYesNo(std::string_view text) override;
    void showInformation(std::string_view text) override;
    void showError(std::string_view text) override;
    void close() override { driver_.close(); }
    void serviceEvents() override;
    // Keeps the window alive while a handler waits on the box: it is repainted, answers what other
    // programs send it (the desktop's "are you alive" among them) and Animate1 moves on; typed
    // keys, clicks, the close button, Timer1 and the idle drain wait for the event loop proper.
    void keepAlive();
    void setTimer1Interval(int ms) override { driver_.setTimer1Interval(ms); }
    int timer1Interval() const override { return driver_.timer1Interval(); }

private:
    // shell::FormHost
    void startTimer1(int ms) override;
    void stopTimer1() override;
    void windowClosed() override;
    // shell::ProgressDisplay::Painter
    void paintProgress(const shell::ProgressDisplay::Due& due) override;
    void startHoldTimer(int ms) override;
    void stopHoldTimer() override;

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK memoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                     DWORD_PTR self);
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void buildParts();
    HWND makeLabel(const wchar_t* text, Point at, DWORD style = SS_LEFT);
    void paintForm(HDC dc);
    void drawLabel4(const DRAWITEMSTRUCT& item);
    void typed(wchar_t c);
    // While the window is kept alive in a read's wait, a message that would run a handler is put
    // back in the queue for the event loop proper; true when it was.
    bool heldForLoop(HWND target, UINT message, WPARAM wParam, LPARAM lParam);
    // Dispatches every message waiting now; false when the application was told to quit.
    bool dispatchWaiting();
    int modalBox(const char* kind, UINT style, std::string_view text, int preferred);

    Generation generation_;
    const FormLayout& layout_;
    std::wstring name_;
    std::unique_ptr<shell::SerialLink> link_;
    shell::FormDriver driver_;
    HWND hwnd_ = nullptr;
    HFONT font_ = nullptr;  // the system's dialog font, for labels and the log
    std::array<HFONT, 3> staticFonts_{};
    HBITMAP banner_ = nullptr;
    HBRUSH white_ = nullptr;
    std::wstring label4Text_;
    int lines_ = 0;  // lines in RxMemo
    bool quit_ = false;  // WM_QUIT came: the session ends
    bool keepingAlive_ = false;  // inside keepAlive()
    shell::ProgressDisplay progress_{*this};
};

}  // namespace shell::win32
