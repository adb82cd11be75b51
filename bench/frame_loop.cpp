// frame_loop [SECONDS]: the copy animation's frames alone, as downloader.exe draws them while a read
// waits on a silent box, and nothing else: a window with a child the size of Animate1; one wait for
// an event that never comes (the read's byte) and for the window's paints and sent messages, which
// ends at the next frame's time; at each frame that changes something (28 of every 34, one each
// 60 ms), the part that changed (where the sheet was and where it is) copied from a bitmap to the
// child's own device context, and a look at the queue for paints. bench/wine.sh measures it under
// Wine beside the program: what the frames cost there without the program's work.
#include <windows.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kFrames = 34;
constexpr int kRestFrames = 6;  // the last frames show the folders at rest and change nothing
constexpr int kFrameMs = 60;
constexpr int kWidth = 385, kHeight = 61;  // Animate1
constexpr int kSheet = 40;                  // the sheet's part of a frame

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND makeWindow(const wchar_t* name, DWORD style, HWND parent, int w, int h, UINT classStyle) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = classStyle;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
    return CreateWindowExW(0, name, L"frame_loop", style, 0, 0, w, h, parent, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
}

// Where the sheet is in a frame: it flies from left to right; nothing in the frames at rest.
RECT sheetAt(int frame) {
    if (frame >= kFrames - kRestFrames) return RECT{0, 0, 0, 0};
    const int x = frame * (kWidth - kSheet) / (kFrames - kRestFrames - 1);
    return RECT{x, (kHeight - kSheet) / 2, x + kSheet, (kHeight + kSheet) / 2};
}

// How many frames after this one change nothing (the folders at rest): passed over, as the
// animation passes them over.
int restAfter(int frame) {
    int rest = 0;
    for (int next = (frame + 1) % kFrames; rest < kFrames - 1; next = (next + 1) % kFrames) {
        const RECT before = sheetAt((next + kFrames - 1) % kFrames), now = sheetAt(next);
        if (!IsRectEmpty(&before) || !IsRectEmpty(&now)) break;
        ++rest;
    }
    return rest;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 14;
    const HWND top = makeWindow(L"FrameLoopTop", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, kWidth + 40, kHeight + 80, 0);
    const HWND child = makeWindow(L"FrameLoopChild", WS_CHILD | WS_VISIBLE, top, kWidth, kHeight, CS_OWNDC);
    UpdateWindow(top);

    const HDC own = GetDC(child);
    const HDC memory = CreateCompatibleDC(own);
    const HBITMAP bitmap = CreateCompatibleBitmap(own, kWidth, kHeight);
    SelectObject(memory, bitmap);
    const HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    const std::uint64_t end = GetTickCount64() + static_cast<std::uint64_t>(seconds) * 1000;
    std::uint64_t due = GetTickCount64() + kFrameMs;
    int frame = 0;
    for (;;) {
        const std::uint64_t now = GetTickCount64();
        if (now >= end) break;
        if (now >= due) {
            const RECT was = sheetAt(frame);
            frame = (frame + 1 + restAfter(frame)) % kFrames;
            due += static_cast<std::uint64_t>(1 + restAfter(frame)) * kFrameMs;
            const RECT is = sheetAt(frame);
            RECT changed;
            if (UnionRect(&changed, &was, &is)) {
                const RECT all{0, 0, kWidth, kHeight};
                FillRect(memory, &all, GetSysColorBrush(COLOR_BTNFACE));
                FillRect(memory, &is, GetSysColorBrush(COLOR_HIGHLIGHT));
                const HDC dc = GetDC(child);
                BitBlt(dc, changed.left, changed.top, changed.right - changed.left, changed.bottom - changed.top,
                       memory, changed.left, changed.top, SRCCOPY);
                ReleaseDC(child, dc);
            }
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT | PM_QS_SENDMESSAGE))
                DispatchMessageW(&msg);
            continue;
        }
        GetQueueStatus(QS_PAINT | QS_SENDMESSAGE | QS_TIMER);
        MsgWaitForMultipleObjectsEx(1, &never, static_cast<DWORD>(due - now), QS_PAINT | QS_SENDMESSAGE | QS_TIMER, 0);
    }
    DestroyWindow(top);
    return 0;
}
