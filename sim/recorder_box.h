// A box that only listens: it keeps every byte the PC sends, with its time, and answers nothing.
// With a record file it also writes each byte there as it comes, so a script can watch the line.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/box.h"
#include "sim/box_options.h"

namespace sim {

class RecorderBox : public Box {
public:
    // Throws std::runtime_error when the record file cannot be created.
    explicit RecorderBox(const std::string& recordPath = {});
    ~RecorderBox() override;
    RecorderBox(const RecorderBox&) = delete;
    RecorderBox& operator=(const RecorderBox&) = delete;

    void receive(std::uint8_t b, std::int64_t nowMs) override;

    const std::vector<TimedByte>& received() const { return received_; }

private:
    std::vector<TimedByte> received_;
    std::FILE* record_ = nullptr;
};

std::unique_ptr<Box> makeRecorderBox(const BoxOptions& options);

}  // namespace sim
