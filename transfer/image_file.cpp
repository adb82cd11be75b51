/*
 * Reads an image file that no writer may hold, through a 64 KiB read-ahead buffer that read hands
 * out in pieces of any size, and tells the notes of every piece handed out. Once a system read
 * fails, the file reads as ended from there on. openImage turns the constructor's FileError into
 * log lines and an error box and returns null. A process-wide count, raised by a successful open
 * and lowered by close, lets tests check that every way out closes the file.
 */
#include "transfer/image_file.h"

#include <algorithm>
#include <cstring>

#include "runtime/file_open.h"
#include "runtime/file_reading.h"
#include "runtime/run_error.h"

namespace transfer {
namespace {

// Raised only after the open succeeded, so a constructor that throws leaves the count as it was.
int openFiles = 0;

}  // namespace

ImageFile::ImageFile(const std::string& path, shell::UpgradeNotes& notes)
    : file_(path, shell::ReadOnlyFile::Hold::NoWriters), notes_(notes) {
    // A folder, a device or a pipe is no image; and while the upload runs no other program may
    // change it.
    if (!file_.isOpen()) {
        const std::string name = shell::shownText(path);
        throw shell::FileError("Cannot open file " + name,
                               {"  - The image file " + name + ": " + shell::faultReason(file_.fault(), file_.systemError()) + "."});
    }
    // This increment is matched by the single decrement in close.
    ++openFiles;
}

std::unique_ptr<ImageFile> openImage(shell::Window& window, const std::string& path, shell::UpgradeNotes& notes) {
    try {
        return std::make_unique<ImageFile>(path, notes);
    } catch (const shell::FileError& e) {
        for (const std::string& line : e.logLines()) window.appendLog(line);
        window.showError(shell::errorBoxText(e.what()));
        return nullptr;
    }
}

ImageFile::~ImageFile() { close(); }

void ImageFile::close() {
    // A second close, or the destructor running after close, returns here, so the count is lowered
    // once per open file.
    if (!file_.isOpen()) return;
    file_.close();
    ahead_.clear();
    next_ = 0;
    --openFiles;
}

// For example, with n = 1024 and 100 bytes left in ahead_: the loop takes those 100 bytes,
// refills, then takes 924 bytes from the new buffer. It returns short only when refill reports the
// end or a failure.
std::size_t ImageFile::read(std::uint8_t* buffer, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        if (next_ == ahead_.size() && !refill()) break;
        const std::size_t take = std::min(n - got, ahead_.size() - next_);
        std::memcpy(buffer + got, ahead_.data() + next_, take);
        next_ += take;
        got += take;
    }
    // The notes hear exactly the bytes the caller receives, in order.
    if (got > 0) notes_.imageRead({buffer, got});
    return got;
}

bool ImageFile::readToEnd() {
    std::uint8_t piece[1024];
    // The loop ends at the first empty read, which comes at the end of the file or after a
    // failure; failed_ tells the two apart.
    while (read(piece, sizeof piece) > 0) {
    }
    return !failed_;
}

bool ImageFile::refill() {
    // ahead_ is cleared first, so after a false return next_ equals ahead_.size(), and read sees
    // nothing to hand out.
    ahead_.clear();
    next_ = 0;
    if (!file_.isOpen() || failed_) return false;
    ahead_.resize(kReadAhead);
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so the loop continues until the buffer is
    // full, the file ends (r == 0) or a read fails.
    while (got < ahead_.size()) {
        const std::ptrdiff_t r = file_.read(ahead_.data() + got, ahead_.size() - got);
        if (r < 0) {
            // A failed read ends the file: what follows it is never handed out, so no later read
            // can resume past a gap.
            failed_ = true;
            ahead_.clear();
            return false;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    // The buffer is trimmed to the bytes actually read, so its unused tail is never handed out.
    ahead_.resize(got);
    return got > 0;
}

int ImageFile::openCount() { return openFiles; }

}  // namespace transfer
