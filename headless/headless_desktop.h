// A program run without a window (--headless): the session of runSession on the headless host, the
// mode word typed from standard input, the JSON object of the run's end, and the exit status of how
// the run ended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "headless/headless_form.h"
#include "record/attempt_ledger.h"
#include "headless/run_watch.h"
#include "window/program.h"

namespace shell {

// What ended the run, as the exit status says it: the last attempt's end when there was one, else
// why the console's loop ended.
int headlessStatus(const AttemptEntry* attempt, HeadlessForm::End end);

// The JSON object of an end on one line, flushed. False when the stream did not take it.
bool writeJsonLine(std::ostream& json, const AttemptEntry& entry);

class HeadlessDesktop : public Desktop {
public:
    // makeLink: the serial port, not yet opened. word: typed after start-up, as the window's keys
    // would be (empty: none). json: where the object of the run's end goes (none: nowhere), named
    // jsonName when a write to it fails: that is said on standard error, and the run's status is
    // then kJsonUnwritten whatever the upgrade did.
    HeadlessDesktop(std::function<std::unique_ptr<SerialLink>()> makeLink, HeadlessWaits& waits,
                    HeadlessSettings settings, std::string word, std::ostream* json,
                    std::string jsonName = "the JSON file");

    std::unique_ptr<SerialLink> makeLink() override { return makeLink_(); }
    Form& makeWindow(const Program& program, std::unique_ptr<SerialLink> link) override;
    UpgradeNotes& notesFor(SessionRecord& record) override;
    void run() override;
    void ended() override;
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
    // The end as the JSON object gives it (none before the end).
    const std::optional<AttemptEntry>& end() const { return end_; }

private:
    // The object of the end, once: the attempt's as it is decided, else the run's at its end.
    void said(AttemptEntry entry);
    // Why the run ended when no attempt said it.
    std::string endReason() const;

    std::function<std::unique_ptr<SerialLink>()> makeLink_;
    HeadlessWaits& waits_;
    HeadlessSettings settings_;
    std::string word_;
    std::ostream* json_;
    std::string jsonName_;
    bool jsonFailed_ = false;
    const Program* program_ = nullptr;
    std::unique_ptr<HeadlessForm> form_;
    SessionRecord* record_ = nullptr;
    AttemptLedger* ledger_ = nullptr;
    std::optional<AttemptEntry> end_;
    std::string lastLine_;
    std::unique_ptr<RunWatch> watch_;
    RunEvents* events_ = nullptr;
    bool progressLine_ = false;
    bool wordChoseNothing_ = false;
};

}  // namespace shell
