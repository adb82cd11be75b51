#include "platform/linux/qt/main_frm.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>
#include <limits>

#include "platform/linux/qt/banner.h"
#include "platform/linux/qt/fit_label.h"

namespace shell::qt {

namespace {

QString fromText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

TForm1::TForm1(Generation generation, const QString& caption, std::unique_ptr<shell::SerialLink> link)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      shell::Form(std::move(link), *this),
      generation_(generation),
      layout_(formLayout(generation)) {
    setWindowTitle(caption);
    QFont font("MS Sans Serif");
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    setFont(font);
    setFixedSize(toQt(layout_.outer));
    buildParts();

    due_.setSingleShot(true);
    due_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&due_, &QTimer::timeout, this, [this] { runDue(); });
    // What a handler queued for the line goes out as soon as the event loop runs: before it waits,
    // and at a pass that does not wait.
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance()) {
        QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [this] { beforeSleep(); });
        QObject::connect(loop, &QAbstractEventDispatcher::awake, this, [this] { beforeSleep(); });
    }

    // Typed characters reach the handler from the log (which has the focus) and from the window.
    installEventFilter(this);
    RxMemo->installEventFilter(this);
    RxMemo->setFocus();
}

TForm1::~TForm1() { due_.stop(); }

void TForm1::dueAt(std::optional<std::int64_t> atMs) {
    if (!atMs) {
        due_.stop();
        return;
    }
    const std::int64_t ms = std::max<std::int64_t>(0, *atMs - nowMs());
    due_.start(static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max())));
}

void TForm1::buildParts() {
    Shape1 = new RoundedShape(this);
    Shape1->setGeometry(toQt(layout_.shape1));

    Image1 = new QLabel(this);
    Image1->setGeometry(toQt(layout_.image1));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(drawBanner(generation_));

    for (std::size_t i = 0; i < StaticText.size(); ++i) {
        const StaticTextPlace& place = layout_.staticTexts[i];
        QLabel* text = new QLabel(QString::fromLatin1(kWebAddress[i]), this);
        text->setObjectName(QStringLiteral("StaticText%1").arg(i + 1));
        text->setGeometry(toQt(place.rect));
        QFont fixed("Monospace");
        fixed.setStyleHint(QFont::TypeWriter);
        fixed.setFixedPitch(true);
        fixed.setPixelSize(place.fontPixels);
        text->setFont(fixed);
        text->setAutoFillBackground(true);
        QPalette palette = text->palette();
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, place.red ? Qt::red : Qt::black);
        text->setPalette(palette);
        // The three read as one address: the first leans on the second, the third follows it.
        text->setAlignment((i == 0 ? Qt::AlignRight : i == 1 ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
        StaticText[i] = text;
    }
    const std::array<Rect, 3> places = placeWebAddress(
        layout_, {StaticText[0]->sizeHint().width(), StaticText[1]->sizeHint().width(), StaticText[2]->sizeHint().width()});
    for (std::size_t i = 0; i < StaticText.size(); ++i) StaticText[i]->setGeometry(toQt(places[i]));

    Panel1 = new QFrame(this);
    Panel1->setGeometry(toQt(layout_.panel1));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);

    Label1 = new QLabel(QStringLiteral("Down Load"), Panel1);
    Label1->move(toQt(layout_.label1));
    Label1->adjustSize();
    Label2 = new QLabel(QStringLiteral("Flash Write"), Panel1);
    Label2->move(toQt(layout_.label2));
    Label2->adjustSize();

    for (QProgressBar** bar : {&ProgressBar1, &ProgressBar2}) {
        *bar = new QProgressBar(Panel1);
        (*bar)->setRange(0, 100);
        (*bar)->setValue(0);
        (*bar)->setTextVisible(false);
    }
    ProgressBar1->setGeometry(toQt(layout_.progressBar1));
    ProgressBar2->setGeometry(toQt(layout_.progressBar2));

    // The design text, until start-up sets the byte counts (a start-up that fails never does).
    Label4 = new FitLabel(QStringLiteral("Label4"), Panel1);
    // As wide as the panel allows, so that a longer or shorter count never leaves traces.
    Label4->setGeometry(layout_.label4.x, layout_.label4.y, layout_.panel1.width - layout_.label4.x - 2,
                        Label1->height());

    Animate1 = new CopyAnimation(Panel1);
    Animate1->setGeometry(toQt(layout_.animate1));

    RxMemo = new QPlainTextEdit(this);
    RxMemo->setGeometry(toQt(layout_.rxMemo));
    RxMemo->setReadOnly(true);
    RxMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    RxMemo->setFocusPolicy(Qt::StrongFocus);
    RxMemo->setUndoRedoEnabled(false);
    RxMemo->setVerticalScrollBarPolicy(layout_.rxMemoScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    RxMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TForm1::showCentred() {
    if (closed()) return;
    fitOuterSize();
    show();
}

bool TForm1::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The window manager tells the frame's size only once the window is up.
    if (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize)
        fitOuterSize();
    return handled;
}

void TForm1::fitOuterSize() {
    const QMargins frame = windowHandle() != nullptr ? windowHandle()->frameMargins() : QMargins();
    if (frame == frame_) return;
    frame_ = frame;
    const QSize client =
        toQt(clientSize(layout_, {frame.left() + frame.right(), frame.top() + frame.bottom()}));
    if (client != size()) setFixedSize(client);
    if (QScreen* screen = this->screen()) {
        const QRect desk = screen->availableGeometry();
        const QSize outer(client.width() + frame.left() + frame.right(), client.height() + frame.top() + frame.bottom());
        move(desk.center() - QPoint(outer.width() / 2, outer.height() / 2));
    }
}

// ---- The log and the progress display ----

void TForm1::appendLine(std::string_view line) {
    RxMemo->appendPlainText(fromText(line));
    // The new line comes into view, wherever the user left the cursor.
    RxMemo->verticalScrollBar()->setValue(RxMemo->verticalScrollBar()->maximum());
    RxMemo->horizontalScrollBar()->setValue(0);
}

void TForm1::paintNow(QWidget* part) {
    if (part->isVisible()) part->repaint();
}

void TForm1::paintProgress(const shell::ProgressDisplay::Due& due) {
    const QString label4 = due.byteCounts ? fromText(*due.byteCounts) : QString();
    if (due.byteCounts && label4 != Label4->text()) {
        Label4->setText(label4);
        paintNow(Label4);
    }
    // A progress bar paints a visible change at once by itself, as the platform's own does.
    if (due.downloadProgress) ProgressBar1->setValue(*due.downloadProgress);
    if (due.flashProgress) ProgressBar2->setValue(*due.flashProgress);
}

void TForm1::playAnimation(bool playing) {
    if (playing) Animate1->play();
    else Animate1->stop();
}

// ---- Message boxes ----

bool TForm1::showBox(shell::BoxKind kind, std::string_view text) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton preferred = QMessageBox::Ok;
    switch (kind) {
    case shell::BoxKind::Message: break;
    case shell::BoxKind::Error: icon = QMessageBox::Critical; break;
    case shell::BoxKind::Information: icon = QMessageBox::Information; break;
    case shell::BoxKind::Question:
        icon = QMessageBox::Question;
        buttons = QMessageBox::Yes | QMessageBox::No;
        preferred = QMessageBox::Yes;
        break;
    }
    QMessageBox box(icon, QCoreApplication::applicationName(), fromText(text), buttons, isVisible() ? this : nullptr);
    box.setDefaultButton(preferred);
    box.setWindowModality(Qt::ApplicationModal);
    return box.exec() != QMessageBox::No;
}

// ---- Events: keys, Timer1, closing ----

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == RxMemo || watched == this)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys without a character (arrows, page keys) move around the log as usual.
        if (text.isEmpty()) return false;
        if (watched == RxMemo && key->matches(QKeySequence::Copy)) RxMemo->copy();
        for (QChar c : text) keyTyped(c.unicode());
        // The log takes no text; taking the event here also keeps it from reaching the window
        // a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}


void TForm1::pumpEvents() { QCoreApplication::processEvents(); }

void TForm1::pumpPaintEvents() {
    Animate1->catchUp();
    // The Form's timer and the port's own notifier stay out; so do keys, clicks and the close
    // button, which are kept for the event loop proper. Paint requests and the window manager's
    // messages (its "are you alive" ping among them) are handled.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers |
                                    QEventLoop::ExcludeSocketNotifiers);
    // What was held back is taken up only when the event loop proper looks again: make sure it
    // does once the handler returns, even if nothing new comes from the desktop.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
}

void TForm1::closeWindow() {
    Animate1->stop();
    hide();
    // The event loop ends once control is back in it; the handler that asked finishes first.
    if (onClosed) onClosed();
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closed by the user (close button, system menu); a handler that is running loses its port.
    userClose();
}

}  // namespace shell::qt
