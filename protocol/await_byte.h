// Reads that are repeated until a byte comes, with a bound so that none lasts for ever.
#pragma once

#include <cstdint>

#include "protocol/serial_link.h"

namespace shell {

// Long enough for a flash erase; after this long without any byte the box counts as silent.
inline constexpr std::int64_t kNoAnswerLimitMs = 30'000;

// Calls readByte until it delivers a byte. False when no byte came for limitMs, or the port is
// closed or lost; b then keeps its previous value.
bool awaitByte(SerialLink& link, std::uint8_t& b, std::int64_t limitMs = kNoAnswerLimitMs);

// Drops bytes until `wanted` comes. False when it has not come within limitMs in all (however
// many other bytes came meanwhile), or the port is closed or lost.
bool awaitValue(SerialLink& link, std::uint8_t wanted, std::int64_t limitMs = kNoAnswerLimitMs);

}  // namespace shell
