#include "headless/headless_desktop.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>
#include <utility>

#include "record/console_mirror.h"
#include "record/session_record.h"
#include "headless/attempt_json.h"
#include "app/exit_status.h"

namespace shell {

int headlessStatus(const std::optional<Outcome>& attempt, bool closedByUser, HeadlessForm::End end) {
    using namespace exit_status;
    if (attempt) {
        switch (*attempt) {
        case Outcome::Success: return kSuccess;
        // Refused by an operator's file (the image cannot be opened: its error box), not by the box.
        case Outcome::Refused: return end == HeadlessForm::End::ErrorBox ? kUsage : kRefused;
        case Outcome::Failed: return kFailed;
        // Stopped: by the user's close (Ctrl-C), or the port went away under it.
        case Outcome::Stopped: return closedByUser ? kStopped : kPort;
        }
    }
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
    if (events_) events_->started(program_->name, program_->version, form.link().portName());
    notes_ = std::make_unique<AttemptNotes>(
        record, AttemptNotes::Session{program_->name, program_->version, form.link().portName()},
        [&form] { return form.link().nowMs(); },
        [this](const AttemptSummary& attempt) {
            lastAttemptJson_ = attemptJson(attempt, headlessStatus(attempt.outcome, form_->closedByUser(), form_->end()));
            if (json_ == nullptr || jsonFailed_) return;
            errno = 0;
            *json_ << lastAttemptJson_ << '\n';
            json_->flush();
            if (*json_) return;
            // A full disk, a reader of standard output gone: the upgrade stands, the script is told.
            jsonFailed_ = true;
            recordNote(std::string(program_->name) + ": the JSON line could not be written to " + jsonName_ +
                       (errno != 0 ? ": " + std::string(std::strerror(errno)) : std::string()));
        });
    form.onLine = [notes = notes_.get()](std::string_view line) { notes->logLine(line); };
    notes_->onAttemptStarted = [&form] { form.attemptBegan(); };
    watch_ = std::make_unique<RunWatch>(*notes_, [&form] { return form.link().nowMs(); }, events_, progressLine_);
    return *watch_;
}

void HeadlessDesktop::ended(int status) {
    if (events_ == nullptr) return;
    events_->end(status, lastAttemptJson_.empty() ? nlohmann::json()
                                                  : nlohmann::json::parse(lastAttemptJson_, nullptr, false));
}

void HeadlessDesktop::run() {
    HeadlessForm& form = *form_;
    // The word, typed as the window's keys would be, once start-up is done; it is never shown.
    const int modes = notes_->modesChosen();
    form.type(word_);
    // Start-up judged the image by the mode it starts in; the word's mode is the one that counts,
    // as in a window where the word is typed after the error box.
    if (notes_->modesChosen() != modes && !form.startupRefusalStands()) form.startupRefusalLifted();
    if (!word_.empty() && !form.closed() && notes_->modesChosen() == modes) {
        // On standard error in order with the boxes before it.
        printNote(std::string(program_->name) + ": the word on standard input chooses no " +
                   (program_->generation == Generation::Legacy ? "supervisor mode" : "download mode") +
                   "; nothing was sent");
        wordChoseNothing_ = true;
        form.close();
        return;
    }
    form.run();
}

int HeadlessDesktop::exitStatus() const {
    if (jsonFailed_) return exit_status::kJsonUnwritten;
    if (wordChoseNothing_) return exit_status::kUsage;
    std::optional<Outcome> attempt;
    if (notes_ && notes_->lastAttempt()) attempt = notes_->lastAttempt()->outcome;
    return headlessStatus(attempt, form_->closedByUser(), form_->end());
}

}  // namespace shell
