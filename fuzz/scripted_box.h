// A box whose every byte comes from the fuzzer. It answers each turn of the PC (the PC sent
// something and then waits) with the next chunk of the script, after a delay the script sets; once
// the script is used up it stays silent. Everything it sent is kept for the oracles.
//
// Script: chunks, each a header byte (bits 0-6: length 0..127; bit 7: sent 250 ms late, past a
// read's time-out) followed by that many bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/box.h"

namespace fuzz {

class ScriptedBox : public sim::Box {
public:
    ScriptedBox(const std::uint8_t* data, std::size_t size) : script_(data, data + size) {
        for (std::size_t i = 0; i < script_.size(); i += 1 + (script_[i] & 0x7F)) ++chunks_;
    }

    void receive(std::uint8_t, std::int64_t nowMs) override {
        pcSpoke_ = true;
        lastPcMs_ = nowMs;
    }
    void advance(std::int64_t nowMs) override {
        if (!pcSpoke_ || nowMs <= lastPcMs_ || next_ >= script_.size()) return;
        pcSpoke_ = false;
        const std::uint8_t header = script_[next_++];
        const std::int64_t at = nowMs + ((header & 0x80) != 0 ? 250 : 0);
        for (std::size_t n = header & 0x7F; n > 0 && next_ < script_.size(); --n) {
            const std::uint8_t b = script_[next_++];
            sent_ += static_cast<char>(b);
            sendAt(at, b);
        }
    }
    std::optional<std::int64_t> nextWakeMs() const override {
        if (pcSpoke_ && next_ < script_.size()) return lastPcMs_ + 1;
        return std::nullopt;
    }

    const std::string& sent() const { return sent_; }
    std::size_t chunks() const { return chunks_; }

private:
    std::vector<std::uint8_t> script_;
    std::size_t next_ = 0;
    std::size_t chunks_ = 0;
    bool pcSpoke_ = false;
    std::int64_t lastPcMs_ = 0;
    std::string sent_;
};

// True when `texts` occur in `stream` in this order, each after the one before.
inline bool holdsInOrder(std::string_view stream, const std::vector<std::string>& texts) {
    std::size_t from = 0;
    for (const std::string& t : texts) {
        const std::size_t at = stream.find(t, from);
        if (at == std::string_view::npos) return false;
        from = at + t.size();
    }
    return true;
}

// A report whose last characters repeat may come short: a read that gets nothing repeats the
// character before. What the stream must hold at least: the text with its final run cut to one.
inline std::string shortestReport(std::string_view text) {
    std::size_t n = text.size();
    while (n > 1 && text[n - 1] == text[n - 2]) --n;
    return std::string(text.substr(0, n));
}

}  // namespace fuzz
