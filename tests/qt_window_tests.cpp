// The real main window, headless: start-up of the downloader through it, the could-not-connect box
// before the window, the error box, typed keys, Timer1, the idle drain, closing, and the two layouts.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QScrollBar>
#include <QtTest/QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "record/console_mirror.h"
#include "current/downloader.h"
#include "legacy/legacy_downloader.h"
#include "qt_test_support.h"
#include "platform/linux/termios/termios_serial_link.h"
#include "platform/linux/qt/main_frm.h"
#include "platform/linux/qt/program.h"
#include "runtime/run_error.h"
#include "sim/virtual_link.h"

namespace {

using shell::qt::Generation;
using shell::qt::TForm1;

constexpr const char* kCaption = "::::: Veltora STB  Serial DownLoader v3.3 :::::";

std::vector<std::string> logLines(const TForm1& form) {
    std::vector<std::string> lines;
    for (const QString& line : form.RxMemo->toPlainText().split('\n')) lines.push_back(line.toStdString());
    if (lines.size() == 1 && lines[0].empty()) lines.clear();
    return lines;
}

// Handlers that a test fills in.
struct ScriptedHandlers : shell::FormHandlers {
    std::function<void()> onCreate = [] {};
    std::function<void(char)> onKey = [](char) {};
    std::function<void()> onTick = [] {};
    std::string keys;
    void FormCreate() override { onCreate(); }
    void RxMemoKeyPress(char key) override {
        keys += key;
        onKey(key);
    }
    void Timer1Timer() override { onTick(); }
};

std::unique_ptr<TForm1> makeForm(Generation generation = Generation::Current) {
    return std::make_unique<TForm1>(generation, kCaption, std::make_unique<sim::VirtualLink>());
}

const std::vector<std::string> kStartUpLines = {
    "WARNING !!! --- Check DOWNLOAD ADDRESS",
    "WARNING !!! --- If This is incorrect,Exit the download program NOW!!!",
    "WARNING !!! --- And modify the download address of the  include file(./inc/XXXX.inc).",
    "  ",
    "WARNING !!! --- DONOT TURN OFF THE Set-Top Box(QRV) until it is finished!!!!",
    std::string(73, '-'),
    " <<< DIRECTIONS >>> ",
    " 0. First, check Your serial cable and COM1 port.",
    " 1. Now, type the download mode in this box.",
    "    It is not displayed.",
    " 2. Lastly, turn on the Set-Top Box(QRV).",
    " 3. Wait for complete.",
    std::string(73, '-'),
};

TEST(QtWindow, DownloaderStartsUpWithItsLinesAndByteCountsAndMirrorsTheLog) {
    TForm1 form(Generation::Current, kCaption, std::make_unique<sim::VirtualLink>());
    current::Downloader handlers(form, form.link());
    form.attach(handlers);
    qt_test::BoxAnswerer answerer;

    testing::internal::CaptureStdout();
    form.create();
    form.showCentred();
    EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));  // the mirror writes on its own thread
    const std::string mirrored = testing::internal::GetCapturedStdout();

    EXPECT_EQ(logLines(form), kStartUpLines);
    std::string expected;
    for (const auto& line : kStartUpLines) expected += line + "\n";
    EXPECT_EQ(mirrored, expected);
    EXPECT_EQ(form.Label4->text(), "( 0 / 0 )");
    EXPECT_TRUE(form.Timer1.isActive());
    EXPECT_EQ(form.Timer1.interval(), 1000);
    EXPECT_TRUE(answerer.shown.empty());
    EXPECT_TRUE(form.isVisible());
}

TEST(QtWindow, LegacyStartUpEndedByAMissingInstallIncLeavesLabel4WithItsDesignText) {
    namespace fs = std::filesystem;
    const fs::path here = fs::current_path();
    const fs::path empty = fs::temp_directory_path() / "stb-qt-no-install-inc";
    fs::create_directories(empty);
    fs::current_path(empty);
    TForm1 form(Generation::Legacy, kCaption, std::make_unique<sim::VirtualLink>());
    legacy::LegacyDownloader handlers(form, form.link());
    form.attach(handlers);
    qt_test::BoxAnswerer answerer;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    form.create();
    EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));  // the mirror writes on its own thread
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    fs::current_path(here);
    fs::remove_all(empty);

    ASSERT_EQ(answerer.shown.size(), 1u);
    EXPECT_EQ(answerer.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(form.Label4->text(), "Label4");
    EXPECT_FALSE(form.Timer1.isActive());
}

TEST(QtWindow, CouldNotConnectIsShownBeforeTheWindowThenStartUpGoesOn) {
    TForm1 form(Generation::Current, kCaption,
                std::make_unique<shell::posix::TermiosSerialLink>("/dev/no-such-port"));
    current::Downloader handlers(form, form.link());
    form.attach(handlers);
    qt_test::BoxAnswerer answerer;
    bool shownWhenAnswered = true;
    form.onClosed = [] {};

    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    QTimer::singleShot(0, [&] { /* runs inside the box's own loop */ shownWhenAnswered = form.isVisible(); });
    form.create();
    EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));  // the mirror writes on its own thread
    testing::internal::GetCapturedStdout();
    const std::string boxes = testing::internal::GetCapturedStderr();
    form.showCentred();

    ASSERT_EQ(answerer.shown.size(), 1u);
    EXPECT_EQ(answerer.shown[0].text, "Error: could not connect.  Check COM port settings");
    EXPECT_EQ(answerer.shown[0].title, "downloader");
    EXPECT_FALSE(answerer.shown[0].mainWindowVisible);
    EXPECT_FALSE(shownWhenAnswered);
    // The backend says nothing itself: its cause follows the start-up's lines in the log, once the
    // window is idle.
    EXPECT_EQ(boxes, "message: Error: could not connect.  Check COM port settings\n");
    EXPECT_EQ(logLines(form), kStartUpLines);
    EXPECT_EQ(form.Label4->text(), "( 0 / 0 )");
    testing::internal::CaptureStdout();
    for (int i = 0; i < 500 && logLines(form).size() == kStartUpLines.size(); ++i) QTest::qWait(10);
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> log = logLines(form);
    ASSERT_EQ(log.size(), kStartUpLines.size() + 1);
    EXPECT_TRUE(log.back().starts_with("  Serial port /dev/no-such-port: no such port (ports here: ")) << log.back();
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.end() - 1), kStartUpLines);
}

TEST(QtWindow, AnErrorThatEscapesAHandlerIsShownWithItsFullStopAndTheWindowGoesOn) {
    struct Case {
        const char* thrown;
        const char* shown;
    };
    for (const Case c : {Case{"File not found", "File not found."}, Case{"'0x' is not a valid integer value",
                                                                         "'0x' is not a valid integer value."},
                         Case{"Stop.", "Stop."}, Case{"Halt!", "Halt!"}}) {
        SCOPED_TRACE(c.thrown);
        auto form = makeForm();
        ScriptedHandlers handlers;
        handlers.onCreate = [&] { form->setTimer1Interval(1000); };
        handlers.onKey = [&](char) {
            form->appendLog("before the error");
            throw shell::RunError(c.thrown);
        };
        form->attach(handlers);
        form->create();
        form->showCentred();
        qt_test::BoxAnswerer answerer;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        QTest::keyClick(form->RxMemo, 'q');
        EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));  // the mirror writes on its own thread
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("error: ") + c.shown + "\n");

        ASSERT_EQ(answerer.shown.size(), 1u);
        EXPECT_EQ(answerer.shown[0].text.toStdString(), c.shown);
        EXPECT_EQ(answerer.shown[0].icon, QMessageBox::Critical);
        EXPECT_EQ(logLines(*form), std::vector<std::string>{"before the error"});
        EXPECT_FALSE(form->closed());
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(form->Timer1.isActive());
    }
}

TEST(QtWindow, TypedCharactersReachTheKeyHandlerOnceEach) {
    auto form = makeForm();
    ScriptedHandlers handlers;
    form->attach(handlers);
    form->create();
    form->showCentred();
    testing::internal::CaptureStdout();
    form->appendLog("a line");
    EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));  // the mirror writes on its own thread
    testing::internal::GetCapturedStdout();

    QTest::keyClicks(form->RxMemo, "ab1 X");
    QTest::keyClicks(form.get(), "cd");
    QTest::keyClick(form->RxMemo, Qt::Key_Return);
    QTest::keyClick(form->RxMemo, Qt::Key_Down);  // no character: only moves in the log
    QTest::keyClick(form->RxMemo, Qt::Key_Escape);
    EXPECT_EQ(handlers.keys, std::string("ab1 Xcd\r\x1b"));
    EXPECT_EQ(logLines(*form), std::vector<std::string>{"a line"});  // the log takes no text

    form->close();
    QTest::keyClicks(form->RxMemo, "zz");
    EXPECT_EQ(handlers.keys, std::string("ab1 Xcd\r\x1b"));
}

TEST(QtWindow, TicksNeverNestNotEvenWhileATicksMessageBoxIsOpen) {
    auto form = makeForm();
    ScriptedHandlers handlers;
    int ticks = 0, depth = 0, deepest = 0;
    handlers.onCreate = [&] { form->setTimer1Interval(10); };
    handlers.onTick = [&] {
        ++ticks;
        deepest = std::max(deepest, ++depth);
        if (ticks == 1) {
            form->setTimer1Interval(20);  // a restarted timer is a new one to Qt
            form->showMessage("held open for many tick periods");
        }
        --depth;
    };
    form->attach(handlers);
    form->create();
    form->showCentred();
    qt_test::BoxAnswerer answerer(QMessageBox::Ok, 200);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(qt_test::waitUntil([&] { return ticks >= 3; }));
    EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));  // the mirror writes on its own thread
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(answerer.shown.size(), 1u);
}

TEST(QtWindow, AHandlerThatClosesTheWindowFinishesAndThenTheLoopEnds) {
    auto form = makeForm();
    ScriptedHandlers handlers;
    int ticks = 0;
    bool finished = false;
    handlers.onCreate = [&] { form->setTimer1Interval(10); };
    handlers.onTick = [&] {
        if (++ticks < 2) return;
        form->close();
        form->setTimer1Interval(10);  // too late: a closed window starts nothing
        finished = true;
    };
    form->attach(handlers);
    QTimer guard;  // only against a hang
    QObject::connect(&guard, &QTimer::timeout, [&] { form->close(); });
    guard.start(10'000);

    shell::qt::runForm(*form);

    EXPECT_EQ(ticks, 2);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(form->closed());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Timer1.isActive());
    EXPECT_EQ(form->timer1Interval(), 0);
    qt_test::runEventsFor(50);
    EXPECT_EQ(ticks, 2);
}

TEST(QtWindow, TheLogScrollsToEachNewLineWhereverTheUserScrolled) {
    auto form = makeForm();
    form->showCentred();
    testing::internal::CaptureStdout();
    for (int i = 0; i < 200; ++i) form->appendLog("line " + std::to_string(i));
    QScrollBar* bar = form->RxMemo->verticalScrollBar();
    bar->setValue(0);
    form->RxMemo->moveCursor(QTextCursor::Start);
    form->appendLog("the newest line");
    EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));  // the mirror writes on its own thread
    testing::internal::GetCapturedStdout();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(QtWindow, BothGenerationsHaveTheirOwnWindow) {
    struct Case {
        Generation generation;
        QSize outer;
        QRect memo;
        Qt::ScrollBarPolicy memoBar;
    };
    for (const Case c : {Case{Generation::Current, {568, 710}, {8, 272, 537, 401}, Qt::ScrollBarAlwaysOn},
                         Case{Generation::Legacy, {559, 435}, {8, 272, 537, 129}, Qt::ScrollBarAlwaysOff}}) {
        auto form = makeForm(c.generation);
        form->showCentred();
        EXPECT_EQ(form->frameGeometry().size(), c.outer);  // no frame on the headless platform
        EXPECT_EQ(form->minimumSize(), form->maximumSize());
        EXPECT_EQ(form->RxMemo->geometry(), c.memo);
        EXPECT_EQ(form->RxMemo->verticalScrollBarPolicy(), c.memoBar);
        EXPECT_TRUE(form->RxMemo->isReadOnly());
        EXPECT_EQ(form->RxMemo->lineWrapMode(), QPlainTextEdit::NoWrap);
        EXPECT_FALSE(form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(form->windowTitle(), kCaption);
        EXPECT_EQ(form->ProgressBar1->maximum(), 100);
        EXPECT_EQ(form->ProgressBar2->value(), 0);
        EXPECT_FALSE(form->Animate1->playing());
        EXPECT_FALSE(form->Timer1.isActive());
        EXPECT_EQ(form->StaticText[1]->palette().color(QPalette::WindowText), QColor(Qt::red));
        EXPECT_EQ(form->StaticText[0]->text() + form->StaticText[1]->text() + form->StaticText[2]->text(),
                  "www.stbx.example");
    }
}

// The idle drain of the real window over a real port.
class QtWindowOnPty : public testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TForm1>(Generation::Current, kCaption,
                                        std::make_unique<shell::posix::TermiosSerialLink>(box.device()));
        handlers.onCreate = [&] { ASSERT_TRUE(form->link().open()); };
        form->attach(handlers);
        form->create();
        form->showCentred();
    }

    qt_test::PtyBox box;
    ScriptedHandlers handlers;
    std::unique_ptr<TForm1> form;
};

TEST_F(QtWindowOnPty, BytesThatComeWhileIdleAreGoneByTheNextTick) {
    box.sends("idle");
    qt_test::runEventsFor(3 * shell::kIdleDrainMs);
    std::uint8_t b = 0;
    bool got = true;
    handlers.onTick = [&] {
        got = form->link().readByte(b);
        form->setTimer1Interval(0);
    };
    form->setTimer1Interval(10);
    ASSERT_TRUE(qt_test::waitUntil([&] { return form->timer1Interval() == 0; }));
    EXPECT_FALSE(got);
    EXPECT_EQ(b, 0);
}

TEST_F(QtWindowOnPty, BytesThatComeWhileAHandlerIsBusyAreKeptForItsRead) {
    std::string read;
    handlers.onTick = [&] {
        form->setTimer1Interval(0);
        form->link().sendByte(0x1F);
        std::uint8_t b = 0;
        form->link().readByte(b);  // pushes the poll byte out; nothing has come yet
        box.sends("ACK");
        ::usleep(3 * shell::kIdleDrainMs * 1000);  // busy well past a drain period
        while (form->link().readByte(b)) read += static_cast<char>(b);
    };
    form->setTimer1Interval(10);
    ASSERT_TRUE(qt_test::waitUntil([&] { return form->timer1Interval() == 0 && !read.empty(); }));
    EXPECT_EQ(read, "ACK");
    EXPECT_EQ(box.receive(1), "\x1F");
}

TEST_F(QtWindowOnPty, ALineThatHangsUpWhileIdleIsNoticedAndLetGo) {
    box.pty.hangUp();
    ASSERT_TRUE(qt_test::waitUntil([&] { return form->link().lost(); }));
    std::uint8_t b = 3;
    EXPECT_FALSE(form->link().readByte(b));
    EXPECT_EQ(b, 3);
    qt_test::runEventsFor(100);  // no more signals from the dead line
}

TEST_F(QtWindowOnPty, EachTickOfTheDownloaderSendsOnePollByte) {
    // The downloader's own tick, driven by hand so that no timing is involved.
    current::Downloader downloader(*form, form->link());
    downloader.Timer1Timer();
    QCoreApplication::processEvents();
    downloader.Timer1Timer();
    QCoreApplication::processEvents();
    EXPECT_EQ(box.receive(2), "\x1F\x1F");
    EXPECT_EQ(box.receiveRest(), "");
}

}  // namespace
