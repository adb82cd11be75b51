// The FormHost contract on the Win32 window under Wine: keys posted to the log as the keyboard
// brings them, its message boxes answered by a hook, and a message loop of the test's own.
#include <windows.h>

#include <chrono>
#include <set>

#include "form_host_contract.h"
#include "platform/windows/window/main_frm.h"
#include "platform/windows/window/wide_text.h"

namespace {

using form_host_contract::HostUnderTest;
using form_host_contract::ShownBox;

// Answers each message box of this thread with its default button (OK, or Yes on a question) once
// it has been open holdMs, and records what it showed. The box is caught as it is activated: its
// text is in it by then.
class BoxAnswerer {
public:
    explicit BoxAnswerer(int holdMs) : holdMs_(holdMs) {
        current_ = this;
        hook_ = SetWindowsHookExW(WH_CBT, &BoxAnswerer::cbt, nullptr, GetCurrentThreadId());
    }
    ~BoxAnswerer() {
        UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    std::vector<ShownBox> shown;

private:
    static constexpr UINT_PTR kAnswerTimer = 0x5A5A;

    static LRESULT CALLBACK cbt(int code, WPARAM wParam, LPARAM lParam) {
        if (code == HCBT_ACTIVATE && current_ != nullptr) current_->activated(reinterpret_cast<HWND>(wParam));
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    void activated(HWND window) {
        wchar_t className[16]{};
        GetClassNameW(window, className, 16);
        if (std::wstring_view(className) != L"#32770" || !seen_.insert(window).second) return;
        shown.push_back(read(window));
        SetTimer(window, kAnswerTimer, static_cast<UINT>(std::max(holdMs_, 1)), &BoxAnswerer::answer);
    }

    // The text is the box's static part without an icon; the kind is told by its buttons and icon
    // (the system's shared error and information icons: 32513 and 32516).
    static ShownBox read(HWND box) {
        ShownBox seen{shell::BoxKind::Message, ""};
        HICON icon = nullptr;
        for (HWND part = GetWindow(box, GW_CHILD); part != nullptr; part = GetWindow(part, GW_HWNDNEXT)) {
            wchar_t className[16]{};
            GetClassNameW(part, className, 16);
            if (_wcsicmp(className, L"STATIC") != 0) continue;
            if ((GetWindowLongW(part, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                icon = reinterpret_cast<HICON>(SendMessageW(part, STM_GETICON, 0, 0));
            } else if (const int length = GetWindowTextLengthW(part); length > 0) {
                std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
                text.resize(static_cast<std::size_t>(GetWindowTextW(part, text.data(), length + 1)));
                seen.text = shell::win32::narrow(text);
            }
        }
        if (GetDlgItem(box, IDYES) != nullptr) seen.kind = shell::BoxKind::Question;
        else if (icon != nullptr && icon == LoadIconW(nullptr, MAKEINTRESOURCEW(32513)))
            seen.kind = shell::BoxKind::Error;
        else if (icon != nullptr && icon == LoadIconW(nullptr, MAKEINTRESOURCEW(32516)))
            seen.kind = shell::BoxKind::Information;
        return seen;
    }

    // Presses the box's default button.
    static void CALLBACK answer(HWND box, UINT, UINT_PTR id, DWORD) {
        KillTimer(box, id);
        const LRESULT defId = SendMessageW(box, DM_GETDEFID, 0, 0);
        const int button = HIWORD(defId) == DC_HASDEFID ? LOWORD(defId) : IDOK;
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
    }

    static inline thread_local BoxAnswerer* current_ = nullptr;
    HHOOK hook_ = nullptr;
    int holdMs_;
    std::set<HWND> seen_;
};

class Win32Host : public HostUnderTest {
public:
    explicit Win32Host(int holdMs)
        : form_(shell::Generation::Current, "downloader",
                "::::: Veltora STB  Serial DownLoader v3.3 :::::", std::make_unique<sim::VirtualLink>()),
          answerer_(holdMs) {
        form_.link().open();
        form_.setConsoleMirror(false);
    }
    shell::Form& form() override { return form_; }
    void create() override {
        form_.create();
        form_.showCentred();
    }
    // A key press as the keyboard brings it once translated: Return and Escape as their key going
    // down and up (the loop's translation makes their characters), the others as their character.
    void type(std::string_view keys) override {
        for (const char key : keys) {
            const WPARAM vk = key == '\r' ? VK_RETURN : key == '\x1b' ? VK_ESCAPE : 0;
            if (vk == 0) {
                PostMessageW(form_.RxMemo, WM_CHAR, static_cast<unsigned char>(key), 1);
                continue;
            }
            const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC)) << 16;
            PostMessageW(form_.RxMemo, WM_KEYDOWN, vk, scan | 1);
            PostMessageW(form_.RxMemo, WM_KEYUP, vk, scan | 1 | (LPARAM{3} << 30));
        }
    }
    // The program's loop: what is waiting is handled, what a handler sent leaves before the wait.
    bool runUntil(const std::function<bool()>& pred, int limitMs) override {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            MSG msg;
            while (!pred() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT) continue;
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            if (pred()) return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return pred();
            form_.beforeSleep();
            MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    }
    std::vector<std::string> log() override {
        const int length = GetWindowTextLengthW(form_.RxMemo);
        std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
        wide.resize(static_cast<std::size_t>(GetWindowTextW(form_.RxMemo, wide.data(), length + 1)));
        std::vector<std::string> lines;
        if (wide.empty()) return lines;
        const std::string text = shell::win32::narrow(wide);
        for (std::size_t from = 0;;) {
            const std::size_t end = text.find("\r\n", from);
            lines.push_back(text.substr(from, end - from));
            if (end == std::string::npos) break;
            from = end + 2;
        }
        return lines;
    }
    std::vector<ShownBox> boxes() override { return answerer_.shown; }
    std::optional<std::string> byteCounts() override { return shell::win32::narrow(form_.label4Text()); }
    bool visible() override { return IsWindowVisible(form_.handle()) != FALSE; }

private:
    shell::win32::TForm1 form_;
    BoxAnswerer answerer_;
};

TEST(FormHostContract, OnTheWin32Window) {
    testing::internal::CaptureStderr();  // the boxes, mirrored
    form_host_contract::runCases([](int holdMs) { return std::make_unique<Win32Host>(holdMs); });
    EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));
    testing::internal::GetCapturedStderr();
}

}  // namespace
