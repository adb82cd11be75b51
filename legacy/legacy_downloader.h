// The handlers of the legacy downloader's main window, with the state they share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "legacy/install_info.h"
#include "legacy/machine_info.h"
#include "legacy/rom_image.h"
#include "protocol/form_handlers.h"
#include "protocol/serial_link.h"
#include "protocol/upgrade_notes.h"
#include "protocol/window.h"
#include "transfer/block_transfer.h"
#include "transfer/image_size.h"

namespace legacy {

// The bytes of one poll tick land in these, in the order the box sends them. A read that gets
// nothing leaves its variable as it was, so a missing byte repeats the one read before into the
// same variable (or reads as 0).
struct ReceiveVariables {
    std::uint8_t answer = 0;                   // the poll answer, then MachineInfo bytes 3-12
    std::array<std::uint8_t, 3> version{};     // OUI bytes 0-2, then hardware Major, Minor, software Major
    std::uint8_t softwareMinor = 0;
};

// The legacy box rejects a block only with "er." and its rejections go unlogged.
inline constexpr transfer::BlockPolicy kBlockPolicy{
    .replyRule = transfer::ReplyRule::OnlyErRejects, .logsEachRetry = false, .failLine = "DownLoad Fail !!"};

class LegacyDownloader : public shell::FormHandlers {
public:
    // notes: what the session's record is told of each attempt.
    LegacyDownloader(shell::Window& window, shell::SerialLink& link, shell::UpgradeNotes& notes = shell::noNotes())
        : window_(window), link_(link), notes_(notes) {}

    void FormCreate() override;
    void RxMemoKeyPress(char key) override;
    void Timer1Timer() override;
    // Start-up judged rom.bin by normal mode; the supervisor word may make it sendable (a file of
    // 64 KiB or less). install.inc that could not be read left no image judged: that stands.
    bool startupRefusalStands() const override;

    // State of the window, zero until start-up sets it.
    std::uint8_t SupervisorMode = 0;  // 1 once the supervisor word was typed; never back
    transfer::ImageSize ImageSize;    // what is sent in the current mode
    legacy::InstallInfo InstallInfo;  // from install.inc
    std::int32_t KeywordMatchCount = 0;
    std::string_view SupervisorKeyword;
    legacy::RomImage Image;           // rom.bin as start-up found it
    legacy::MachineInfo MachineInfo;  // from the box that answered

private:
    std::optional<shell::Outcome> checkMachine(ReceiveVariables& rx);
    // A box answered the poll: check it (normal mode), start and run the upload. Returns how the
    // attempt ended.
    shell::Outcome runAttempt(ReceiveVariables& rx);
    bool UploadFile(transfer::ImageFile& file);

    shell::Window& window_;
    shell::SerialLink& link_;
    shell::UpgradeNotes& notes_;
};

}  // namespace legacy
