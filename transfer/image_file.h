// The image file, opened before the box is told to start, held to the end of the upload and
// closed on every way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/upgrade_notes.h"
#include "protocol/window.h"
#include "runtime/file_open.h"

namespace transfer {

class ImageFile {
public:
    // Opens the file for reading; other programs may read it (and send it) meanwhile, none may
    // write it. Throws shell::FileError "Cannot open file %s" (with the name), with a log line
    // that says why, when it cannot be opened, is held by a writer or is not a regular file.
    // `notes` hear every byte read, as it is handed out (imageRead).
    explicit ImageFile(const std::string& path, shell::UpgradeNotes& notes = shell::noNotes());
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Reads up to n bytes; returns the count read, 0 at the end or on a failed read. The file is
    // read ahead kReadAhead bytes at a time: one system call for 64 blocks.
    std::size_t read(std::uint8_t* buffer, std::size_t n);
    static constexpr std::size_t kReadAhead = 64 * 1024;
    // Reads on to the file's end (the notes hear it); false when a read failed on the way.
    bool readToEnd();
    void close();
    bool isOpen() const { return file_.isOpen(); }

    // How many image files are open in this process (tests check that every way out closes it).
    static int openCount();

private:
    // Fills the read-ahead from the file; false at its end or on a failed read.
    bool refill();

    shell::ReadOnlyFile file_;
    shell::UpgradeNotes& notes_;
    std::vector<std::uint8_t> ahead_;  // read from the file, not yet handed out
    std::size_t next_ = 0;             // the first byte of ahead_ not handed out
    bool failed_ = false;              // a read failed: the file reads as ended from there
};

// The image of an attempt, opened before anything that starts the upload goes to the box, so that
// one that cannot be opened costs the box nothing. Then: the log line that names the file and says
// why, the error box "Cannot open file %s", and nothing returned. `notes` hear the bytes read.
std::unique_ptr<ImageFile> openImage(shell::Window& window, const std::string& path,
                                     shell::UpgradeNotes& notes = shell::noNotes());

}  // namespace transfer
