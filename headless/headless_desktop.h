// A program run without a window (--headless): the session of runSession on the console host, the
// mode word typed from standard input, one JSON line per attempt, and the exit status of how the
// run ended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "headless/attempt_notes.h"
#include "headless/headless_form.h"
#include "headless/run_watch.h"
#include "window/program.h"

namespace shell {

// What ended the run, as the exit status says it: the last attempt's outcome when there was one,
// else why the console's loop ended.
int headlessStatus(const std::optional<Outcome>& attempt, bool closedByUser, HeadlessForm::End end);

class HeadlessDesktop : public Desktop {
public:
    // makeLink: the serial port, not yet opened. word: typed after start-up, as the window's keys
    // would be (empty: none). json: where each attempt's line goes (none: nowhere), named jsonName
    // when a write to it fails: that is said on standard error, and the run's status is then
    // kJsonUnwritten whatever the upgrade did.
    HeadlessDesktop(std::function<std::unique_ptr<SerialLink>()> makeLink, HeadlessWaits& waits,
                    HeadlessSettings settings, std::string word, std::ostream* json,
                    std::string jsonName = "the JSON file");

    std::unique_ptr<SerialLink> makeLink() override { return makeLink_(); }
    Form& makeWindow(const Program& program, std::unique_ptr<SerialLink> link) override;
    UpgradeNotes& notesFor(SessionRecord& record) override;
    void run() override;
    int exitStatus() const override;

    // What is watched as the run goes (before the session starts): the events (none: not written)
    // and the progress line on standard error.
    void watch(RunEvents* events, bool progressLine) {
        events_ = events;
        progressLine_ = progressLine;
    }
    // The session is over with this exit status: the last event says so.
    void ended(int status);

    HeadlessForm& form() { return *form_; }
    const AttemptNotes& notes() const { return *notes_; }

private:
    std::function<std::unique_ptr<SerialLink>()> makeLink_;
    HeadlessWaits& waits_;
    HeadlessSettings settings_;
    std::string word_;
    std::ostream* json_;
    std::string jsonName_;
    bool jsonFailed_ = false;
    const Program* program_ = nullptr;
    std::unique_ptr<HeadlessForm> form_;
    std::unique_ptr<AttemptNotes> notes_;
    std::unique_ptr<RunWatch> watch_;
    RunEvents* events_ = nullptr;
    bool progressLine_ = false;
    std::string lastAttemptJson_;
    bool wordChoseNothing_ = false;
};

}  // namespace shell
