/*
 * Keeps each received byte with its moment and answers nothing; the factory ignores the box
 * options it is given.
 */
#include "sim/recorder_box.h"

namespace sim {

void RecorderBox::receive(std::uint8_t b, std::int64_t nowMs) { received_.push_back({nowMs, b}); }

std::unique_ptr<Box> makeRecorderBox(const BoxOptions&) { return std::make_unique<RecorderBox>(); }

}  // namespace sim
