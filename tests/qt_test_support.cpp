/*
 * Keeps the Qt event loop running while a test waits. waitUntil polls a predicate until it holds
 * or the limit passes, and runEventsFor runs for a fixed span; each pass handles events for up to
 * 10 ms and then sleeps 1 ms. BoxAnswerer's timer calls look every 5 ms. look finds the active
 * modal message box, records each new box once, and clicks the answer once the hold has passed.
 */
#include "qt_test_support.h"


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
    // The predicate is checked before the clock, so one that already holds returns true without
    // running any events.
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
    // With the default holdMs of 0 this never returns early, so the look that records a box also
    // answers it.
    if (std::chrono::steady_clock::now() - seenAt_ < std::chrono::milliseconds(holdMs_)) return;
    QAbstractButton* button = box->button(answer_);
    if (button == nullptr) button = box->defaultButton();
    // This is cleared before the click, so the next modal box to show counts as new and gets its
    // own record.
    current_ = nullptr;
    if (button != nullptr) button->click();
    else box->close();
}

}  // namespace qt_test
