#include "protocol/progress.h"

#include <cmath>

namespace shell {

int percentHalfEven(std::int64_t done, std::int64_t total) {
    if (total == 0) return 0;
    const double value = static_cast<double>(done) / static_cast<double>(total) * 100.0;
    // nearbyint rounds in the default mode, to nearest with halves to even.
    return static_cast<int>(std::nearbyint(value));
}

std::string byteCounts(std::int64_t sent, std::int64_t total) {
    return "( " + std::to_string(sent) + " / " + std::to_string(total) + " )";
}

}  // namespace shell
