#include "headless/headless_desktop.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "record/attempt_json.h"
#include "record/console_mirror.h"
#include "record/exit_status.h"
#include "record/session_record.h"

namespace shell {

int headlessStatus(const AttemptEntry* attempt, HeadlessForm::End end) {
    using namespace exit_status;
    if (attempt) return ofAttempt(attempt->outcome, attempt->step);
    switch (end) {
    case HeadlessForm::End::Stopped: return kStopped;
    case HeadlessForm::End::ErrorBox: return kUsage;
    case HeadlessForm::End::PortMissing: return kPort;
    case HeadlessForm::End::NoBox: return kNoBox;
    case HeadlessForm::End::Closed:
    case HeadlessForm::End::Running: break;
    }
    return kFailed;
}

bool writeJsonLine(std::ostream& json, const AttemptEntry& entry) {
    json << attemptJsonLine(entry) << '\n';
    json.flush();
    return static_cast<bool>(json);
}

HeadlessDesktop::HeadlessDesktop(std::function<std::unique_ptr<SerialLink>()> makeLink, HeadlessWaits& waits,
                                 HeadlessSettings settings, std::string word, std::ostream* json, std::string jsonName)
    : makeLink_(std::move(makeLink)),
      waits_(waits),
      settings_(settings),
      word_(std::move(word)),
      json_(json),
      jsonName_(std::move(jsonName)) {}

Form& HeadlessDesktop::makeWindow(const Program& program, std::unique_ptr<SerialLink> link) {
    program_ = &program;
    form_ = std::make_unique<HeadlessForm>(std::move(link), waits_, settings_);
    return *form_;
}

UpgradeNotes& HeadlessDesktop::notesFor(SessionRecord& record) {
    HeadlessForm& form = *form_;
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

void HeadlessDesktop::said(AttemptEntry entry) {
    if (end_) return;
    // The session file's name, once the record's writer has made it (it does so first of all).
    entry.sessionFile = record_->sessionFileMade(std::chrono::seconds(1));
    // Refused by an operator's file (the image could not be opened: its error box), not by the box.
    if (entry.outcome == Outcome::Refused && form_->end() == HeadlessForm::End::ErrorBox)
        entry.status = exit_status::kUsage;
    end_ = std::move(entry);
    if (json_ == nullptr) return;
    errno = 0;
    if (writeJsonLine(*json_, *end_)) return;
    // A full disk, a reader of standard output gone: the upgrade stands, the script is told.
    jsonFailed_ = true;
    printNote(std::string(program_->name) + ": the JSON object could not be written to " + jsonName_ +
              (errno != 0 ? ": " + std::string(std::strerror(errno)) : std::string()));
}

std::string HeadlessDesktop::endReason() const {
    if (wordChoseNothing_)
        return std::string("the word on standard input chooses no ") +
               (program_->generation == Generation::Legacy ? "supervisor mode" : "download mode") +
               "; nothing was sent";
    switch (form_->end()) {
    case HeadlessForm::End::Stopped: return "stopped before a box answered (Ctrl-C, a signal, the console closed)";
    case HeadlessForm::End::ErrorBox: return form_->errorText();
    case HeadlessForm::End::NoBox:
        return "no box answered within " + std::to_string(form_->waitForBoxMs().value_or(0) / 1000) +
               " s (--wait-for-box)";
    case HeadlessForm::End::PortMissing:
    case HeadlessForm::End::Closed:
    case HeadlessForm::End::Running: break;
    }
    return lastLine_;
}

void HeadlessDesktop::ended(int status) {
    if (events_ == nullptr) return;
    // The end event carries the object of --json.
    events_->end(status, end_ ? nlohmann::json::parse(attemptJsonLine(*end_)) : nlohmann::json());
}

void HeadlessDesktop::run() {
    HeadlessForm& form = *form_;
    // The word, typed as the window's keys would be, once start-up is done; it is never shown.
    const int modes = ledger_->modesChosen();
    form.type(word_);
    // Start-up judged the image by the mode it starts in; the word's mode is the one that counts,
    // as in a window where the word is typed after the error box.
    if (ledger_->modesChosen() != modes && !form.startupRefusalStands()) form.startupRefusalLifted();
    if (!word_.empty() && !form.closed() && ledger_->modesChosen() == modes) {
        wordChoseNothing_ = true;
        // On standard error in order with the boxes before it.
        printNote(std::string(program_->name) + ": " + endReason());
        form.close();
        return;
    }
    form.run();
}

void HeadlessDesktop::ended() {
    if (end_ || ledger_->lastAttempt() || ledger_->attemptRunning()) return;
    // No attempt said how the run ended: the run's end says it, in the session file and the JSON.
    const std::string reason = endReason();
    if (form_->end() == HeadlessForm::End::NoBox) printNote(std::string(program_->name) + ": " + reason);
    record_->endLine(reason);
    said(ledger_->runEnd(exitStatus(), reason));
    // The record, and its ledger, end with the session.
    ledger_ = nullptr;
}

int HeadlessDesktop::exitStatus() const {
    if (jsonFailed_) return exit_status::kJsonUnwritten;
    if (end_) return end_->status;
    if (wordChoseNothing_) return exit_status::kUsage;
    const AttemptEntry* attempt = ledger_ && ledger_->lastAttempt() ? &*ledger_->lastAttempt() : nullptr;
    return headlessStatus(attempt, form_->end());
}

}  // namespace shell
