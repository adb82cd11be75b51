// The box models stb-sim can run, by name. A new model is one more entry in the table in
// box_factory.cpp: its name, a line of help, and a function that builds it from its settings.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "sim/box.h"
#include "sim/box_options.h"

namespace sim {

struct BoxModel {
    std::string_view name;
    std::string_view help;  // one line, with the settings it reads
    std::unique_ptr<Box> (*make)(const BoxOptions& options);
};

std::span<const BoxModel> boxModels();

// Builds the named model. Throws std::invalid_argument for an unknown name, a malformed setting or
// a setting the model does not know.
std::unique_ptr<Box> makeBox(std::string_view name, const BoxOptions& options);

}  // namespace sim
