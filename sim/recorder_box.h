// A box that only listens: it keeps every byte the PC sends, with its time, and answers nothing.
#pragma once

#include <memory>
#include <vector>

#include "sim/box.h"
#include "sim/box_options.h"

namespace sim {

class RecorderBox : public Box {
public:
    void receive(std::uint8_t b, std::int64_t nowMs) override;

    const std::vector<TimedByte>& received() const { return received_; }

private:
    std::vector<TimedByte> received_;
};

std::unique_ptr<Box> makeRecorderBox(const BoxOptions& options);

}  // namespace sim
