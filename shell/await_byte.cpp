/*
 * Polls the link until a byte arrives, the link closes or is lost, or kNoAnswerLimitMs passes on
 * the link's own clock.
 */
#include "shell/await_byte.h"

namespace shell {

bool awaitByte(SerialLink& link, std::uint8_t& b) {
    const std::int64_t start = link.nowMs();
    for (;;) {
        if (link.readByte(b)) return true;
        if (!link.isOpen() || link.lost()) return false;
        if (link.nowMs() - start >= kNoAnswerLimitMs) return false;
    }
}

}  // namespace shell
