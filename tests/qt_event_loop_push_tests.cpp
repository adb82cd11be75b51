// What a handler sent goes out as soon as the window's event loop runs, with no read to push it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "qt_test_support.h"
#include "platform/linux/termios/termios_serial_link.h"
#include "platform/linux/qt/main_frm.h"
#include "platform/linux/qt/program.h"

namespace {

TEST(EventLoopPush, BytesQueuedByAHandlerLeaveWhenTheEventLoopRuns) {
    qt_test::PtyBox box;
    shell::qt::TForm1 form(shell::qt::Generation::Current, "window",
                           std::make_unique<shell::posix::TermiosSerialLink>(box.device()));
    ASSERT_TRUE(form.link().open());
    ASSERT_TRUE(form.link().sendText("PC"));
    ASSERT_TRUE(form.link().sendByte(0x1F));
    EXPECT_EQ(box.receiveRest(20), "") << "sent before the event loop ran";
    QCoreApplication::processEvents();
    EXPECT_EQ(box.receive(3), "PC\x1F");
    EXPECT_EQ(box.receiveRest(), "");
}

}  // namespace
