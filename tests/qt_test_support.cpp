#include "qt_test_support.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <thread>

namespace qt_test {

bool waitUntil(const std::function<bool()>& pred, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!pred()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void runEventsFor(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

BoxAnswerer::BoxAnswerer(QMessageBox::StandardButton answer, int holdMs) : answer_(answer), holdMs_(holdMs) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
    timer_.start();
}

BoxAnswerer::~BoxAnswerer() { timer_.stop(); }

void BoxAnswerer::look() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    if (box != current_) {
        current_ = box;
        seenAt_ = std::chrono::steady_clock::now();
        bool otherVisible = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != box && w->isVisible()) otherVisible = true;
        shown.push_back({box->windowTitle(), box->text(), box->icon(), otherVisible});
    }
    if (std::chrono::steady_clock::now() - seenAt_ < std::chrono::milliseconds(holdMs_)) return;
    QAbstractButton* button = box->button(answer_);
    if (button == nullptr) button = box->defaultButton();
    current_ = nullptr;
    if (button != nullptr) button->click();
    else box->close();
}

void PtyBox::sends(const std::string& bytes) {
    const int before = waitingAtPort();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(pty.master(), bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 2000 && waitingAtPort() < before + static_cast<int>(bytes.size()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int PtyBox::waitingAtPort() const {
    int n = 0;
    ::ioctl(pty.slave(), FIONREAD, &n);
    return n;
}

std::string PtyBox::receive(std::size_t n, int limitMs) {
    std::string got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < n && clock.elapsed() < limitMs) {
        pollfd fd{pty.master(), POLLIN, 0};
        if (::poll(&fd, 1, 10) > 0 && (fd.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t r = ::read(pty.master(), buffer, std::min(sizeof buffer, n - got.size()));
            if (r > 0) got.append(buffer, static_cast<std::size_t>(r));
        }
    }
    return got;
}

std::string PtyBox::receiveRest(int settleMs) {
    std::string got;
    for (;;) {
        pollfd fd{pty.master(), POLLIN, 0};
        if (::poll(&fd, 1, settleMs) <= 0 || (fd.revents & POLLIN) == 0) return got;
        char buffer[4096];
        const ssize_t r = ::read(pty.master(), buffer, sizeof buffer);
        if (r <= 0) return got;
        got.append(buffer, static_cast<std::size_t>(r));
    }
}

}  // namespace qt_test
