// The real window on a real X display (Xvfb): while a handler waits on a silent box, the window
// answers the desktop's "are you alive" pings, Animate1 moves on the screen, and a typed key waits
// for the event loop; progress values reach the screen at once, without the event loop.
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qt_test_support.h"
#include "platform/linux/termios/termios_serial_link.h"
#include "platform/linux/qt/main_frm.h"
#include "platform/linux/qt/program.h"

namespace {

using Clock = std::chrono::steady_clock;
using shell::qt::Generation;
using shell::qt::TForm1;

constexpr const char* kCaption = "::::: Veltora STB  Serial DownLoader v3.3 :::::";

// Plays the desktop's part: sends _NET_WM_PING to a window and waits for the reply, which the
// window sends to the root window, over a connection of its own.
class DesktopPinger {
public:
    DesktopPinger() {
        int screenNumber = 0;
        c_ = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
        root_ = it.data->root;
        // As the window manager: the window sends its reply to the root window for it.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        wmProtocols_ = atom("WM_PROTOCOLS");
        netWmPing_ = atom("_NET_WM_PING");
        xcb_flush(c_);
    }
    ~DesktopPinger() { xcb_disconnect(c_); }

    bool connected() const { return xcb_connection_has_error(c_) == 0; }

    // Whether the window tells the desktop that it answers pings.
    bool advertisesPing(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, wmProtocols_, XCB_ATOM_ATOM, 0, 32), nullptr);
        if (reply == nullptr) return false;
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int n = xcb_get_property_value_length(reply) / 4;
        const bool found = std::find(atoms, atoms + n, netWmPing_) != atoms + n;
        free(reply);
        return found;
    }

    // Milliseconds until the reply to one ping; -1 when none came within limitMs.
    double ping(xcb_window_t window, uint32_t stamp, int limitMs) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = wmProtocols_;
        message.data.data32[0] = netWmPing_;
        message.data.data32[1] = stamp;
        message.data.data32[2] = window;
        const Clock::time_point sent = Clock::now();
        xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(c_);
        const Clock::time_point limit = sent + std::chrono::milliseconds(limitMs);
        while (Clock::now() < limit) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                const bool reply = isReply(event, window, stamp);
                free(event);
                if (reply) return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            }
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&fd, 1, 5);
        }
        return -1;
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        free(reply);
        return a;
    }

    bool isReply(const xcb_generic_event_t* event, xcb_window_t window, uint32_t stamp) const {
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
        return m->window == root_ && m->type == wmProtocols_ && m->data.data32[0] == netWmPing_ &&
               m->data.data32[1] == stamp && m->data.data32[2] == window;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t wmProtocols_ = 0;
    xcb_atom_t netWmPing_ = 0;
};

struct ScriptedHandlers : shell::FormHandlers {
    std::function<void()> onTick = [] {};
    std::string keys;
    void FormCreate() override {}
    void RxMemoKeyPress(char key) override { keys += key; }
    void Timer1Timer() override { onTick(); }
};

// What the screen shows of a part of the window, read back from the X server.
QImage onScreen(TForm1& form, QWidget* part) {
    const QPoint at = part->mapTo(&form, QPoint(0, 0));
    return form.screen()->grabWindow(form.winId(), at.x(), at.y(), part->width(), part->height()).toImage();
}

// Pixels of the middle row that differ between two pictures of the same part.
int differingInMiddleRow(const QImage& a, const QImage& b) {
    int n = 0;
    const int y = a.height() / 2;
    for (int x = 0; x < std::min(a.width(), b.width()); ++x)
        if (a.pixel(x, y) != b.pixel(x, y)) ++n;
    return n;
}

class DesktopWindow : public testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
        form = std::make_unique<TForm1>(Generation::Current, kCaption,
                                        std::make_unique<shell::posix::TermiosSerialLink>(box.device()));
        ASSERT_TRUE(form->link().open());
        form->attach(handlers);
        form->showCentred();
        form->activateWindow();
        ASSERT_TRUE(qt_test::waitUntil([&] { return form->isActiveWindow() && form->RxMemo->hasFocus(); }));
        qt_test::runEventsFor(200);  // mapped and painted
    }

    // Runs the tick handler once, now.
    void runTick(std::function<void()> body) {
        bool done = false;
        handlers.onTick = [&] {
            form->setTimer1Interval(0);
            body();
            done = true;
        };
        form->setTimer1Interval(1);
        ASSERT_TRUE(qt_test::waitUntil([&] { return done; }, 120'000));
    }

    qt_test::PtyBox box;
    ScriptedHandlers handlers;
    std::unique_ptr<TForm1> form;
};

TEST_F(DesktopWindow, DesktopPingsAreAnsweredAndTheAnimationMovesThroughoutATwentySecondWaitOnASilentBox) {
    DesktopPinger desktop;
    ASSERT_TRUE(desktop.connected());
    const auto window = static_cast<xcb_window_t>(form->winId());
    ASSERT_TRUE(desktop.advertisesPing(window));

    struct Ping {
        double replyMs;
        bool answeredWhileWaiting;
    };
    std::vector<Ping> pings;
    std::atomic<bool> waiting{false};
    std::atomic<bool> stop{false};
    // A ping sent in the wait's last moments may find the handler ended and the test no longer
    // running the event loop (it joins this thread): it is not counted.
    std::atomic<Clock::rep> waitEnds{0};
    std::thread pinger([&] {
        while (!waiting && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (uint32_t stamp = 1; waiting && !stop; ++stamp) {
            const Clock::time_point sent = Clock::now();
            const Clock::time_point next = sent + std::chrono::seconds(1);
            const double ms = desktop.ping(window, stamp, 10'000);
            const bool lastMoments = sent + std::chrono::milliseconds(500) >= Clock::time_point(Clock::duration(waitEnds));
            if (!lastMoments) pings.push_back({ms, ms >= 0 && waiting});
            std::this_thread::sleep_until(next);
        }
    });

    std::vector<QImage> animation;
    bool gotAByte = false;
    runTick([&] {
        form->setAnimationPlaying(true);
        const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
        waitEnds = end.time_since_epoch().count();
        waiting = true;
        Clock::time_point nextLook = Clock::now();
        std::uint8_t b = 0;
        while (Clock::now() < end) {
            gotAByte = form->link().readByte(b) || gotAByte;
            if (Clock::now() >= nextLook) {
                animation.push_back(onScreen(*form, form->Animate1));
                nextLook += std::chrono::seconds(1);
            }
        }
        waiting = false;
    });
    stop = true;
    pinger.join();

    EXPECT_FALSE(gotAByte);
    ASSERT_GE(pings.size(), 15u);
    std::vector<double> times;
    for (const Ping& p : pings) {
        EXPECT_TRUE(p.answeredWhileWaiting) << "a ping was not answered while the handler waited";
        if (p.replyMs >= 0) times.push_back(p.replyMs);
    }
    std::sort(times.begin(), times.end());
    if (!times.empty())
        std::printf("desktop pings during a 20 s wait on a silent box: %zu sent, %zu answered, reply median %.1f ms, "
                    "slowest %.1f ms\n",
                    pings.size(), times.size(), times[times.size() / 2], times.back());

    // The animation on the screen changed from one look to the next.
    int changes = 0;
    for (std::size_t i = 1; i < animation.size(); ++i)
        if (animation[i] != animation[i - 1]) ++changes;
    EXPECT_GE(changes, static_cast<int>(animation.size()) / 2) << changes << " changes in " << animation.size();
}

TEST_F(DesktopWindow, AKeyTypedWhileAHandlerWaitsReachesTheKeyHandlerOnlyAfterIt) {
    const std::string window = std::to_string(form->winId());
    std::string keysDuringTheWait = "unset";
    runTick([&] {
        const Clock::time_point typedAt = Clock::now();
        // Typed as the user does, through the X server, while this handler waits on the box.
        std::thread typist([] { std::system("xdotool type --delay 20 kq >/dev/null 2>&1"); });
        std::uint8_t b = 0;
        while (Clock::now() - typedAt < std::chrono::milliseconds(1500)) form->link().readByte(b);
        typist.join();
        for (int i = 0; i < 5; ++i) form->link().readByte(b);  // the key events are in by now
        keysDuringTheWait = handlers.keys;
    });
    EXPECT_EQ(keysDuringTheWait, "");
    ASSERT_TRUE(qt_test::waitUntil([&] { return handlers.keys.size() >= 2; }));
    qt_test::runEventsFor(100);
    EXPECT_EQ(handlers.keys, "kq");
}

TEST_F(DesktopWindow, ProgressAndByteCountsReachTheScreenAtOnceWithoutTheEventLoop) {
    std::vector<int> flashBar, downloadBar;
    std::vector<QImage> label4;
    runTick([&] {
        const QImage emptyFlash = onScreen(*form, form->ProgressBar2);
        const QImage emptyDownload = onScreen(*form, form->ProgressBar1);
        // Handlers that never let the event loop run, as in the flash writing.
        for (int position : {12, 25, 38, 50, 62, 75, 88, 100}) {
            form->setFlashProgress(position);
            flashBar.push_back(differingInMiddleRow(emptyFlash, onScreen(*form, form->ProgressBar2)));
        }
        for (int position : {33, 67, 100}) {
            form->setDownloadProgress(position);
            downloadBar.push_back(differingInMiddleRow(emptyDownload, onScreen(*form, form->ProgressBar1)));
        }
        for (int bytes : {1024, 2048, 3072}) {
            form->setByteCounts("( " + std::to_string(bytes) + " / 3072 )");
            label4.push_back(onScreen(*form, form->Label4));
        }
    });
    for (const std::vector<int>* bar : {&flashBar, &downloadBar}) {
        EXPECT_GT(bar->front(), 0);
        for (std::size_t i = 1; i < bar->size(); ++i) EXPECT_GT((*bar)[i], (*bar)[i - 1]) << "step " << i;
    }
    EXPECT_TRUE(label4[0] != label4[1] && label4[1] != label4[2]) << "Label4 did not change on the screen";
}

}  // namespace
