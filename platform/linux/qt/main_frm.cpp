#include "platform/linux/qt/main_frm.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWindow>
#include <algorithm>

#include "platform/linux/qt/banner.h"
#include "platform/linux/qt/fit_label.h"

namespace shell::qt {

namespace {

QString fromText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A typed character as the handlers see it: one byte; what Latin-1 cannot hold comes as '?'.
char keyByte(QChar c) { return c.unicode() < 256 ? static_cast<char>(c.unicode()) : '?'; }

}  // namespace

TForm1::TForm1(Generation generation, const QString& caption, std::unique_ptr<shell::SerialLink> link)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      generation_(generation),
      layout_(formLayout(generation)),
      link_(std::move(link)),
      driver_(*this, *link_, *this) {
    setWindowTitle(caption);
    // The log and the boxes are mirrored to the console, for `downloader | tee upgrade.log`.
    driver_.setConsoleMirror(true);
    QFont font("MS Sans Serif");
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    setFont(font);
    setFixedSize(toQt(layout_.outer));
    buildParts();

    Timer1.setTimerType(Qt::PreciseTimer);
    // A tick that falls due while the tick handler runs (in a message box, or where the handler
    // lets events run) is not delivered (the driver's rule); QTimer never owes more than one.
    QObject::connect(&Timer1, &QTimer::timeout, this, [this] { driver_.timer1Tick(); });
    idleDrain_.setInterval(kIdleDrainMs);
    QObject::connect(&idleDrain_, &QTimer::timeout, this, [this] { driver_.idleStep(); });
    // What a handler queued for the line goes out as soon as the event loop runs, whether it is
    // about to wait or not.
    if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance()) {
        QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, this, [this] { link_->pushOutput(); });
        QObject::connect(loop, &QAbstractEventDispatcher::awake, this, [this] { link_->pushOutput(); });
    }
    idleDrain_.start();
    progressFrame_.setSingleShot(true);
    QObject::connect(&progressFrame_, &QTimer::timeout, this, [this] { progress_.frameEnded(); });
    link_->setReadWaitHook([this] { keepAlive(); });

    // Typed characters reach the handler from the log (which has the focus) and from the window.
    installEventFilter(this);
    RxMemo->installEventFilter(this);
    RxMemo->setFocus();
}

TForm1::~TForm1() {
    link_->setReadWaitHook(nullptr);
    Timer1.stop();
    idleDrain_.stop();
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
    // Where the fixed-pitch font is narrower than the places, each text is cut to its own width and
    // the three close up against the right end, so that the white behind them hugs the address.
    int right = layout_.staticTexts[2].rect.right() + 1;
    for (std::size_t i = StaticText.size(); i-- > 0;) {
        const QRect place = toQt(layout_.staticTexts[i].rect);
        const int width = std::min(place.width(), StaticText[i]->sizeHint().width() + 1);
        StaticText[i]->setGeometry(right - width, place.top(), width, place.height());
        right -= width;
    }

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
    // Never smaller than what the parts need.
    const QSize client = QSize(layout_.outer.width - frame.left() - frame.right(),
                               layout_.outer.height - frame.top() - frame.bottom())
                             .expandedTo(QSize(layout_.rxMemo.right() + 1, layout_.rxMemo.bottom() + 1));
    if (client != size()) setFixedSize(client);
    if (QScreen* screen = this->screen()) {
        const QRect desk = screen->availableGeometry();
        const QSize outer(client.width() + frame.left() + frame.right(), client.height() + frame.top() + frame.bottom());
        move(desk.center() - QPoint(outer.width() / 2, outer.height() / 2));
    }
}

// ---- The log and the progress display ----

void TForm1::appendLog(std::string_view line) {
    driver_.logged(line);
    RxMemo->appendPlainText(fromText(line));
    // The new line comes into view, wherever the user left the cursor.
    RxMemo->verticalScrollBar()->setValue(RxMemo->verticalScrollBar()->maximum());
    RxMemo->horizontalScrollBar()->setValue(0);
}

void TForm1::paintNow(QWidget* part) {
    if (part->isVisible()) part->repaint();
}

void TForm1::paintProgress(const shell::ProgressDisplay::Due& due) {
    const QString label4 = due.label4 ? fromText(*due.label4) : QString();
    if (due.label4 && label4 != Label4->text()) {
        Label4->setText(label4);
        paintNow(Label4);
    }
    // A progress bar paints a visible change at once by itself, as the platform's own does.
    if (due.bar1) ProgressBar1->setValue(*due.bar1);
    if (due.bar2) ProgressBar2->setValue(*due.bar2);
}

void TForm1::setAnimate1Playing(bool playing) {
    if (playing) Animate1->play();
    else Animate1->stop();
}

// ---- Message boxes ----

QMessageBox::StandardButton TForm1::modalBox(const char* kind, QMessageBox::Icon icon, std::string_view text,
                                             QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton preferred) {
    // Once the window is closed nothing more shows; a handler still running gets its default.
    if (!driver_.showsBoxes()) return preferred;
    driver_.boxShown(kind, text);
    // What the handler sent before the box leaves now, not once the box is built and waits.
    link_->pushOutput();
    QMessageBox box(icon, QCoreApplication::applicationName(), fromText(text), buttons, isVisible() ? this : nullptr);
    box.setDefaultButton(preferred);
    box.setWindowModality(Qt::ApplicationModal);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void TForm1::showMessage(std::string_view text) {
    modalBox("message", QMessageBox::NoIcon, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool TForm1::askYesNo(std::string_view text) {
    return modalBox("question", QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
           QMessageBox::Yes;
}

void TForm1::showInformation(std::string_view text) {
    modalBox("information", QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

void TForm1::showError(std::string_view text) {
    modalBox("error", QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

// ---- Events: keys, Timer1, closing ----

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && (watched == RxMemo || watched == this)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // Keys without a character (arrows, page keys) move around the log as usual.
        if (text.isEmpty()) return false;
        if (watched == RxMemo && key->matches(QKeySequence::Copy)) RxMemo->copy();
        typed(text);
        // The log takes no text; taking the event here also keeps it from reaching the window
        // a second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::typed(const QString& text) {
    for (QChar c : text) driver_.keyTyped(keyByte(c));
}

void TForm1::serviceEvents() {
    if (!progress_.serviceDue()) return;
    QCoreApplication::processEvents();
    progress_.serviced();
}

void TForm1::keepAlive() {
    if (closed()) return;
    // Progress held in a block loop is painted here, while the line carries the next block.
    progress_.whileWaiting();
    Animate1->catchUp();
    // Timers (Timer1, the idle drain) and the port's own notifier stay out; so do keys, clicks and
    // the close button, which are kept for the event loop proper. Paint requests and the window
    // manager's messages (its "are you alive" ping among them) are handled.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::X11ExcludeTimers |
                                    QEventLoop::ExcludeSocketNotifiers);
    // What was held back is taken up only when the event loop proper looks again: make sure it
    // does once the handler returns, even if nothing new comes from the desktop.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
}

void TForm1::close() { driver_.close(); }

void TForm1::windowClosed() {
    idleDrain_.stop();
    Animate1->stop();
    hide();
    // The event loop ends once control is back in it; the handler that asked finishes first.
    if (onClosed) onClosed();
}

void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    // Closed by the user (close button, system menu); a handler that is running loses its port.
    driver_.userClose();
}

}  // namespace shell::qt
