// The Windows serial link on COM1, whose other end (tests/win32_serial_peer.py) sends back every
// byte it gets and, told so, hangs up as a pulled adapter does and then offers a fresh line: the
// waiting rules, the flushes, the batching of sent bytes, exclusive use of the port, a lost port
// and taking it again.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/serial/win32_serial_link.h"

namespace {

using shell::win32::Win32SerialLink;

// Hangs the peer's line up; it offers a fresh one at once.
constexpr std::string_view kHangUp = "\xFE\xEDHUP";
// The peer stops reading for a while, then hangs up.
constexpr std::string_view kStopReading = "\xFE\xEDSTP";

// Waits (up to some seconds; this is no timing check) until cond holds.
bool eventually(const std::function<bool()>& cond) {
    for (int i = 0; i < 500; ++i) {
        if (cond()) return true;
        ::Sleep(10);
    }
    return cond();
}

// Reads until n bytes came or a read times out.
std::string readUpTo(Win32SerialLink& link, std::size_t n) {
    std::string got;
    std::uint8_t b = 0;
    while (got.size() < n && link.readByte(b)) got += static_cast<char>(b);
    return got;
}

class Com1 : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(link.open()); }

    Win32SerialLink link;
};

TEST_F(Com1, ATimeOutLeavesTheDestinationAsItWas) {
    std::uint8_t b = 0x55;
    EXPECT_FALSE(link.readByte(b));
    EXPECT_EQ(b, 0x55);
}

TEST_F(Com1, SentBytesGoOutInOrderWithNothingAdded) {
    struct Case {
        const char* pushedBy;
        std::function<std::string(Win32SerialLink&)> push;  // gives what it read
    };
    const Case cases[] = {
        {"a read", [](Win32SerialLink& l) { return readUpTo(l, 1); }},
        {"pushOutput", [](Win32SerialLink& l) { l.pushOutput(); return std::string(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pushedBy);
        EXPECT_TRUE(link.sendText(""));
        EXPECT_TRUE(link.sendByte(0x1F));
        EXPECT_TRUE(link.sendText("PC___"));
        EXPECT_TRUE(link.sendByte(0x00));
        const std::string first = c.push(link);
        EXPECT_EQ(first + readUpTo(link, 8), std::string("\x1FPC___\0", 7));
    }
}

// Blocks handed over whole, larger than a batch and after single bytes: every byte once, in order.
TEST_F(Com1, WholeBlocksGoOutInOrderAcrossBatches) {
    std::vector<std::uint8_t> big(2 * Win32SerialLink::kOutputBatch + 700);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31 + 5);
    ASSERT_TRUE(link.sendByte(0x1F));
    ASSERT_TRUE(link.sendBytes(big));
    ASSERT_TRUE(link.sendBytes({}));
    ASSERT_TRUE(link.sendByte(0x2A));
    const std::string expected = "\x1F" + std::string(big.begin(), big.end()) + "\x2A";
    EXPECT_EQ(readUpTo(link, expected.size() + 1), expected);
}

TEST_F(Com1, AFullBatchGoesOutWithoutARead) {
    std::string batch;
    for (std::size_t i = 0; i < Win32SerialLink::kOutputBatch; ++i) batch += static_cast<char>('a' + i % 26);
    for (char c : batch) ASSERT_TRUE(link.sendByte(static_cast<std::uint8_t>(c)));
    EXPECT_TRUE(eventually([&] { return link.waiting() == batch.size(); })) << "the peer did not get the batch";
}

// A read whose wait ends with the first byte takes, with that byte, everything the port holds: the
// link's buffer has the rest, in order, and the port nothing.
TEST_F(Com1, AReadTakesWithItsFirstByteAllThePortHolds) {
    std::string sent;
    for (int i = 0; i < 300; ++i) sent += static_cast<char>(i * 7 + 1);
    ASSERT_TRUE(link.sendText(sent));
    link.pushOutput();
    ASSERT_TRUE(eventually([&] { return link.waiting() == sent.size(); }));
    std::uint8_t b = 0;
    ASSERT_TRUE(link.readByte(b));
    EXPECT_EQ(b, static_cast<std::uint8_t>(sent[0]));
    EXPECT_EQ(link.heldBytes(), sent.size() - 1);
    EXPECT_EQ(link.waiting(), sent.size() - 1) << "the port still held some";
    EXPECT_EQ(readUpTo(link, sent.size() - 1), sent.substr(1));
}

TEST_F(Com1, FlushInputDropsOnlyWhatCameBefore) {
    ASSERT_TRUE(link.sendText("xx"));
    std::uint8_t b = 0;
    ASSERT_TRUE(link.readByte(b));
    ASSERT_TRUE(link.sendText("x"));
    link.pushOutput();
    ASSERT_TRUE(eventually([&] { return link.waiting() == 2; }));  // in the link and in the port
    link.flushInput();
    ASSERT_TRUE(link.sendText("y"));
    ASSERT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 'y');
}

TEST_F(Com1, TheIdleDrainDiscardsWaitingBytes) {
    ASSERT_TRUE(link.sendText("zz"));
    link.pushOutput();
    ASSERT_TRUE(eventually([&] { return link.waiting() == 2; }));
    link.drainIdle();
    EXPECT_EQ(link.waiting(), 0u);
    std::uint8_t b = 0;
    EXPECT_FALSE(link.readByte(b));
    ASSERT_TRUE(link.sendText("k"));
    EXPECT_TRUE(link.readByte(b));
    EXPECT_EQ(b, 'k');
}

// The hook keeps a window alive while a read waits; it is spaced by kKeepAliveMs, and a read whose
// byte is there already never calls it.
TEST_F(Com1, TheReadWaitHookRunsOnlyWhileAReadWaits) {
    int calls = 0;
    link.setReadWaitHook([&] { ++calls; });
    std::uint8_t b = 0;
    EXPECT_FALSE(link.readByte(b));
    EXPECT_GE(calls, 1);
    EXPECT_LE(calls, (shell::kReadTimeoutMs + Win32SerialLink::kWaitSliceMs) / Win32SerialLink::kKeepAliveMs + 1);

    ASSERT_TRUE(link.sendText("a"));
    link.pushOutput();
    ASSERT_TRUE(eventually([&] { return link.waiting() == 1; }));
    calls = 0;
    ASSERT_TRUE(link.readByte(b));
    EXPECT_EQ(calls, 0);
}

// A read's wait wakes for what its owner's window has to do, and for nothing else: on a silent port
// the hook runs once, when the read's time is over; a message sent by another thread or a timer that
// runs out meanwhile makes it run during the wait, and the read then waits on. A timer that the
// hook leaves queued (the event loop's own) wakes the wait once, not over and over. (Paints, which
// wake it too, need a display: the window's tests see them.)
class OwnerEvents : public Com1 {
protected:
    void SetUp() override {
        Com1::SetUp();
        WNDCLASSW wc{};
        wc.lpfnWndProc = &OwnerEvents::windowProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"StbLinkTestOwner";
        ::RegisterClassW(&wc);
        // A window for messages only: these tests run without a display.
        window = ::CreateWindowW(L"StbLinkTestOwner", L"owner", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        handled.clear();
        // As the window's keep-alive does: paints and sent messages only.
        link.setReadWaitHook([this] {
            ++hookCalls;
            inHook = true;
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT | PM_QS_SENDMESSAGE))
                ::DispatchMessageW(&msg);
            inHook = false;
        });
    }
    void TearDown() override {
        link.setReadWaitHook(nullptr);
        if (window != nullptr) ::DestroyWindow(window);
    }

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == kPing) handled.push_back({message, inHook});
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }

    struct Handled {
        UINT message;
        bool inHook;
    };
    static constexpr UINT kPing = WM_APP + 1;
    static inline std::vector<Handled> handled;
    static inline bool inHook = false;
    HWND window = nullptr;
    int hookCalls = 0;
};

TEST_F(OwnerEvents, ASilentReadRunsTheHookOnceAtItsEnd) {
    std::uint8_t b = 0;
    EXPECT_FALSE(link.readByte(b));
    EXPECT_EQ(hookCalls, 1);
}

TEST_F(OwnerEvents, WhatTheWindowHasToDoIsDoneWhileTheReadWaits) {
    struct Case {
        const char* what;
        UINT message;  // handled by the window inside the hook (0: none is)
        std::function<void(HWND)> cause;
    };
    const Case cases[] = {
        {"a message sent by another thread", kPing,
         [](HWND w) {
             std::thread([w] {
                 DWORD_PTR result = 0;
                 ::SendMessageTimeoutW(w, kPing, 0, 0, SMTO_NORMAL, 5000, &result);
             }).detach();
         }},
        {"a timer that runs out", 0, [](HWND w) { ::SetTimer(w, 7, 50, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handled.clear();
        hookCalls = 0;
        c.cause(window);
        // Reads until the window has done it (the other thread may be slow to send), a few at most.
        std::uint8_t b = 0x55;
        for (int i = 0; i < 25 && (c.message == 0 ? hookCalls < 2 : handled.empty()); ++i) EXPECT_FALSE(link.readByte(b));
        EXPECT_EQ(b, 0x55);
        if (c.message != 0) {
            ASSERT_EQ(handled.size(), 1u);
            EXPECT_EQ(handled[0].message, c.message);
            EXPECT_TRUE(handled[0].inHook) << "handled by the read's hook";
        }
        EXPECT_GE(hookCalls, 2) << "once for the window and once at the end of the read";
        // The timer is left queued by the hook; it woke the wait once.
        if (c.message == 0) {
            hookCalls = 0;
            EXPECT_FALSE(link.readByte(b));
            EXPECT_LE(hookCalls, 2) << "the timer left queued woke the wait over and over";
            ::KillTimer(window, 7);
        }
    }
}

// What a port had before (another program's settings, flow control and all) gives way to the line
// the box speaks, and the event character names the end of the box's answers. (Wine keeps no event
// character, so the port itself cannot be asked.)
TEST(Win32SerialLink, TheLineIsSetOverWhatThePortHadWithTheAnswersEndAsEventCharacter) {
    DCB before{};
    before.DCBlength = sizeof before;
    before.BaudRate = CBR_9600;
    before.ByteSize = 7;
    before.Parity = EVENPARITY;
    before.StopBits = TWOSTOPBITS;
    before.fParity = TRUE;
    before.fDtrControl = DTR_CONTROL_HANDSHAKE;
    before.fRtsControl = RTS_CONTROL_HANDSHAKE;
    before.fOutxCtsFlow = before.fOutxDsrFlow = before.fDsrSensitivity = TRUE;
    before.fOutX = before.fInX = before.fErrorChar = before.fNull = before.fAbortOnError = TRUE;
    before.XonChar = 0x11;
    before.XoffChar = 0x13;
    before.EvtChar = 0;
    DCB dcb = before;
    Win32SerialLink::setLine(dcb);
    EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(CBR_115200));
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_FALSE(dcb.fParity);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_FALSE(dcb.fOutxCtsFlow || dcb.fOutxDsrFlow || dcb.fDsrSensitivity);
    EXPECT_FALSE(dcb.fOutX || dcb.fInX || dcb.fErrorChar || dcb.fNull || dcb.fAbortOnError);
    EXPECT_EQ(dcb.EvtChar, '.') << "the box's answers to the blocks end with '.'";
    EXPECT_EQ(dcb.XonChar, before.XonChar);
    EXPECT_EQ(dcb.XoffChar, before.XoffChar);
}

TEST(Win32SerialLink, APortHeldByOneLinkCannotBeOpenedByAnotherUntilFreed) {
    {
        Win32SerialLink first;
        ASSERT_TRUE(first.open());
        Win32SerialLink again;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(again.open());
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "port: cannot open \\\\.\\COM1: it is in use by another program.\n");
        EXPECT_FALSE(again.isOpen());
    }
    Win32SerialLink later;
    EXPECT_TRUE(later.open());
}

TEST(Win32SerialLink, AClosedLinkFailsAtOnce) {
    Win32SerialLink link("\\\\.\\COM77");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(link.open());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "port: cannot open \\\\.\\COM77: no such port (DOWNLOADER_COM1 names another one).\n");
    EXPECT_FALSE(link.isOpen());
    std::uint8_t b = 7;
    EXPECT_FALSE(link.sendByte(1));
    EXPECT_FALSE(link.sendText("x"));
    EXPECT_FALSE(link.sendText(""));
    EXPECT_FALSE(link.readByte(b));
    EXPECT_EQ(b, 7);
    link.flushInput();
    link.drainIdle();
    link.pushOutput();
}

TEST(Win32SerialLink, Com1IsNamedByDownloaderCom1) {
    const char* before = std::getenv("DOWNLOADER_COM1");
    const std::string saved = before != nullptr ? before : "";
    struct Case {
        const char* named;
        const char* device;
    };
    const Case cases[] = {
        {"", "\\\\.\\COM1"},
        {"COM5", "\\\\.\\COM5"},
        {"\\\\.\\COM12", "\\\\.\\COM12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        ::_putenv_s("DOWNLOADER_COM1", c.named);
        EXPECT_EQ(Win32SerialLink::com1Device(), c.device);
    }
    ::_putenv_s("DOWNLOADER_COM1", saved.c_str());
}

// The peer hangs up as a pulled adapter does. Whatever Windows reports for it makes the link lost
// (not a read that fails over and over), and open() takes the port again once it is back.
class HungUp : public Com1 {
protected:
    void hangUp(std::string_view how) {
        ASSERT_TRUE(link.sendText(how));
        link.pushOutput();
    }
    void expectLostAndTakenAgain(const char* noticedBy) {
        ASSERT_TRUE(link.lost()) << "not noticed by " << noticedBy;
        std::printf("[ lost     ] noticed by %s: Windows error %lu\n", noticedBy, link.lostError());
        std::uint8_t b = 9;
        EXPECT_FALSE(link.readByte(b));
        EXPECT_EQ(b, 9);
        EXPECT_FALSE(link.sendByte(1));
        EXPECT_TRUE(eventually([&] { return link.open(); }));
        EXPECT_FALSE(link.lost());
        ASSERT_TRUE(link.sendText("back"));
        EXPECT_EQ(readUpTo(link, 5), "back");
    }
};

TEST_F(HungUp, AReadNoticesIt) {
    hangUp(kHangUp);
    std::uint8_t b = 9;
    for (int i = 0; i < 25 && !link.lost(); ++i) {
        EXPECT_FALSE(link.readByte(b));
        EXPECT_EQ(b, 9);
    }
    expectLostAndTakenAgain("a read");
}

TEST_F(HungUp, TheIdleDrainNoticesIt) {
    hangUp(kHangUp);
    eventually([&] {
        link.drainIdle();
        return link.lost();
    });
    expectLostAndTakenAgain("the idle drain");
}

TEST_F(HungUp, ASendThatCannotGetRidOfItsBytesFails) {
    // The peer reads nothing for a while: the queues fill up, and a send then gives up.
    hangUp(kStopReading);
    bool failed = false;
    std::vector<std::uint8_t> block(1024, 0x41);
    for (int i = 0; i < 4096 && !failed; ++i) failed = !link.sendBytes(block);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(link.lost()) << "the send was to time out before the peer hung up";
    // Then it hangs up.
    eventually([&] {
        link.drainIdle();
        return link.lost();
    });
    expectLostAndTakenAgain("a send or the idle drain");
}

}  // namespace
