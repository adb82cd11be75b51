#include "platform/linux/qt/stop_signal_watch.h"

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>

namespace shell::qt {

void StopSignalWatch::watch(std::function<void()> close) {
    close_ = std::move(close);
    if (signal_.wakeFd() < 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(signal_.wakeFd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { onSignal(); });
}

void StopSignalWatch::onSignal() {
    char bytes[64];
    while (::read(signal_.wakeFd(), bytes, sizeof bytes) > 0) {
    }
    if (close_) close_();
    // A box of a handler that is running holds it: the stop answers it, the handler then ends
    // with the port let go.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(QMessageBox::Yes);
}

}  // namespace shell::qt
