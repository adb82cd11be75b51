// TForm1, the main window of both programs in Qt: banner, progress panel and log, Timer1 and the
// serial link's idle drain. Its events go through the FormDriver, which holds the window's rules and
// runs the program's FormHandlers: FormCreate when it is built, each typed character to
// RxMemoKeyPress, each tick of Timer1 to Timer1Timer.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "window/form_driver.h"
#include "protocol/form_handlers.h"
#include "window/progress_display.h"
#include "platform/linux/qt/copy_animation.h"
#include "platform/linux/qt/qt_layout.h"
#include "platform/linux/qt/rounded_shape.h"
#include "protocol/serial_link.h"
#include "protocol/window.h"

namespace shell::qt {

class TForm1 : public QWidget, public shell::Window, private shell::FormHost, private shell::ProgressDisplay::Painter {
public:
    // The window owns the serial link for its whole life.
    TForm1(Generation generation, const QString& caption, std::unique_ptr<shell::SerialLink> link);
    ~TForm1() override;

    shell::SerialLink& link() { return *link_; }
    shell::FormDriver& driver() { return driver_; }
    Generation generation() const { return generation_; }

    // The handlers must outlive the window's use of them (until close or destruction).
    void attach(shell::FormHandlers& handlers) { driver_.attach(handlers); }
    // Runs FormCreate (before the window is shown).
    void create() { driver_.create(); }
    void showCentred();
    bool closed() const { return driver_.closed(); }
    // True once the user closed the window while a handler ran.
    bool closedByUser() const { return driver_.closedDuringHandler(); }
    // Called once when the window closes, by a handler or by the user.
    std::function<void()> onClosed;

    // The parts, by their designer names.
    RoundedShape* Shape1;
    QLabel* Image1;
    std::array<QLabel*, 3> StaticText;  // StaticText1..3
    QFrame* Panel1;
    QLabel* Label1;
    QLabel* Label2;
    QProgressBar* ProgressBar1;
    QProgressBar* ProgressBar2;
    QLabel* Label4;
    CopyAnimation* Animate1;
    QPlainTextEdit* RxMemo;
    QTimer Timer1;

    // shell::Window
    void appendLog(std::string_view line) override;
    void setLabel4(std::string_view text) override { progress_.setLabel4(text); }
    void setProgressBar1(int position) override { progress_.setProgressBar1(position); }
    void setProgressBar2(int position) override { progress_.setProgressBar2(position); }
    void setAnimate1Playing(bool playing) override;
    void showMessage(std::string_view text) override;
    bool askYesNo(std::string_view text) override;
    void showInformation(std::string_view text) override;
    void showError(std::string_view text) override;
    void close() override;
    void serviceEvents() override;
    // Keeps the window alive while a handler waits on the box: it is repainted, answers the
    // desktop's pings and Animate1 moves on; typed keys, clicks, Timer1 and the idle drain wait for
    // the event loop proper.
    void keepAlive();
    void setTimer1Interval(int ms) override { driver_.setTimer1Interval(ms); }
    int timer1Interval() const override { return driver_.timer1Interval(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // shell::FormHost
    void startTimer1(int ms) override { Timer1.start(ms); }
    void stopTimer1() override { Timer1.stop(); }
    void windowClosed() override;
    // shell::ProgressDisplay::Painter
    void paintProgress(const shell::ProgressDisplay::Due& due) override;
    void startHoldTimer(int ms) override { progressFrame_.start(ms); }
    void stopHoldTimer() override { progressFrame_.stop(); }

    void buildParts();
    void typed(const QString& text);
    QMessageBox::StandardButton modalBox(const char* kind, QMessageBox::Icon icon, std::string_view text,
                                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton preferred);
    // Keeps the outer size (frame included) at the layout's, once the frame is known.
    void fitOuterSize();
    // Shows a changed value on the screen at once, also where the handler does not let the event
    // loop run.
    static void paintNow(QWidget* part);

    Generation generation_;
    const FormLayout& layout_;
    std::unique_ptr<shell::SerialLink> link_;
    shell::FormDriver driver_;
    QTimer idleDrain_;
    QMargins frame_{-1, -1, -1, -1};
    shell::ProgressDisplay progress_{*this};
    QTimer progressFrame_;  // paints held values when no wait on the box did
};

}  // namespace shell::qt
