// Helpers for the tests of the Qt window and the real serial port: a bounded wait that keeps the
// event loop running, something that answers the modal boxes a test opens, and the box's end of a
// pseudo-terminal.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "pty_box.h"

namespace qt_test {

// Runs the event loop until pred holds; false when it did not within limitMs. The limit is only a
// guard against a hang, never something a test asserts on.
bool waitUntil(const std::function<bool()>& pred, int limitMs = 5000);
// Runs the event loop for about ms.
void runEventsFor(int ms);

struct ShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    bool mainWindowVisible;  // was any other top-level window showing at that moment
};

// Answers every modal message box as soon as it shows (after holdMs), with `answer` when the box
// has that button, else with its default one. Records what it saw.
class BoxAnswerer {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok, int holdMs = 0);
    ~BoxAnswerer();

    std::vector<ShownBox> shown;

private:
    void look();

    QTimer timer_;
    QMessageBox::StandardButton answer_;
    int holdMs_;
    QMessageBox* current_ = nullptr;
    std::chrono::steady_clock::time_point seenAt_;
};

// The box's side of a pseudo-terminal whose other side the link under test opens.
using PtyBox = pty_test::PtyBox;

}  // namespace qt_test
