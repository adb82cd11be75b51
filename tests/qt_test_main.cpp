// The tests of the Qt parts run inside one application, headless unless told otherwise.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

namespace {

QtMessageHandler qtDefaultHandler = nullptr;

// The headless platform warns about window hints it cannot pass on; the tests read standard error
// for the program's own lines, so that warning is left out.
void quietHeadlessWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("propagateSizeHints"))) return;
    if (qtDefaultHandler != nullptr) qtDefaultHandler(type, context, message);
    else std::fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qtDefaultHandler = qInstallMessageHandler(quietHeadlessWarnings);
    QApplication app(argc, argv);
    QApplication::setApplicationName("downloader");
    QApplication::setQuitOnLastWindowClosed(false);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
