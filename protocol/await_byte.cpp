/*
 * Repeats the link's timed reads until a byte, or a wanted byte, arrives, bounded on the link's
 * own clock.
 */
#include "protocol/await_byte.h"

namespace shell {

bool awaitByte(SerialLink& link, std::uint8_t& b, std::int64_t limitMs) {
    const std::int64_t start = link.nowMs();
    for (;;) {
        if (link.readByte(b)) return true;
        if (!link.isOpen() || link.lost()) return false;
        if (link.nowMs() - start >= limitMs) return false;
    }
}

bool awaitValue(SerialLink& link, std::uint8_t wanted, std::int64_t limitMs) {
    const std::int64_t start = link.nowMs();
    std::uint8_t b = 0;
    while (b != wanted) {
        // Each wait gets only what remains of the whole bound: with a 30000 ms limit and 12000 ms
        // spent, 18000 ms.
        const std::int64_t left = limitMs - (link.nowMs() - start);
        if (left <= 0 || !awaitByte(link, b, left)) return false;
    }
    return true;
}

}  // namespace shell
