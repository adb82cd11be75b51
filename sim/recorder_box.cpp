#include "sim/recorder_box.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sim {

RecorderBox::RecorderBox(const std::string& recordPath) {
    if (recordPath.empty()) return;
    record_ = std::fopen(recordPath.c_str(), "wb");
    if (record_ == nullptr)
        throw std::runtime_error("cannot create " + recordPath + ": " + std::strerror(errno));
}

RecorderBox::~RecorderBox() {
    if (record_ != nullptr) std::fclose(record_);
}

void RecorderBox::receive(std::uint8_t b, std::int64_t nowMs) {
    received_.push_back({nowMs, b});
    if (record_ != nullptr) {
        std::fputc(b, record_);
        std::fflush(record_);
    }
}

std::unique_ptr<Box> makeRecorderBox(const BoxOptions& options) {
    return std::make_unique<RecorderBox>(options.text("record"));
}

}  // namespace sim
