// The FormHost contract on the Qt window, headless: its keys, its boxes and its event loop.
#include <QtTest/QTest>

#include "form_host_contract.h"
#include "platform/linux/qt/main_frm.h"
#include "qt_test_support.h"

namespace {

using form_host_contract::HostUnderTest;
using form_host_contract::ShownBox;

// Any icon other than Critical, Question or Information, such as Warning or no icon, is reported
// as a plain Message.
shell::BoxKind kindOf(QMessageBox::Icon icon) {
    switch (icon) {
    case QMessageBox::Critical: return shell::BoxKind::Error;
    case QMessageBox::Question: return shell::BoxKind::Question;
    case QMessageBox::Information: return shell::BoxKind::Information;
    default: return shell::BoxKind::Message;
    }
}

// Puts the Qt window behind the contract's HostUnderTest: keys go to RxMemo, the log is RxMemo's
// text, and boxes are whatever answerer_ recorded.
class QtHost : public HostUnderTest {
public:
    // answerer_ answers each box it sees with Yes after holding it holdMs, so the contract can
    // time a box that stays open.
    explicit QtHost(int holdMs)
        : form_(shell::qt::Generation::Current, "::::: Veltora STB  Serial DownLoader v3.3 :::::",
                std::make_unique<sim::VirtualLink>()),
          answerer_(QMessageBox::Yes, holdMs) {
        form_.link().open();
        form_.setConsoleMirror(false);
    }
    shell::Form& form() override { return form_; }
    void create() override {
        form_.create();
        form_.showCentred();
    }
    // Carriage return and escape become the Return and Escape keys; every other character is
    // clicked as itself.
    void type(std::string_view keys) override {
        for (const char key : keys) {
            if (key == '\r') QTest::keyClick(form_.RxMemo, Qt::Key_Return);
            else if (key == '\x1b') QTest::keyClick(form_.RxMemo, Qt::Key_Escape);
            else QTest::keyClick(form_.RxMemo, key);
        }
    }
    bool runUntil(const std::function<bool()>& pred, int limitMs) override {
        return qt_test::waitUntil(pred, limitMs);
    }
    // Splitting an empty memo gives one empty string, so that case returns no lines rather than
    // one blank line.
    std::vector<std::string> log() override {
        std::vector<std::string> lines;
        for (const QString& line : form_.RxMemo->toPlainText().split('\n')) lines.push_back(line.toStdString());
        if (lines.size() == 1 && lines[0].empty()) lines.clear();
        return lines;
    }
    std::vector<ShownBox> boxes() override {
        std::vector<ShownBox> shown;
        for (const qt_test::ShownBox& box : answerer_.shown)
            shown.push_back({kindOf(box.icon), box.text.toStdString()});
        return shown;
    }
    std::optional<std::string> byteCounts() override { return form_.Label4->text().toStdString(); }
    bool visible() override { return form_.isVisible(); }

private:
    shell::qt::TForm1 form_;
    qt_test::BoxAnswerer answerer_;
};

TEST(FormHostContract, OnTheQtWindow) {
    testing::internal::CaptureStderr();  // the boxes, mirrored
    form_host_contract::runCases([](int holdMs) { return std::make_unique<QtHost>(holdMs); });
    // Waits up to ten seconds for consoleWritten before the capture ends, so mirrored box text
    // lands inside it.
    EXPECT_TRUE(shell::consoleWritten(std::chrono::seconds(10)));
    testing::internal::GetCapturedStderr();
}

}  // namespace
