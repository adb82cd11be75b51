// TForm1 in Qt: the main window of both programs (banner, progress panel and log) as the Form's
// host. It draws, shows the boxes, pumps events and wakes the Form when its next timer is due; the
// Form decides everything else.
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

#include "platform/linux/qt/copy_animation.h"
#include "platform/linux/qt/qt_layout.h"
#include "platform/linux/qt/rounded_shape.h"
#include "window/form.h"

namespace shell::qt {

class TForm1 : public QWidget, private shell::FormHost, public shell::Form {
public:
    // The window owns the serial link for its whole life.
    TForm1(Generation generation, const QString& caption, std::unique_ptr<shell::SerialLink> link);
    ~TForm1() override;

    using shell::Form::close;
    using shell::Form::create;
    Generation generation() const { return generation_; }
    void showCentred();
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // shell::FormHost
    void appendLine(std::string_view line) override;
    bool showBox(shell::BoxKind kind, std::string_view text) override;
    void paintProgress(const shell::ProgressDisplay::Due& due) override;
    void playAnimation(bool playing) override;
    void pumpEvents() override;
    void pumpPaintEvents() override;
    void dueAt(std::optional<std::int64_t> atMs) override;
    void closeWindow() override;

    void buildParts();
    // Keeps the outer size (frame included) at the layout's, once the frame is known.
    void fitOuterSize();
    // Shows a changed value on the screen at once, also where the handler does not let the event
    // loop run.
    static void paintNow(QWidget* part);

    Generation generation_;
    const FormLayout& layout_;
    QTimer due_;  // wakes the Form when its next timer is due
    QMargins frame_{-1, -1, -1, -1};
};

}  // namespace shell::qt
