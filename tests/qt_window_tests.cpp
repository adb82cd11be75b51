// The real main window, headless: the could-not-connect box before the window, a legacy start-up
// that fails, keys typed into the window, the idle drain, the log's scrolling and the two layouts.
// What every host of the Form does alike is the FormHost contract's (qt_form_host_tests.cpp).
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
#include "form_host_contract.h"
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

using form_host_contract::kStartUpLines;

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
    EXPECT_FALSE((form.timer1Interval() > 0));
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

// The keys of the contract (form_host_contract.h) typed into the log; here what only a window has:
// keys typed into the window itself, and keys without a character.
TEST(QtWindow, KeysTypedIntoTheWindowReachTheKeyHandlerAndKeysWithoutACharacterOnlyMove) {
    auto form = makeForm();
    ScriptedHandlers handlers;
    form->attach(handlers);
    form->create();
    form->showCentred();
    QTest::keyClicks(form->RxMemo, "ab");
    QTest::keyClicks(form.get(), "cd");
    QTest::keyClick(form->RxMemo, Qt::Key_Down);  // no character: only moves in the log
    EXPECT_EQ(handlers.keys, std::string("abcd"));
    form->close();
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
        EXPECT_FALSE((form->timer1Interval() > 0));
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
