// The handlers of the downloader's main window, with the state they share.
#pragma once

#include <cstdint>

#include "current/image_description.h"
#include "current/mode_words.h"
#include "current/target_info.h"
#include "protocol/form_handlers.h"
#include "protocol/serial_link.h"
#include "protocol/upgrade_notes.h"
#include "protocol/window.h"
#include "transfer/block_transfer.h"
#include "transfer/image_file.h"
#include "transfer/image_size.h"

namespace current {

// The box accepts a block only with "ok.", and each rejection is logged.
inline constexpr transfer::BlockPolicy kBlockPolicy{
    .replyRule = transfer::ReplyRule::OnlyOkAccepts, .logsEachRetry = true, .failLine = "  DownLoad Fail !!"};

class Downloader : public shell::FormHandlers {
public:
    // notes: what the session's record is told of each attempt.
    Downloader(shell::Window& window, shell::SerialLink& link, shell::UpgradeNotes& notes = shell::noNotes())
        : window_(window), link_(link), notes_(notes) {}

    void FormCreate() override;
    void RxMemoKeyPress(char key) override;
    void Timer1Timer() override;

    // The whole upload of the image opened before the start command: the image blocks, then the box's checks, its flash writing and its
    // version table. True after the success message (the window is then closing).
    bool UploadFile(transfer::ImageFile& file);

    // The state of the window, written by the handler named with each field.
    std::uint8_t DownloadMode = 0;  // RxMemoKeyPress; 0 while no mode is chosen
    ModeWordMatchers Matchers;      // RxMemoKeyPress
    current::ImageDescription ImageDescription;  // RxMemoKeyPress, from the include file
    transfer::ImageSize ImageSize;               // RxMemoKeyPress, from the image file
    // True once the include file was read and the image sized: only then does the poll hand the
    // box a start command.
    bool DescriptionLoaded = false;
    current::TargetInfo TargetInfo;                  // Timer1Timer, from the box
    current::TargetAddressBlock TargetAddressBlock;  // Timer1Timer, from the box

private:
    // The poll found the box of the chosen mode: identify it, check it, start and run the upload.
    // Returns how the attempt ended.
    shell::Outcome runDownload();

    shell::Window& window_;
    shell::SerialLink& link_;
    shell::UpgradeNotes& notes_;
};

}  // namespace current
