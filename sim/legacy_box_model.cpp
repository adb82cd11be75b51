// stb-sim's "legacy" box: its settings come from --set key=value.
#include <stdexcept>

#include "sim/box_options.h"
#include "sim/legacy_box.h"

namespace sim {

std::unique_ptr<Box> makeLegacyBox(const BoxOptions& options) {
    LegacyBoxSettings settings;
    for (std::string_view key : legacySettingKeys()) {
        if (!options.has(key)) continue;
        std::string error;
        if (!applyLegacySetting(settings, key, options.text(key), error)) throw std::invalid_argument(error);
    }
    return std::make_unique<LegacyBox>(std::move(settings));
}

}  // namespace sim
