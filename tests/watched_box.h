// A box of the current generation that lets a test act once the PC has sent n bytes (to change a
// file under the upload, say).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "sim/box.h"
#include "sim/current_box.h"

class WatchedBox : public sim::Box {
public:
    void actAfter(std::size_t bytes, std::function<void()> act) {
        after_ = bytes;
        act_ = std::move(act);
    }
    void receive(std::uint8_t b, std::int64_t nowMs) override {
        inner.receive(b, nowMs);
        if (++heard_ == after_) act_();
        take();
    }
    void advance(std::int64_t nowMs) override {
        inner.advance(nowMs);
        take();
    }
    std::optional<std::int64_t> nextWakeMs() const override { return inner.nextWakeMs(); }
    sim::CurrentBox inner;

private:
    void take() {
        for (const sim::TimedByte& t : inner.outbox()) sendAt(t.atMs, t.byte);
        inner.outbox().clear();
    }
    std::size_t after_ = 0;
    std::function<void()> act_ = [] {};
    std::size_t heard_ = 0;
};
