/*
 * Keeps the table of box models and builds one by name. makeBox finds the entry, lets its make
 * function read the settings it knows, and then rejects any setting that no read touched; an
 * unknown name is rejected with the list of every model's name.
 */
#include "sim/box_factory.h"

#include <stdexcept>
#include <string>

#include "sim/current_box_options.h"
#include "sim/legacy_box_options.h"
#include "sim/recorder_box.h"

namespace sim {

namespace {

const BoxModel kModels[] = {
    {"recorder", "keeps what the PC sends and answers nothing", &makeRecorderBox},
    {"legacy", kLegacyBoxHelp, &makeLegacyBox},
    {"current", kCurrentBoxHelp, &makeCurrentBox},
};

}  // namespace

std::span<const BoxModel> boxModels() { return kModels; }

std::unique_ptr<Box> makeBox(std::string_view name, const BoxOptions& options) {
    for (const BoxModel& model : kModels) {
        if (model.name != name) continue;
        std::unique_ptr<Box> box = model.make(options);
        // Checked only after make has run, because only the reads done while building mark a key
        // as used; checked any earlier, every given key would count as unknown.
        const auto unknown = options.unused();
        if (!unknown.empty()) {
            std::string keys;
            for (const auto& key : unknown) keys += (keys.empty() ? "" : ", ") + key;
            throw std::invalid_argument("the " + std::string(name) + " box has no setting " + keys);
        }
        return box;
    }
    std::string known;
    // The names go in table order, for example "recorder, legacy, current".
    for (const BoxModel& model : kModels) known += (known.empty() ? "" : ", ") + std::string(model.name);
    throw std::invalid_argument("no box model '" + std::string(name) + "' (there are: " + known + ")");
}

}  // namespace sim
