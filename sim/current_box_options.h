// The current box as stb-sim builds it from its --set key=value settings.
#pragma once

#include <memory>
#include <string_view>

#include "sim/box.h"
#include "sim/box_options.h"

namespace sim {

// One line for stb-sim's list of box models.
inline constexpr std::string_view kCurrentBoxHelp =
    "a current-generation box: oui=1B2C model|hardware|bootloader|native|app1|app2=M.m address=0x80010000 "
    "software-number=N answer-byte0=N power-on-ms=T address-bytes=N reject-block=K:N[,K:N] sync-fault=K[:C] "
    "silent-from=STEP hang-up-from=STEP report=NAME:TEXT fillers=NAME:N bad-mark=K write-ack=C "
    "stray-ram=TEXT stray-table=TEXT version-bytes=N reply-ms ram-check-ms erase-ms mark-ms quiet-ms idle-reset-ms "
    "(STEP: poll-answer software-number target-info address-block address-echo block-replies download-report "
    "checksum-figures ram-report flash-marks flash-report prompt table-start write-ack table-report; "
    "NAME: download ram flash prompt table)";

// Throws std::invalid_argument for a malformed setting.
std::unique_ptr<Box> makeCurrentBox(const BoxOptions& options);

}  // namespace sim
