// TForm1 in the Win32 API: the main window of both programs (banner, progress panel and log) as
// the Form's host. It draws, shows the boxes, pumps messages and wakes the Form when its next timer
// is due; the Form decides everything else.
#pragma once

#include <windows.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/windows/window/copy_animation.h"
#include "window/form.h"
#include "window/form_layout.h"
#include "window/repeating_timer.h"

namespace shell::win32 {

class TForm1 : private shell::FormHost, public shell::Form {
public:
    // The window owns the serial link for its whole life. name: the title of every message box.
    TForm1(Generation generation, std::string_view name, std::string_view caption,
           std::unique_ptr<shell::SerialLink> link);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    Generation generation() const { return generation_; }
    HWND handle() const { return hwnd_; }

    void showCentred();
    // The event loop proper, until the window closes.
    void runEventLoop();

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

    // What Label4 shows: the window draws it, so it is no window text (for the tests).
    const std::wstring& label4Text() const { return label4Text_; }

private:
    // shell::FormHost
    void appendLine(std::string_view line) override;
    bool showBox(shell::BoxKind kind, std::string_view text) override;
    void paintProgress(const shell::ProgressDisplay::Due& due) override;
    void playAnimation(bool playing) override;
    void pumpEvents() override { dispatchWaiting(); }
    void pumpPaintEvents() override;
    std::optional<int> nextFrameInMs() const override { return Animate1 ? Animate1->nextFrameInMs() : std::nullopt; }
    void dueAt(std::optional<std::int64_t> atMs) override;
    void closeWindow() override;

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK memoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                     DWORD_PTR self);
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void buildParts();
    HWND makeLabel(const wchar_t* text, Point at, DWORD style = SS_LEFT);
    void paintForm(HDC dc);
    // Paints Label4 on its device context.
    void drawLabel4(HDC dc);
    static LRESULT CALLBACK label4Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Dispatches every message waiting now; false when the application was told to quit.
    bool dispatchWaiting();

    Generation generation_;
    const FormLayout& layout_;
    std::wstring name_;
    HWND hwnd_ = nullptr;
    HFONT font_ = nullptr;  // the system's dialog font, for labels and the log
    std::array<HFONT, 3> staticFonts_{};
    HBITMAP banner_ = nullptr;
    HBRUSH white_ = nullptr;
    std::wstring label4Text_;
    // The label's font in the sizes a count needed so far, by height: made once each, not at every
    // paint of the count.
    std::map<int, HFONT> label4Fonts_;
    shell::RepeatingTimerPlan dueTimer_;  // the window's timer, for the Form's next due time
    int lines_ = 0;  // lines in RxMemo
    bool quit_ = false;  // WM_QUIT came: the session ends
};

}  // namespace shell::win32
