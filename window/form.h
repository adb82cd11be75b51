// The main window, TForm1, as the download procedures see it and as every platform shows it: the
// window's policy written once. A platform's window derives from Form and is its FormHost: it only
// draws, shows boxes, pumps events and runs timers, and turns its own events (a typed character,
// a timer, the close button) into the calls below.
//
// The rules:
// - Handlers run one at a time from the event loop; a key handler may open a box, during which the
//   loop runs again. An error that escapes a handler ends it and is shown in an error box; whatever
//   the handler changed before stays changed.
// - The window's timers (Timer1, the idle drain, the progress display's hold timer) are due times
//   the Form keeps (due_timers.h, where their schedule is written); a host only learns when the
//   next is due and calls runDue() then.
// - A tick of Timer1 that falls due while the tick handler runs (in a box, or where the handler lets
//   events run) waits until the handler has returned: ticks never nest.
// - Once closed, the window takes no more events and shows no more boxes; a handler still running
//   finishes its own steps, and a question it asks gets the answer that stops.
// - The user closing the window while a handler runs lets the serial port go at once: the handler's
//   next read or send fails and it ends on its failure path with nothing more shown.
// - While a read waits on the box the window is kept alive (paints, the desktop's messages,
//   Animate1) and nothing else: a key or a timer that reaches the Form meanwhile is held until the
//   handler lets events run (or returns); then keys reach the key handler in order, as Latin-1
//   bytes ('?' for a character Latin-1 cannot hold). The user's close takes effect at once.
// - What a handler sent leaves for the line before a box is built, after the events it let run, and
//   whenever the host's event loop is about to sleep (beforeSleep()).
// - The progress display is painted at the pace of progress_display.h, on the host's screen clock.
// - The idle drain empties the port only while no read runs (the link keeps that count), and notes a
//   port lost while idle (PortWatch).
// - Each log line and each box also goes to the session's record and, when mirrored, to the console.
#pragma once

#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/form_handlers.h"
#include "protocol/serial_link.h"
#include "protocol/window.h"
#include "record/session_record.h"
#include "window/due_timers.h"
#include "window/form_host.h"
#include "window/port_watch.h"
#include "window/progress_display.h"

namespace shell {

class Form : public Window, private ProgressDisplay::Painter {
public:
    // The window owns the serial link for its whole life. The host is the platform's window
    // (usually the object that derives from Form); it must outlive the Form.
    Form(std::unique_ptr<SerialLink> link, FormHost& host);
    // A link the caller keeps.
    Form(SerialLink& link, FormHost& host);
    ~Form() override;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    SerialLink& link() { return link_; }
    const SerialLink& link() const { return link_; }

    // The handlers must outlive the window's use of them (until close or destruction).
    void attach(FormHandlers& handlers) { handlers_ = &handlers; }

    // ---- Events, from the platform's event loop ----
    // The window is built: the idle drain starts and FormCreate runs.
    void create();
    // A character typed into the log or the window.
    void keyTyped(char32_t character);
    // The time the host was told has come (FormHost::dueAt): what was held while a read waited is
    // handled, then each timer due now fires once. True when something ran.
    bool runDue();
    // The host's event loop is about to sleep: what a handler queued for the line leaves now.
    void beforeSleep() { link_.pushOutput(); }
    // The user closes the window (close button, system menu, Ctrl-C on a console).
    void userClose();
    // The serial link's read waits on the box (called between slices of its wait).
    void keepAlive();
    // Fires one timer of the window now, as runDue() does when it is due. For Timer1: false when
    // the tick was not delivered (closed, or inside the tick handler). A host may watch the ticks.
    virtual bool timerFired(FormTimer timer);

    // ---- Window, for the procedures ----
    void appendLog(std::string_view line) final;
    void setByteCounts(std::string_view text) final;
    void setDownloadProgress(int position) final;
    void setFlashProgress(int position) final;
    void setAnimationPlaying(bool playing) final;
    void showMessage(std::string_view text) final { box(BoxKind::Message, text); }
    bool askYesNo(std::string_view text) final { return box(BoxKind::Question, text); }
    void showInformation(std::string_view text) final { box(BoxKind::Information, text); }
    void showError(std::string_view text) final { box(BoxKind::Error, text); }
    // Closes the window; the handler that asked finishes its own steps first.
    void close() final;
    void serviceEvents() final;
    // 0 stops Timer1; another value starts it, unless it already runs at that value.
    void setTimer1Interval(int ms) final;
    int timer1Interval() const final { return timer1Interval_; }

    // ---- The record of the session ----
    // What the window shows also goes to the session's record on disk (none by default), and, while
    // mirrored (from the start), to the console: log lines on standard output, boxes on standard
    // error, for `downloader | tee upgrade.log`.
    void setRecord(SessionRecord* record) { record_ = record; }
    void setConsoleMirror(bool on) { consoleMirror_ = on; }

    // ---- State ----
    bool closed() const { return closed_; }
    // The user closed the window (at any time).
    bool closedByUser() const { return closedByUser_; }
    // The user closed the window while a handler ran, and the port was let go.
    bool closedDuringHandler() const { return closedDuringHandler_; }
    bool handlerRunning() const { return inHandler_ > 0; }
    // The handlers' word on start-up's refusal, in the mode chosen now (FormHandlers).
    bool startupRefusalStands() const { return handlers_ == nullptr || handlers_->startupRefusalStands(); }
    bool inTick() const { return inTick_; }
    // Inside keepAlive(): keys and timers are held for the event loop proper.
    bool keepingAlive() const { return keepingAlive_; }
    // Whether a box may show now: none once the window is closed.
    bool showsBoxes() const { return !closed_; }
    PortWatch& portWatch() { return portWatch_; }
    const PortWatch& portWatch() const { return portWatch_; }

private:
    template <typename F>
    void run(F&& handler);
    bool box(BoxKind kind, std::string_view text);
    // The link's reads keep the window alive while they wait (keepAlive()).
    void keepAliveDuringReads();
    void idleStep();
    void deliverKey(char32_t character);
    // Keys held while a read waited reach the key handler now, in order.
    void deliverHeldKeys();
    // Tells the host when something is next due, if that changed (always when `again`).
    void tellDue(bool again = false);
    // ProgressDisplay::Painter
    void paintProgress(const ProgressDisplay::Due& due) override;
    void startHoldTimer(int ms) override;
    void stopHoldTimer() override;

    std::unique_ptr<SerialLink> ownedLink_;
    SerialLink& link_;
    FormHost& host_;
    ProgressDisplay progress_{*this, [this] { return host_.screenMs(); }};
    DueTimers timers_;
    std::deque<char32_t> heldKeys_;  // typed while a read waited on the box
    std::optional<std::int64_t> toldDueMs_;
    bool toldDue_ = false;  // the host was told toldDueMs_
    FormHandlers* handlers_ = nullptr;
    PortWatch portWatch_;
    SessionRecord* record_ = nullptr;
    bool consoleMirror_ = true;
    int timer1Interval_ = 0;
    int inHandler_ = 0;  // event handlers running (a key handler can open a box)
    bool inTick_ = false;
    bool keepingAlive_ = false;
    bool closed_ = false;
    bool closedByUser_ = false;
    bool closedDuringHandler_ = false;
};

// The error box's text for an error that escaped a handler.
std::string handlerErrorText(const std::exception_ptr& error);

}  // namespace shell
