// Asks a window of another program, once a second, whether it is alive, as the desktop does before
// it calls a window "Not Responding": WM_NULL with SendMessageTimeout, SMTO_ABORTIFHUNG, 1000 ms.
// The window is found by its caption. Each answer (or its absence) is printed on a line.
// usage: win32_ping.exe CAPTION SECONDS
// Exit status: 0 when every ping was answered, 1 when one was not, 2 when the window was not found.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: win32_ping.exe CAPTION SECONDS\n");
        return 2;
    }
    const int seconds = std::atoi(argv[2]);
    HWND window = nullptr;
    for (int i = 0; i < 100 && window == nullptr; ++i) {
        window = FindWindowA(nullptr, argv[1]);
        if (window == nullptr) Sleep(100);
    }
    if (window == nullptr) {
        std::fprintf(stderr, "no window '%s'\n", argv[1]);
        return 2;
    }
    int unanswered = 0;
    const ULONGLONG start = GetTickCount64();
    for (int i = 0; i < seconds; ++i) {
        // One ping a second, on the second.
        const ULONGLONG due = start + static_cast<ULONGLONG>(i) * 1000;
        const ULONGLONG now = GetTickCount64();
        if (due > now) Sleep(static_cast<DWORD>(due - now));
        DWORD_PTR result = 0;
        const ULONGLONG sent = GetTickCount64();
        const LRESULT answered =
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_NORMAL, 1000, &result);
        const ULONGLONG took = GetTickCount64() - sent;
        if (answered == 0) {
            ++unanswered;
            std::printf("ping %d: no answer (error %lu, after %llu ms)\n", i + 1, GetLastError(), took);
        } else {
            std::printf("ping %d: answered in %llu ms\n", i + 1, took);
        }
        std::fflush(stdout);
        if (!IsWindow(window)) {
            std::printf("the window is gone\n");
            return 1;
        }
    }
    return unanswered == 0 ? 0 : 1;
}
