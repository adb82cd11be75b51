// The legacy box as stb-sim builds it from its --set key=value settings.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "sim/box.h"
#include "sim/box_options.h"
#include "sim/legacy_box.h"

namespace sim {

// Sets one setting from text, as stb-sim's --set key=value gives it. False (with a reason) for an
// unknown key or a value that does not fit. Texts take \r, \n and \xHH.
//   oui=001A2B unused=0000 model=VLT-2000 hardware=1.5 software=1.4 poll-answer=TEXT
//   power-on-ms reply-delay-ms check-delay-ms mark-delay-ms restart-after-ms
//   before-download-report download-report before-ram-report ram-report before-marks
//   before-flash-report flash-report
//   bad-poll-answers=N bad-poll-answer=TEXT silent-from=STEP[:N] reject-block=K reject-times=N
//   wrong-sync-at=N bad-marks=I,J
// STEP: poll-answer machine-info block-replies sync download-report ram-report flash-marks flash-report
bool applyLegacySetting(LegacyBoxSettings& settings, std::string_view key, std::string_view value,
                        std::string& error);
std::span<const std::string_view> legacySettingKeys();

inline constexpr std::string_view kLegacyBoxHelp =
    "a box of the older generation: oui=001A2B unused=HHHH model=TEXT hardware|software=M.m "
    "poll-answer=TEXT power-on-ms reply-delay-ms check-delay-ms mark-delay-ms restart-after-ms "
    "bad-poll-answers=N bad-poll-answer=TEXT silent-from=STEP[:N] reject-block=K reject-times=N "
    "wrong-sync-at=N bad-marks=I,J before-download-report|download-report|before-ram-report|ram-report|"
    "before-marks|before-flash-report|flash-report=TEXT (STEP: poll-answer machine-info block-replies sync "
    "download-report ram-report flash-marks flash-report; TEXT takes \\r \\n \\xHH)";
// stb-sim's "legacy" model: a LegacyBox with the settings given. Throws std::invalid_argument for
// a value that does not fit.
std::unique_ptr<Box> makeLegacyBox(const BoxOptions& options);

}  // namespace sim
