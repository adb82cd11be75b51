#include "platform/windows/window/main_frm.h"

#include <commctrl.h>

#include <algorithm>

#include "platform/windows/window/banner.h"
#include "platform/windows/window/wide_text.h"

namespace shell::win32 {

namespace {

constexpr wchar_t kClassName[] = L"StbDownLoaderForm";
// Label4: the window draws it, on a device context of its own.
constexpr wchar_t kLabel4Class[] = L"StbLabel4";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = 0;

// The window's one timer: the Form's next due time.
constexpr UINT_PTR kDueTimer = 1;

// The program's icon in its resources (apps/*.rc).
constexpr int kIconId = 1;

void registerClasses(WNDPROC label4Proc) {
    static const bool registered = [label4Proc] {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW label4{};
        label4.cbSize = sizeof label4;
        // Kept from paint to paint with its font selected: the count changes after every block.
        label4.style = CS_OWNDC;
        label4.lpfnWndProc = label4Proc;
        label4.hInstance = instance;
        label4.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        label4.lpszClassName = kLabel4Class;
        if (RegisterClassExW(&label4) == 0) return false;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = instance;
        wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconId));
        wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconId), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc) != 0;
    }();
    (void)registered;
}

Size textSize(HFONT font, std::wstring_view text) {
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return {size.cx, size.cy};
}

}  // namespace

TForm1::TForm1(Generation generation, std::string_view name, std::string_view caption,
               std::unique_ptr<shell::SerialLink> link)
    : shell::Form(std::move(link), *this),
      generation_(generation),
      layout_(formLayout(generation)),
      name_(widen(name)) {
    registerClasses(&TForm1::label4Proc);
    // The layout's outer size is the window with its frame; the parts need a client area at least
    // as large as the log's far corner.
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    const Size frameSize{frame.right - frame.left, frame.bottom - frame.top};
    const Size client = clientSize(layout_, frameSize);
    const int outerWidth = client.width + frameSize.width, outerHeight = client.height + frameSize.height;
    // Centred on the desktop's work area.
    RECT desk{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &desk, 0);
    const int left = desk.left + (desk.right - desk.left - outerWidth) / 2;
    const int top = desk.top + (desk.bottom - desk.top - outerHeight) / 2;

    hwnd_ = CreateWindowExW(kExStyle, kClassName, widen(caption).c_str(), kStyle, left, top, outerWidth, outerHeight,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TForm1::windowProc));
    buildParts();
}

TForm1::~TForm1() {
    if (hwnd_ != nullptr) {
        KillTimer(hwnd_, kDueTimer);
        RemoveWindowSubclass(RxMemo, &TForm1::memoProc, 0);
        Animate1.reset();
        SetWindowLongPtrW(Label4, GWLP_USERDATA, 0);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
    for (HFONT font : staticFonts_) DeleteObject(font);
    for (const auto& [height, font] : label4Fonts_) DeleteObject(font);
    DeleteObject(banner_);
    DeleteObject(white_);
    // font_ is a stock object.
}

HWND TForm1::makeLabel(const wchar_t* text, Point at, DWORD style) {
    const Size size = textSize(font_, text);
    const HWND label = CreateWindowExW(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | SS_NOPREFIX | style,
                                       layout_.panel1.x + at.x, layout_.panel1.y + at.y, size.width, size.height,
                                       hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    return label;
}

void TForm1::buildParts() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // The system's dialog font: the 8-point sans serif of the desktop's dialogs.
    font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    banner_ = drawBanner(generation_);
    white_ = CreateSolidBrush(RGB(255, 255, 255));

    // The web address in three static texts over the banner, each in its fixed-pitch font.
    std::array<int, 3> widths{};
    for (std::size_t i = 0; i < StaticText.size(); ++i) {
        staticFonts_[i] = CreateFontW(-layout_.staticTexts[i].fontPixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                      DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                      FIXED_PITCH | FF_MODERN, L"Courier New");
        widths[i] = textSize(staticFonts_[i], widen(kWebAddress[i])).width;
    }
    const std::array<Rect, 3> places = placeWebAddress(layout_, widths);
    for (std::size_t i = 0; i < StaticText.size(); ++i) {
        // The three read as one address: the first leans on the second, the third follows it.
        const DWORD align = i == 0 ? SS_RIGHT : i == 1 ? SS_CENTER : SS_LEFT;
        const Rect& place = places[i];
        StaticText[i] = CreateWindowExW(0, L"STATIC", widen(kWebAddress[i]).c_str(),
                                        WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_CENTERIMAGE | align, place.x,
                                        place.y, place.width, place.height, hwnd_, nullptr, instance, nullptr);
        SendMessageW(StaticText[i], WM_SETFONT, reinterpret_cast<WPARAM>(staticFonts_[i]), FALSE);
    }

    Label1 = makeLabel(L"Down Load", layout_.label1);
    Label2 = makeLabel(L"Flash Write", layout_.label2);

    const auto makeBar = [&](const Rect& place) {
        const HWND bar = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE, layout_.panel1.x + place.x,
                                         layout_.panel1.y + place.y, place.width, place.height, hwnd_, nullptr,
                                         instance, nullptr);
        SendMessageW(bar, PBM_SETRANGE32, 0, 100);
        SendMessageW(bar, PBM_SETPOS, 0, 0);
        return bar;
    };
    ProgressBar1 = makeBar(layout_.progressBar1);
    ProgressBar2 = makeBar(layout_.progressBar2);

    // As wide as the panel allows, so that a longer or shorter count never leaves traces; drawn by
    // the window, in a smaller size of the font where the count is wider than that.
    label4Text_ = L"Label4";
    Label4 = CreateWindowExW(0, kLabel4Class, L"", WS_CHILD | WS_VISIBLE,
                             layout_.panel1.x + layout_.label4.x, layout_.panel1.y + layout_.label4.y,
                             layout_.panel1.width - layout_.label4.x - 2, textSize(font_, L"Label4").height, hwnd_,
                             nullptr, instance, nullptr);
    SetWindowLongPtrW(Label4, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    Animate1 = std::make_unique<CopyAnimation>(
        hwnd_, Rect{layout_.panel1.x + layout_.animate1.x, layout_.panel1.y + layout_.animate1.y,
                    layout_.animate1.width, layout_.animate1.height});

    // The log: read-only, no word wrap, a vertical scroll bar where the layout has one.
    const Rect& memo = layout_.rxMemo;
    RxMemo = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL |
                                 ES_AUTOVSCROLL | ES_NOHIDESEL | (layout_.rxMemoScrollBar ? WS_VSCROLL : 0),
                             memo.x, memo.y, memo.width, memo.height, hwnd_, nullptr, instance, nullptr);
    SendMessageW(RxMemo, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    SendMessageW(RxMemo, EM_SETLIMITTEXT, 0, 0);  // no limit but memory's
    // Characters typed into the log go to the handler; the log takes none.
    SetWindowSubclass(RxMemo, &TForm1::memoProc, 0, reinterpret_cast<DWORD_PTR>(this));
}

void TForm1::showCentred() {
    if (closed()) return;
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
    SetForegroundWindow(hwnd_);
    // The log is the first part that takes the keyboard: it has the focus from the start.
    SetFocus(RxMemo);
}

void TForm1::runEventLoop() {
    MSG msg;
    while (!closed() && !quit_) {
        // What a handler queued for the line goes out before the loop waits.
        beforeSleep();
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

bool TForm1::dispatchWaiting() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit_ = true;
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return true;
}

// ---- Painting: Shape1, Image1 and Panel1's frame ----

void TForm1::paintForm(HDC dc) {
    // Shape1: a purple outline on white, drawn inside its bounds.
    const Rect& shape = layout_.shape1;
    const int radius = std::min(shape.width, shape.height) / 4;
    const HPEN purple = CreatePen(PS_SOLID, 1, RGB(128, 0, 128));
    const HGDIOBJ oldPen = SelectObject(dc, purple);
    const HGDIOBJ oldBrush = SelectObject(dc, white_);
    RoundRect(dc, shape.x, shape.y, shape.x + shape.width, shape.y + shape.height, radius, radius);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(purple);

    // Image1: the banner, unscaled from its top left corner, cut to Image1's bounds.
    if (banner_ != nullptr) {
        const HDC memory = CreateCompatibleDC(dc);
        const HGDIOBJ old = SelectObject(memory, banner_);
        const Rect& image = layout_.image1;
        BitBlt(dc, image.x, image.y, std::min(image.width, layout_.banner.width),
               std::min(image.height, layout_.banner.height), memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
    }

    // Panel1: a raised panel.
    const Rect& panel = layout_.panel1;
    RECT edge{panel.x, panel.y, panel.x + panel.width, panel.y + panel.height};
    DrawEdge(dc, &edge, BDR_RAISEDINNER, BF_RECT);
}

void TForm1::drawLabel4(HDC dc) {
    RECT area;
    GetClientRect(Label4, &area);
    FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
    // The label's font, or a smaller size of it where the text is wider than the label; measured on
    // the label's own device context.
    LOGFONTW fitted{};
    GetObjectW(font_, sizeof fitted, &fitted);
    const int room = area.right - area.left;
    for (;;) {
        HFONT& kept = label4Fonts_[fitted.lfHeight];
        if (kept == nullptr) kept = CreateFontIndirectW(&fitted);
        // The label's device context is its own and keeps what was selected into it: a font is
        // selected only where it changes (under Wine each selection also looks up the X resources).
        if (GetCurrentObject(dc, OBJ_FONT) != kept) SelectObject(dc, kept);
        SIZE size{};
        GetTextExtentPoint32W(dc, label4Text_.c_str(), static_cast<int>(label4Text_.size()), &size);
        if (size.cx <= room || std::abs(fitted.lfHeight) <= 7) break;
        fitted.lfHeight += fitted.lfHeight < 0 ? 1 : -1;
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(dc, label4Text_.c_str(), static_cast<int>(label4Text_.size()), &area,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

LRESULT CALLBACK TForm1::label4Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self != nullptr && message == WM_PAINT) {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        self->drawLabel4(dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    if (message == WM_ERASEBKGND) return 1;  // the paint fills it all
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- The log and the progress display ----

void TForm1::appendLine(std::string_view line) {
    std::wstring text = widen(line);
    if (lines_++ > 0) text.insert(0, L"\r\n");
    // The line goes after the last one, whatever the user selected; the selection stays.
    DWORD selStart = 0, selEnd = 0;
    SendMessageW(RxMemo, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart), reinterpret_cast<LPARAM>(&selEnd));
    const int end = GetWindowTextLengthW(RxMemo);
    SendMessageW(RxMemo, EM_SETSEL, end, end);
    SendMessageW(RxMemo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(RxMemo, EM_SETSEL, selStart, selEnd);
    // The new line comes into view at the bottom, wherever the user left the cursor.
    RECT view;
    SendMessageW(RxMemo, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&view));
    const int lineHeight = std::max(1, textSize(font_, L"Xg").height);
    const int visible = std::max(1, static_cast<int>((view.bottom - view.top) / lineHeight));
    const int count = static_cast<int>(SendMessageW(RxMemo, EM_GETLINECOUNT, 0, 0));
    const int first = static_cast<int>(SendMessageW(RxMemo, EM_GETFIRSTVISIBLELINE, 0, 0));
    SendMessageW(RxMemo, EM_LINESCROLL, 0, std::max(0, count - visible) - first);
    SendMessageW(RxMemo, WM_HSCROLL, SB_LEFT, 0);
}

void TForm1::dueAt(std::optional<std::int64_t> atMs) {
    // A Windows timer repeats: it is set only where it would not come at the due time
    // (repeating_timer.h), not after every turn of the Form's timers.
    const shell::RepeatingTimerPlan::Decision decision = dueTimer_.due(atMs, nowMs());
    switch (decision.step) {
    case shell::RepeatingTimerPlan::Step::Leave: break;
    case shell::RepeatingTimerPlan::Step::Kill: KillTimer(hwnd_, kDueTimer); break;
    case shell::RepeatingTimerPlan::Step::Set:
        SetTimer(hwnd_, kDueTimer, static_cast<UINT>(decision.delayMs), nullptr);
        break;
    }
}

void TForm1::paintProgress(const shell::ProgressDisplay::Due& due) {
    // Each change shows on the screen at once, also where the handler does not let the event loop
    // run.
    if (due.byteCounts) {
        std::wstring text = widen(*due.byteCounts);
        if (text != label4Text_) {
            label4Text_ = std::move(text);
            // Drawn here and now on the label's own device context, as its paint would: no region to
            // invalidate and no paint message to fetch, each a round trip to Wine's server there,
            // after every block.
            const HDC dc = GetDC(Label4);
            if (dc != nullptr) {
                drawLabel4(dc);
                ReleaseDC(Label4, dc);
            }
        }
    }
    for (auto [bar, position] : {std::pair{ProgressBar1, due.downloadProgress}, std::pair{ProgressBar2, due.flashProgress}}) {
        if (!position || static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0)) == *position) continue;
        SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(*position), 0);
        UpdateWindow(bar);
    }
}

void TForm1::playAnimation(bool playing) {
    if (playing) Animate1->play();
    else Animate1->stop();
}

// ---- Message boxes ----

bool TForm1::showBox(shell::BoxKind kind, std::string_view text) {
    UINT style = MB_OK;
    switch (kind) {
    case shell::BoxKind::Message: break;
    case shell::BoxKind::Error: style = MB_OK | MB_ICONERROR; break;
    case shell::BoxKind::Information: style = MB_OK | MB_ICONINFORMATION; break;
    case shell::BoxKind::Question: style = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1; break;
    }
    // Owned by the window once it shows; before that (start-up) the box stands alone.
    const HWND owner = IsWindowVisible(hwnd_) ? hwnd_ : nullptr;
    const int answer = MessageBoxW(owner, widen(text).c_str(), name_.c_str(),
                                   style | MB_SETFOREGROUND | (owner == nullptr ? MB_TASKMODAL : MB_APPLMODAL));
    // Back from the box, the log has the keyboard again.
    if (owner != nullptr && !closed()) SetFocus(RxMemo);
    return answer != IDNO;
}

// ---- Events: keys, Timer1, closing ----

void TForm1::pumpPaintEvents() {
    Animate1->catchUp();
    // Only paint requests and messages sent by other threads and programs (the desktop's "are you
    // alive" among them) are handled; they are handled by any look at the queue. Posted messages,
    // the Form's timer, keys, clicks and the close button stay queued for the event loop proper,
    // which looks again once the handler returns. A key sent meanwhile is held by the Form.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT | PM_QS_SENDMESSAGE)) {
        if (msg.message == WM_QUIT) {
            quit_ = true;
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        DispatchMessageW(&msg);
    }
}

void TForm1::closeWindow() {
    Animate1->stop();
    // The event loop ends once control is back in it; the handler that asked finishes first.
    ShowWindow(hwnd_, SW_HIDE);
}

LRESULT CALLBACK TForm1::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    return self->onMessage(message, wParam, lParam);
}

LRESULT TForm1::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam == kDueTimer) {
            dueTimer_.fired(nowMs());
            runDue();
        }
        return 0;
    case WM_CHAR:
        keyTyped(static_cast<wchar_t>(wParam));
        return 0;
    case WM_CLOSE:
        // Closed by the user (close button, system menu); a handler that is running loses its port.
        userClose();
        return 0;
    case WM_SETFOCUS:
        if (RxMemo != nullptr) SetFocus(RxMemo);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd_, &ps);
        paintForm(dc);
        EndPaint(hwnd_, &ps);
        return 0;
    }
    case WM_CTLCOLORSTATIC: {
        const HWND part = reinterpret_cast<HWND>(lParam);
        const HDC dc = reinterpret_cast<HDC>(wParam);
        for (std::size_t i = 0; i < StaticText.size(); ++i) {
            if (part != StaticText[i]) continue;
            SetTextColor(dc, layout_.staticTexts[i].red ? RGB(255, 0, 0) : RGB(0, 0, 0));
            SetBkColor(dc, RGB(255, 255, 255));
            return reinterpret_cast<LRESULT>(white_);
        }
        if (part == RxMemo) {
            // The log reads as a text field, read-only or not.
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK TForm1::memoProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self) {
    if (message == WM_CHAR) {
        auto* form = reinterpret_cast<TForm1*>(self);
        // Ctrl+C still copies the selection.
        if (wParam == 0x03) DefSubclassProc(hwnd, message, wParam, lParam);
        form->keyTyped(static_cast<wchar_t>(wParam));
        return 0;
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

}  // namespace shell::win32
