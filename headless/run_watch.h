// What can be watched of a headless run as it goes: the events (--events) and the progress line on
// standard error where that is a terminal. It wraps the notes the procedures give the attempt's
// notes, passes every note on unchanged, and turns them into events and the line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/upgrade_notes.h"
#include "rack/run_events.h"
#include "rack/upload_rate.h"

namespace shell {

class RunWatch : public UpgradeNotes {
public:
    // events: none when --events was not given; progressLine: standard error is a terminal.
    RunWatch(UpgradeNotes& inner, std::function<std::int64_t()> nowMs, RunEvents* events, bool progressLine);
    ~RunWatch() override;

    void modeChosen(std::string_view name) override { inner_.modeChosen(name); }
    void imageChosen(std::string_view path) override { inner_.imageChosen(path); }
    void imageVersion(std::string_view version) override { inner_.imageVersion(version); }
    void boxField(std::string_view name, std::string_view value) override { inner_.boxField(name, value); }
    void stepReached(Step step) override { inner_.stepReached(step); }
    void downloadAddress(std::uint32_t address, AddressMismatch mismatch) override {
        inner_.downloadAddress(address, mismatch);
    }
    void attemptStarted() override;
    void boxSaid(std::string_view what) override;
    void bytesSent(std::int64_t bytes) override { inner_.bytesSent(bytes); }
    void imageRead(std::span<const std::uint8_t> bytes) override { inner_.imageRead(bytes); }
    void imageReadEnded(bool whole) override { inner_.imageReadEnded(whole); }
    void uploadProgress(const UploadProgress& progress) override;
    void attemptEnded(Outcome outcome, std::string_view decidingLine = {}) override;

private:
    void step(std::string_view name);
    void clearLine();

    UpgradeNotes& inner_;
    std::function<std::int64_t()> nowMs_;
    RunEvents* events_;
    bool progressLine_;
    bool lineShown_ = false;
    std::string step_;
    std::string boxText_;
    UploadRate rate_;
    std::optional<std::int64_t> lineMs_;
};

}  // namespace shell
