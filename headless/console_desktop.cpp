#include "headless/console_desktop.h"

#include <chrono>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "record/attempt_json.h"
#include "record/console_record.h"
#include "record/exit_status.h"
#include "record/session_record.h"

namespace shell {

int headlessStatus(const AttemptEntry* attempt, ConsoleForm::End end) {
    using namespace exit_status;
    if (attempt) return ofAttempt(attempt->outcome, attempt->step);
    switch (end) {
    case ConsoleForm::End::Stopped: return kStopped;
    case ConsoleForm::End::ErrorBox: return kUsage;
    case ConsoleForm::End::PortMissing: return kPort;
    case ConsoleForm::End::NoBox: return kNoBox;
    case ConsoleForm::End::Closed:
    case ConsoleForm::End::Running: break;
    }
    return kFailed;
}

bool writeJsonLine(std::ostream& json, const AttemptEntry& entry) {
    json << attemptJsonLine(entry) << '\n';
    json.flush();
    return static_cast<bool>(json);
}

ConsoleDesktop::ConsoleDesktop(std::function<std::unique_ptr<SerialLink>()> makeLink, ConsoleWaits& waits,
                               ConsoleSettings settings, std::string word, std::ostream* json)
    : makeLink_(std::move(makeLink)),
      waits_(waits),
      settings_(settings),
      word_(std::move(word)),
      json_(json) {}

Form& ConsoleDesktop::makeWindow(const Program& program, std::unique_ptr<SerialLink> link) {
    program_ = &program;
    form_ = std::make_unique<ConsoleForm>(std::move(link), waits_, settings_);
    return *form_;
}

UpgradeNotes& ConsoleDesktop::notesFor(SessionRecord& record) {
    ConsoleForm& form = *form_;
    record_ = &record;
    ledger_ = &record.ledger();
    // After the record's own listener: the history line is handed over first.
    ledger_->onEnded([this](const AttemptEntry& entry) { said(entry); });
    ledger_->onAttemptStarted = [&form] { form.attemptBegan(); };
    form.onLine = [this](std::string_view line) { lastLine_ = line; };
    if (events_) events_->started(program_->name, program_->version, form.link().portName());
    watch_ = std::make_unique<RunWatch>(*ledger_, [&form] { return form.link().nowMs(); }, events_, progressLine_);
    return *watch_;
}

void ConsoleDesktop::said(AttemptEntry entry) {
    if (end_) return;
    // The session file's name, once the record's writer has made it (it does so first of all).
    entry.sessionFile = record_->sessionFileMade(std::chrono::seconds(1));
    end_ = std::move(entry);
    if (json_ != nullptr) writeJsonLine(*json_, *end_);
}

std::string ConsoleDesktop::endReason() const {
    if (wordChoseNothing_)
        return std::string("the word on standard input chooses no ") +
               (program_->generation == Generation::Legacy ? "supervisor mode" : "download mode") +
               "; nothing was sent";
    switch (form_->end()) {
    case ConsoleForm::End::Stopped: return "stopped before a box answered (Ctrl-C, a signal, the console closed)";
    case ConsoleForm::End::ErrorBox: return form_->errorText();
    case ConsoleForm::End::NoBox:
        return "no box answered within " + std::to_string(form_->waitForBoxMs().value_or(0) / 1000) +
               " s (--wait-for-box)";
    case ConsoleForm::End::PortMissing:
    case ConsoleForm::End::Closed:
    case ConsoleForm::End::Running: break;
    }
    return lastLine_;
}

void ConsoleDesktop::ended(int status) {
    if (events_ == nullptr) return;
    // The end event carries the object of --json.
    events_->end(status, end_ ? nlohmann::json::parse(attemptJsonLine(*end_)) : nlohmann::json());
}

void ConsoleDesktop::run() {
    ConsoleForm& form = *form_;
    // The word, typed as the window's keys would be, once start-up is done; it is never shown.
    const int modes = ledger_->modesChosen();
    form.type(word_);
    if (!word_.empty() && !form.closed() && ledger_->modesChosen() == modes) {
        wordChoseNothing_ = true;
        // On standard error in order with the boxes before it.
        recordNote(std::string(program_->name) + ": " + endReason());
        form.close();
        return;
    }
    form.run();
}

void ConsoleDesktop::ended() {
    if (end_ || ledger_->lastAttempt() || ledger_->attemptRunning()) return;
    // No attempt said how the run ended: the run's end says it, in the session file and the JSON.
    const std::string reason = endReason();
    if (form_->end() == ConsoleForm::End::NoBox) recordNote(std::string(program_->name) + ": " + reason);
    record_->endLine(reason);
    said(ledger_->runEnd(exitStatus(), reason));
    // The record, and its ledger, end with the session.
    ledger_ = nullptr;
}

int ConsoleDesktop::exitStatus() const {
    if (end_) return end_->status;
    if (wordChoseNothing_) return exit_status::kUsage;
    const AttemptEntry* attempt = ledger_ && ledger_->lastAttempt() ? &*ledger_->lastAttempt() : nullptr;
    return headlessStatus(attempt, form_->end());
}

}  // namespace shell
