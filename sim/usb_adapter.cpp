/*
 * Bytes collect in a held packet that joins the released queue when it fills, when the event
 * character or zero latency calls for it, or when its timer runs out; takeReleased drains that
 * queue up to a given moment. A timed-out packet is stamped with the moment its timer ran out, not
 * the moment this was noticed.
 */
#include "sim/usb_adapter.h"

#include <stdexcept>

namespace sim {

UsbAdapter::UsbAdapter(std::int64_t latencyNs, std::optional<std::uint8_t> eventChar)
    : latencyNs_(latencyNs), eventChar_(eventChar) {
    if (latencyNs < 0) throw std::invalid_argument("an adapter's latency cannot be negative");
}

void UsbAdapter::release(std::int64_t atNs) {
    released_.push_back({atNs, std::move(held_)});
    held_.clear();
}

void UsbAdapter::releaseIfTimedOut(std::int64_t nowNs) {
    if (!held_.empty() && firstHeldNs_ + latencyNs_ <= nowNs) release(firstHeldNs_ + latencyNs_);
}

void UsbAdapter::receive(std::uint8_t b, std::int64_t atNs) {
    // Bytes held since before the timer ran out went on then, without this one.
    releaseIfTimedOut(atNs);
    if (held_.empty()) firstHeldNs_ = atNs;
    held_.push_back(b);
    // With latency 0 each byte goes on alone at its own moment; with no event character set, the
    // comparison with b is always false.
    if (held_.size() == kPacketBytes || latencyNs_ == 0 || b == eventChar_) release(atNs);
}

std::optional<std::int64_t> UsbAdapter::takeReleased(std::int64_t nowNs, std::vector<std::uint8_t>& out) {
    releaseIfTimedOut(nowNs);
    std::optional<std::int64_t> last;
    while (!released_.empty() && released_.front().atNs <= nowNs) {
        const Packet& p = released_.front();
        out.insert(out.end(), p.bytes.begin(), p.bytes.end());
        last = p.atNs;
        released_.pop_front();
    }
    return last;
}

std::int64_t UsbAdapter::nextReleaseNs() const {
    if (!released_.empty()) return released_.front().atNs;
    // With nothing released, this is when the held bytes' timer ends; on an empty adapter the
    // value is stale.
    return firstHeldNs_ + latencyNs_;
}

}  // namespace sim
