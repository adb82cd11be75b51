// The FormHost contract on the virtual desk and on the headless host, both on the virtual clock.
#include "form_host_contract.h"

#include "headless/headless_form.h"
#include "sim/virtual_desk.h"

namespace {

// The headless host's settings with nothing on standard output.
shell::HeadlessSettings quietSettings() {
    shell::HeadlessSettings settings;
    settings.logOnStandardOutput = false;
    return settings;
}

using form_host_contract::HostUnderTest;
using form_host_contract::ShownBox;

shell::BoxKind kindNamed(std::string_view name) {
    for (const shell::BoxKind kind :
         {shell::BoxKind::Message, shell::BoxKind::Error, shell::BoxKind::Question, shell::BoxKind::Information})
        if (shell::boxKindName(kind) == name) return kind;
    return shell::BoxKind::Message;
}

class DeskHost : public HostUnderTest {
public:
    // The link is opened before anything runs, and every question the desk shows is answered yes.
    DeskHost() {
        link_.open();
        desk_.onQuestion = [](std::string_view) { return true; };
    }
    shell::Form& form() override { return desk_; }
    void create() override { desk_.create(); }
    bool visible() override { return !desk_.closed(); }
    void type(std::string_view keys) override { desk_.type(keys); }
    // Steps the desk through virtual time in slices of at most 10 ms until pred holds. It gives up
    // once the window closes or the limit passes, and then returns pred's last value. For example,
    // a limit of 25 ms from time 0 runs slices of 10, 10 and 5 ms.
    bool runUntil(const std::function<bool()>& pred, int limitMs) override {
        const std::int64_t end = link_.nowMs() + limitMs;
        while (!pred()) {
            if (desk_.closed() || link_.nowMs() >= end) return pred();
            desk_.runFor(std::min<std::int64_t>(10, end - link_.nowMs()));
        }
        return true;
    }
    std::vector<std::string> log() override { return desk_.log; }
    std::vector<ShownBox> boxes() override {
        std::vector<ShownBox> shown;
        // The desk records each dialog's kind by name, and kindNamed maps it back; a name it does
        // not know becomes Message.
        for (const sim::Dialog& d : desk_.dialogs) shown.push_back({kindNamed(d.kind), d.text});
        return shown;
    }
    std::optional<std::string> byteCounts() override {
        if (desk_.byteCounts.empty()) return std::string("Label4");
        return desk_.byteCounts.back();
    }

private:
    sim::VirtualLink link_;
    // Declared after link_, so link_ is already constructed when the desk takes it.
    sim::VirtualDesk desk_{link_};
};

// The headless waits on the link's virtual clock; the loop is left once `until` holds.
class HeadlessHost : public HostUnderTest, private shell::HeadlessWaits {
public:
    HeadlessHost() {
        link_.open();
        // Keeps each line and box the form reports, so log() and boxes() can return them after the
        // run.
        form_.onLine = [this](std::string_view line) { log_.emplace_back(line); };
        form_.onBox = [this](shell::BoxKind kind, std::string_view text) { boxes_.push_back({kind, std::string(text)}); };
    }
    shell::Form& form() override { return form_; }
    void create() override { form_.create(); }
    bool visible() override { return !form_.closed(); }
    void type(std::string_view keys) override { form_.type(keys); }
    // Stores the end time and the predicate so that stopAsked can end form_.run at the limit. The
    // predicate is cleared afterwards, so stopAsked stops consulting it once this wait is over.
    bool runUntil(const std::function<bool()>& pred, int limitMs) override {
        endMs_ = link_.nowMs() + limitMs;
        until_ = pred;
        form_.run(pred);
        until_ = nullptr;
        return pred();
    }
    std::vector<std::string> log() override { return log_; }
    std::vector<ShownBox> boxes() override { return boxes_; }
    // The headless host shows no byte counts.
    std::optional<std::string> byteCounts() override { return std::nullopt; }

private:
    // shell::HeadlessWaits: the guard's end stops the run as Ctrl-C would.
    bool stopAsked() override { return link_.nowMs() >= endMs_ && !(until_ && until_()); }
    // Advances the virtual clock instead of sleeping, so a wait costs no real time.
    void sleepFor(std::int64_t ms) override { link_.advanceTo(link_.nowMs() + ms); }

    sim::VirtualLink link_;
    // Declared after link_, so the form is built on a link that already exists.
    shell::HeadlessForm form_{link_, *this, quietSettings()};
    std::vector<std::string> log_;
    std::vector<ShownBox> boxes_;
    std::function<bool()> until_;
    std::int64_t endMs_ = 0;
};

// The factory ignores its argument and builds a fresh host for each call.
TEST(FormHostContract, OnTheVirtualDesk) {
    form_host_contract::runCases([](int) { return std::make_unique<DeskHost>(); });
}

TEST(FormHostContract, Headless) {
    form_host_contract::runCases([](int) { return std::make_unique<HeadlessHost>(); });
}

}  // namespace
