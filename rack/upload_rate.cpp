/*
 * Measures an upload's average rate from its first sample to its latest, and derives from it the
 * time left and the text of a progress line. Only the first and the latest samples are kept, so
 * the rate is an average over the whole upload, not a recent one.
 */
#include "rack/upload_rate.h"

#include <cstdio>

#include "protocol/progress.h"

namespace shell {

void UploadRate::sample(std::int64_t bytesSent, std::int64_t nowMs) {
    // Only the first sample sets the base; later ones just move the latest point.
    if (!firstMs_) {
        firstBytes_ = bytesSent;
        firstMs_ = nowMs;
    }
    bytes_ = bytesSent;
    ms_ = nowMs;
}

std::optional<double> UploadRate::kibPerSecond() const {
    // There is no rate until both time and bytes have advanced past the first sample, which also
    // rules out dividing by zero.
    if (!firstMs_ || ms_ <= *firstMs_ || bytes_ <= *firstBytes_) return std::nullopt;
    // For example, 102400 more bytes over 2000 ms gives 100 KiB / 2 s = 50.0 KiB/s.
    return static_cast<double>(bytes_ - *firstBytes_) / 1024.0 / (static_cast<double>(ms_ - *firstMs_) / 1000.0);
}

std::optional<std::int64_t> UploadRate::msLeft(std::int64_t bytesTotal) const {
    const std::optional<double> kib = kibPerSecond();
    if (!kib) return std::nullopt;
    // More bytes sent than the total leaves 0 ms.
    const std::int64_t left = bytesTotal > bytes_ ? bytesTotal - bytes_ : 0;
    return static_cast<std::int64_t>(static_cast<double>(left) / 1024.0 / *kib * 1000.0);
}

std::string clockText(std::int64_t ms) {
    // Rounds up to whole seconds: 1 ms shows as 0:01, 61000 ms as 1:01, and 3600000 ms as 1:00:00.
    const std::int64_t s = (ms + 999) / 1000;
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    return text;
}

std::string uploadProgressText(const UploadProgress& progress, const UploadRate& rate) {
    std::string text = std::to_string(progress.bytesSent) + " of " + std::to_string(progress.bytesTotal) + " bytes  " +
                       std::to_string(percentHalfEven(progress.bytesSent, progress.bytesTotal)) + " %";
    if (const std::optional<double> kib = rate.kibPerSecond()) {
        char figure[32];
        std::snprintf(figure, sizeof figure, "  %.1f KiB/s", *kib);
        text += figure;
        text += "  " + clockText(*rate.msLeft(progress.bytesTotal)) + " left";
    }
    return text;
}

}  // namespace shell
