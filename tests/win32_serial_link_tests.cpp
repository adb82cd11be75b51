// The Windows serial link on COM1, whose other end (tests/win32_serial_peer.py) sends back every
// byte it gets and, told so, hangs up as a pulled adapter does and then offers a fresh line: the
// link contract (link_contract.h), and what is the Win32 device's own: a read that takes all the
// port holds, a wait that wakes for the window, the line's settings, the port's device name, the
// reason a COM port that does not exist gives.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link_contract.h"
#include "platform/windows/serial/win32_serial_link.h"
#include "window/port_watch.h"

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

// The peer at the far end of COM1 sends back what it gets: what the box "sends" goes out through
// the link, and what the box "got" is read back.
struct EchoPeer {
    static constexpr bool kEchoes = true;

    shell::PortLink& link() { return link_; }
    void boxSends(std::string_view bytes) {
        const std::size_t before = link_.waiting();
        ASSERT_TRUE(link_.sendText(bytes));
        link_.pushOutput();
        ASSERT_TRUE(eventually([&] { return link_.waiting() >= before + bytes.size(); })) << "no echo";
    }
    std::string boxGot(std::size_t n) {
        // The port's queue holds no more than its size; the rest waits at the peer.
        eventually([&] { return link_.waiting() >= std::min(n, link_.settings().inputQueue); });
        return readUpTo(link_, n);
    }
    bool boxGotNothing() {
        ::Sleep(100);
        return link_.waiting() == 0;
    }
    void hangUp() {
        ASSERT_TRUE(link_.sendText(kHangUp));
        link_.pushOutput();
    }
    void comeBack() {}  // the peer offers a fresh line at once
    // The peer stops reading for a while, then hangs up as a pulled adapter does: whatever Windows
    // reports for it makes the link lost (not a read that fails over and over), and open() takes
    // the port again once it is back.
    void boxStopsTaking() {
        ASSERT_TRUE(link_.sendText(kStopReading));
        link_.pushOutput();
    }
    void boxTakesAgain() {
        ASSERT_TRUE(eventually([&] {
            link_.drainIdle();
            return link_.lost();
        })) << "not noticed by a send or the idle drain";
        std::printf("[ lost     ] noticed by a send or the idle drain: Windows error %lu\n", link_.lostError());
        std::uint8_t b = 9;
        EXPECT_FALSE(link_.readByte(b));
        EXPECT_EQ(b, 9);
        EXPECT_FALSE(link_.sendByte(1));
        EXPECT_TRUE(eventually([&] { return link_.open(); }));
        EXPECT_FALSE(link_.lost());
        ASSERT_TRUE(link_.sendText("back"));
        EXPECT_EQ(readUpTo(link_, 5), "back");
    }
    static constexpr const char* kCom1 = Win32SerialLink::kCom1;
    std::string portName() const { return kCom1; }  // the peer's line is COM1
    std::unique_ptr<shell::PortLink> linkWithNoPortNamed() {
        return std::make_unique<Win32SerialLink>(shell::resolvePort("", kCom1));
    }
    std::unique_ptr<shell::PortLink> secondLink() {
        return std::make_unique<Win32SerialLink>(shell::resolvePort("", kCom1));
    }
    std::unique_ptr<shell::PortLink> missingLink() { return std::make_unique<Win32SerialLink>("COM77"); }
    bool eventually(const std::function<bool()>& cond) { return ::eventually(cond); }

    Win32SerialLink link_{shell::resolvePort("", kCom1)};
};

INSTANTIATE_TYPED_TEST_SUITE_P(Win32, LinkContract, EchoPeer);

class Com1 : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(link.open()); }

    Win32SerialLink link{shell::resolvePort("", Win32SerialLink::kCom1)};
};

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
    Win32SerialLink::setLine(shell::LineSettings{}, dcb);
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

// A COM port that does not exist: the reason, with the ports this PC has, as a value; the backend
// writes nothing itself, and the window's line says it is tried again.
TEST(Win32SerialLink, AMissingComPortIsSaidWithThePortsThere) {
    std::vector<std::string> here = Win32SerialLink::portsHere();
    std::erase(here, "COM77");
    std::string list;
    for (const std::string& port : here) list += (list.empty() ? "" : ", ") + port;
    std::printf("[ ports    ] %s\n", list.empty() ? "none" : list.c_str());
    for (const std::string& port : here) EXPECT_TRUE(port.starts_with("COM")) << port;
    for (const char* name : {"COM77", "\\\\.\\COM77"}) {
        SCOPED_TRACE(name);
        Win32SerialLink link(name);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(link.open());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const std::string reason =
            std::string("Serial port ") + name + ": no such port (ports here: " + (list.empty() ? "none" : list) + ")";
        EXPECT_EQ(link.openFailure(), (shell::OpenFailure{shell::OpenFailureKind::NoSuchPort, reason + "."}));
        // The window adds that it tries again.
        ASSERT_TRUE(link.openFailure());
        EXPECT_EQ(shell::reasonLine(*link.openFailure()), "  " + reason + "; it is tried again once a second.");
    }
}

// The link opens the device path and names the port as the operator gave it: the record's history
// shows COM5, not \\.\COM5.
TEST(Win32SerialLink, Com1IsNamedByDownloaderCom1AndKeepsItsNameAsGiven) {
    const char* before = std::getenv("DOWNLOADER_COM1");
    const std::string saved = before != nullptr ? before : "";
    struct Case {
        const char* named;
        const char* device;
        const char* portName;
    };
    const Case cases[] = {
        {"", "\\\\.\\COM1", "COM1"},
        {"COM5", "\\\\.\\COM5", "COM5"},
        {"\\\\.\\COM12", "\\\\.\\COM12", "\\\\.\\COM12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        ::_putenv_s("DOWNLOADER_COM1", c.named);
        const std::string port = shell::resolvePort("", Win32SerialLink::kCom1);
        EXPECT_EQ(Win32SerialLink::deviceName(port), c.device);
        EXPECT_EQ(Win32SerialLink(port).portName(), c.portName);
    }
    ::_putenv_s("DOWNLOADER_COM1", saved.c_str());
}

}  // namespace
