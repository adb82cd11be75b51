// How fast an upload goes and how long it has still to go, from the bytes sent at moments of one
// clock (the run's own, or the moment an event came): the figures of the headless progress line
// and of the rack's rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/upgrade_notes.h"

namespace shell {

class UploadRate {
public:
    // Bytes sent by this moment; the first sample is where the rate counts from.
    void sample(std::int64_t bytesSent, std::int64_t nowMs);
    // KiB a second since the first sample; none before a second sample an instant later.
    std::optional<double> kibPerSecond() const;
    // What the rest needs at that rate.
    std::optional<std::int64_t> msLeft(std::int64_t bytesTotal) const;

private:
    std::optional<std::int64_t> firstBytes_, firstMs_;
    std::int64_t bytes_ = 0, ms_ = 0;
};

// "m:ss" (or "h:mm:ss"), rounded up to the second.
std::string clockText(std::int64_t ms);

// "123904 of 1048576 bytes  12 %  11.2 KiB/s  1:22 left", the rate and time once known.
std::string uploadProgressText(const UploadProgress& progress, const UploadRate& rate);

}  // namespace shell
