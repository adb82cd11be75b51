// Files that are not what they should be: include files and install.inc full of NUL bytes, endless
// lines, garbage, without line ends or with line feeds alone; folders, pipes, devices and
// unreadable files in their place; an image that is empty, or shrinks or vanishes after it was
// sized. Each gives its error, never a crash nor a wait, and no block is ever made up of data that
// was not read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>

#include "current/downloader.h"
#include "current/include_file.h"
#include "current/modes.h"
#include "current_test_files.h"
#include "on_desk.h"
#include "watched_box.h"
#include "keywords.h"
#include "legacy/install_info.h"
#include "legacy/legacy_downloader.h"
#include "runtime/file_reading.h"
#include "runtime/run_error.h"
#include "sim/current_box.h"
#include "sim/legacy_box.h"
#include "sim/virtual_desk.h"
#include "sim/virtual_link.h"
#include "transfer/block_transfer.h"
#include "transfer/image_file.h"

namespace {

using namespace current_test;
namespace fs = std::filesystem;

const std::string kGoodInclude = IncludeLines{}.text();
const std::string kGoodInstall = "001A2B\r\nVLT-2000\r\n01.05\r\n01.05\r\n";

// The error text a call throws, or "" when it throws nothing.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const shell::RunError& e) {
        return e.what();
    }
    return "";
}

// The run time's conversion error for a text.
std::string invalid(const std::string& text) { return "'" + text + "' is not a valid integer value"; }

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Runs f as an unprivileged user (root may open any file) and returns what it returned, or
// nullopt when that is not possible here.
std::optional<std::string> asUnprivileged(const std::function<std::string()>& f) {
    if (::geteuid() != 0) return f();
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const std::string text = f();
        const ssize_t written = ::write(fds[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

TEST(BadDescriptionFiles, IncludeFilesGiveTheirConversionErrorOrRead) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // "" when the file reads
    };
    const std::string endless(1 << 20, '7');
    const Case cases[] = {
        {"line feeds alone", replaced(kGoodInclude, "\r\n", "\n"), invalid("0x")},
        {"no line ends at all", replaced(kGoodInclude, "\r\n", ""), invalid("0x")},
        {"a NUL byte in a version", replaced(kGoodInclude, "01.02", std::string("0\0.02", 5)),
         invalid("0x0?")},  // a NUL would cut the message short
        {"NUL bytes only", std::string(100, '\0'), invalid("0x")},
        {"a line of a megabyte, then nothing", endless, invalid("0x")},
        {"an endless image name", replaced(kGoodInclude, "image.bin", endless), ""},
        {"binary garbage", std::string("\xFF\xFE\x01\x80\r\x9B\x1B[0m\r\n\x7F", 13), invalid("0x\x9B\x1B")},
        {"empty", "", invalid("0x")},
        {"Ctrl-Z before the address", replaced(kGoodInclude, "0x8001", "\x1A"), invalid("")},
    };
    WorkingDir dir("stb-bad-include");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("inc/native.inc", c.text);
        current::ImageDescription d;
        EXPECT_EQ(errorOf([&] { current::readIncludeFile("inc/native.inc", d); }), c.error);
    }
}

TEST(BadDescriptionFiles, InstallIncGivesItsConversionErrorOrReads) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"line feeds alone", replaced(kGoodInstall, "\r\n", "\n"), invalid("")},
        {"no line ends", replaced(kGoodInstall, "\r\n", ""), invalid("")},
        {"a NUL byte in a version", replaced(kGoodInstall, "01.05\r\n01", std::string("0\0.05\r\n01", 9)),
         invalid("0?")},
        {"NUL bytes in the model name", replaced(kGoodInstall, "VLT-2000", std::string("VLT\0\0\0\0\0", 8)), ""},
        {"an endless model name", replaced(kGoodInstall, "VLT-2000", std::string(1 << 20, 'M')), ""},
        {"binary garbage", std::string("\xFF\xFE\r\x80\x81\r\x9B\x1B\r", 9), invalid("\x9B\x1B")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shell::TextFile file = shell::TextFile::fromText(c.text);
        legacy::InstallInfo info;
        EXPECT_EQ(errorOf([&] { legacy::readInstallInfo(file, info); }), c.error);
    }
}

TEST(BadDescriptionFiles, AFolderOrAnUnreadableFileInItsPlace) {
    WorkingDir dir("stb-bad-place");
    fs::create_directories("inc/native.inc");
    current::ImageDescription d;
    EXPECT_EQ(errorOf([&] { current::readIncludeFile("inc/native.inc", d); }), "File access denied");
    fs::create_directories("install.inc");
    EXPECT_EQ(errorOf([&] { shell::TextFile file("install.inc"); }), "File access denied");

    writeFile("secret.inc", kGoodInclude);
    ::chmod("secret.inc", 0);
    ::chmod(dir.path().c_str(), 0755);
    const std::string path = (dir.path() / "secret.inc").string();
    const auto shown = asUnprivileged([&] {
        current::ImageDescription unread;
        return errorOf([&] { current::readIncludeFile(path, unread); });
    });
    if (!shown) GTEST_SKIP() << "no unprivileged user to try an unreadable file with";
    EXPECT_EQ(*shown, "File access denied");
}

// ---- every kind of file in the place of a description file or an image ------------------------

enum class Kind { Regular, ByteOrderMark, Empty, Folder, Fifo, CharDevice, LinkToDevice, LinkLoop };

const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::Regular: return "a regular file";
    case Kind::ByteOrderMark: return "a regular file that starts with UTF-8's byte-order mark";
    case Kind::Empty: return "an empty file";
    case Kind::Folder: return "a folder";
    case Kind::Fifo: return "a FIFO nobody writes to";
    case Kind::CharDevice: return "a character device";
    case Kind::LinkToDevice: return "a symbolic link to /dev/zero";
    case Kind::LinkLoop: return "a symbolic link to itself";
    }
    return "";
}

// Puts a file of that kind at path (a regular one holds text); false when this system does not
// let the test make it.
bool place(Kind kind, const fs::path& path, const std::string& text) {
    fs::remove_all(path);
    switch (kind) {
    case Kind::Regular: writeFile(path, text); return true;
    case Kind::ByteOrderMark: writeFile(path, "\xEF\xBB\xBF" + text); return true;
    case Kind::Empty: writeFile(path, ""); return true;
    case Kind::Folder: return fs::create_directories(path);
    case Kind::Fifo: return ::mkfifo(path.c_str(), 0644) == 0;
    case Kind::CharDevice: return ::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;  // as /dev/null
    case Kind::LinkToDevice: fs::create_symlink("/dev/zero", path); return true;
    case Kind::LinkLoop: fs::create_symlink(path.filename(), path); return true;
    }
    return false;
}

// A program that waits in open() on a FIFO never comes back: the alarm ends the test then.
class HangGuard {
public:
    HangGuard() { ::alarm(120); }
    ~HangGuard() { ::alarm(0); }
};

const char* const kNotAFile = "it is not a file (a folder, a device or a pipe).";
// The system's own words for ELOOP.
const char* const kLinkLoop = "Too many levels of symbolic links.";

struct KindCase {
    Kind kind;
    std::vector<sim::Dialog> dialogs;  // none for a regular file: the upgrade then goes through
    std::string line;                  // the log line that says which file and why
    std::string earlier = {};          // a log line that comes before it
};

TEST(FileKinds, CurrentGenerationDescriptionFileAndImage) {
    const std::string ofInclude = "  - ./inc/native.inc";
    const std::string ofImage = "  - The image file image.bin";
    const std::vector<sim::Dialog> denied{{"error", "File access denied."}};
    const std::vector<sim::Dialog> cannotOpen{{"error", "Cannot open file image.bin."}};
    const struct {
        const char* role;
        fs::path path;
        std::vector<KindCase> cases;
    } roles[] = {
        {"as the include file", "inc/native.inc",
         {{Kind::Regular, {}, ""},
          {Kind::ByteOrderMark, {}, ""},
          {Kind::Empty, {{"error", "'0x' is not a valid integer value."}},
           ofInclude + ", line 2 (model code): missing, the file has 0 lines; expected two hexadecimal digits, a "
                       "separator and two more, e.g. 01.02."},
          {Kind::Folder, denied, ofInclude + ": " + kNotAFile},
          {Kind::Fifo, denied, ofInclude + ": " + kNotAFile},
          {Kind::CharDevice, denied, ofInclude + ": " + kNotAFile},
          {Kind::LinkToDevice, denied, ofInclude + ": " + kNotAFile},
          {Kind::LinkLoop, {{"error", "I/O error 40."}}, ofInclude + ": " + kLinkLoop}}},
        {"as the image", "image.bin",
         {{Kind::Regular, {}, ""},
          {Kind::Empty, {{"error", "Image file image.bin is empty: there is nothing to send."}},
           ofImage + " is empty (0 bytes): there is nothing to send."},
          {Kind::Folder, cannotOpen, ofImage + ": " + kNotAFile},
          {Kind::Fifo, cannotOpen, ofImage + ": " + kNotAFile},
          {Kind::CharDevice, cannotOpen, ofImage + ": " + kNotAFile},
          {Kind::LinkToDevice, cannotOpen, ofImage + ": " + kNotAFile},
          {Kind::LinkLoop, cannotOpen, ofImage + ": " + kLinkLoop}}},
    };
    HangGuard guard;
    WorkingDir dir("stb-file-kinds");
    for (const auto& role : roles) {
        for (const KindCase& c : role.cases) {
            SCOPED_TRACE(std::string(kindName(c.kind)) + " " + role.role);
            // Never write into the last case's FIFO or device.
            for (const char* path : {"inc/native.inc", "image.bin"}) fs::remove_all(path);
            writeFile("inc/native.inc", IncludeLines{}.text());
            const Bytes image = writeImage("image.bin", 3 * 1024 + 10);
            if (!place(c.kind, role.path, role.path == "image.bin" ? std::string(image.begin(), image.end())
                                                                   : IncludeLines{}.text())) {
                ADD_FAILURE() << "cannot make the file here";
                continue;
            }
            OnDesk<sim::CurrentBox, current::Downloader> run;
            auto& [box, link, desk, downloader] = run;
            desk.typeAt(500, config::kModeKeywords[1]);
            if (c.dialogs.empty()) {
                ASSERT_TRUE(desk.runUntilClosed(60'000));
                EXPECT_EQ(box.record().image.size(), 4u * 1024);
                EXPECT_TRUE(box.record().finished);
                continue;
            }
            desk.runFor(5'000);
            EXPECT_EQ(desk.dialogs, c.dialogs);
            ASSERT_FALSE(desk.log.empty());
            EXPECT_EQ(desk.log.back(), c.line);
            // Idle: the window stays, the poll byte goes on alone; the box never hears its tag.
            EXPECT_FALSE(desk.closed());
            EXPECT_EQ(link.sent(), Bytes(link.sent().size(), 0x1F));
            EXPECT_EQ(box.record().tagsAnswered, 0);
        }
    }
}

TEST(FileKinds, LegacyGenerationInstallIncAndRomBin) {
    const std::string rom(65'536 + 2 * 1024, 'r');
    const std::string romProblem = "Cannot open rom.bin (File access denied): there is no image to send.";
    const std::vector<sim::Dialog> romRefused{{"error", romProblem}, {"message", "Cannot open rom.bin !!"}};
    const std::string romNotAFile = std::string("  - rom.bin: ") + kNotAFile;
    const std::vector<sim::Dialog> denied{{"error", "File access denied."}};
    const struct {
        const char* role;
        fs::path path;
        std::vector<KindCase> cases;
    } roles[] = {
        {"as install.inc", "install.inc",
         {{Kind::Regular, {}, ""},
          {Kind::ByteOrderMark, {}, ""},
          {Kind::Empty, {{"error", "'' is not a valid integer value."}},
           "  - install.inc, line 3 (hardware version): missing, the file has 0 lines; expected two decimal digits, "
           "a separator and two more, e.g. 01.05."},
          {Kind::Folder, denied, std::string("  - install.inc: ") + kNotAFile},
          {Kind::Fifo, denied, std::string("  - install.inc: ") + kNotAFile},
          {Kind::CharDevice, denied, std::string("  - install.inc: ") + kNotAFile},
          {Kind::LinkToDevice, denied, std::string("  - install.inc: ") + kNotAFile},
          {Kind::LinkLoop, {{"error", "I/O error 40."}}, std::string("  - install.inc: ") + kLinkLoop}}},
        // rom.bin is told at start-up and refused when the box answers: that ends the run.
        {"as rom.bin", "rom.bin",
         {{Kind::Regular, {}, ""},
          {Kind::Empty,
           {{"error", "rom.bin is empty (0 bytes): there is no image to send."}, {"message", "rom.bin is empty !!"}},
           "  - rom.bin is empty !!"},
          {Kind::Folder, romRefused, "  - Cannot open rom.bin !!", romNotAFile},
          {Kind::Fifo, romRefused, "  - Cannot open rom.bin !!", romNotAFile},
          {Kind::CharDevice, romRefused, "  - Cannot open rom.bin !!", romNotAFile},
          {Kind::LinkToDevice, romRefused, "  - Cannot open rom.bin !!", romNotAFile},
          {Kind::LinkLoop,
           {{"error", "Cannot open rom.bin (I/O error 40): there is no image to send."},
            {"message", "Cannot open rom.bin !!"}},
           "  - Cannot open rom.bin !!",
           std::string("  - rom.bin: ") + kLinkLoop}}},
    };
    HangGuard guard;
    WorkingDir dir("stb-file-kinds-legacy");
    for (const auto& role : roles) {
        for (const KindCase& c : role.cases) {
            SCOPED_TRACE(std::string(kindName(c.kind)) + " " + role.role);
            // Never write into the last case's FIFO or device.
            for (const char* path : {"install.inc", "rom.bin"}) fs::remove_all(path);
            writeFile("install.inc", kGoodInstall);
            writeFile("rom.bin", rom);
            if (!place(c.kind, role.path, role.path == "rom.bin" ? rom : kGoodInstall)) {
                ADD_FAILURE() << "cannot make the file here";
                continue;
            }
            OnDesk<sim::LegacyBox, legacy::LegacyDownloader> run;
            auto& [box, link, desk, downloader] = run;
            const bool ends = desk.runUntilClosed(60'000);
            if (c.dialogs.empty()) {
                ASSERT_TRUE(ends);
                EXPECT_EQ(box.image.size(), 2u * 1024);
                continue;
            }
            EXPECT_EQ(desk.dialogs, c.dialogs);
            ASSERT_FALSE(desk.log.empty());
            EXPECT_EQ(desk.log.back(), c.line);
            if (!c.earlier.empty()) {
                EXPECT_NE(std::find(desk.log.begin(), desk.log.end(), c.earlier), desk.log.end());
            }
            // Nothing but the poll went to the box: no "ok", no size, no block.
            EXPECT_FALSE(box.gotOk);
            EXPECT_FALSE(box.sizeBytes.has_value());
            EXPECT_TRUE(box.image.empty());
            const std::string sent(link.sent().begin(), link.sent().end());
            const std::string poll = std::string(1, '\x1F') + "PC___";
            for (std::size_t at = 0; at < sent.size(); at += poll.size()) EXPECT_EQ(sent.substr(at, poll.size()), poll);
            // install.inc ends the start-up: no poll, the window idle; rom.bin: the refusal closes it.
            EXPECT_EQ(ends, role.path == "rom.bin");
            if (!ends) {
                EXPECT_TRUE(sent.empty());
            }
        }
    }
}

// A description file is a dozen short lines: one larger than the bound is refused, by its text,
// whole or growing.
TEST(BadDescriptionFiles, OneLargerThanTheBoundIsRefusedWithItsSize) {
    WorkingDir dir("stb-huge-include");
    writeFile("inc/native.inc", IncludeLines{}.text());
    fs::resize_file("inc/native.inc", shell::kLargestDescriptionFile + 1);
    current::ImageDescription d;
    const std::string text = "inc/native.inc is too large for a description file: more than 2 MiB";
    EXPECT_EQ(errorOf([&] { current::readIncludeFile("inc/native.inc", d); }), text);
    try {
        shell::TextFile file("inc/native.inc");
    } catch (const shell::FileError& e) {
        EXPECT_EQ(e.logLines(), std::vector<std::string>{"  - " + text + "."});
    }
    fs::resize_file("inc/native.inc", shell::kLargestDescriptionFile);
    EXPECT_EQ(errorOf([&] { current::readIncludeFile("inc/native.inc", d); }), "");
}

// What the log says of a description file that does not convert: the file, the line, what was
// expected there; and for a file written with LF line ends, that lines must end in CR LF.
TEST(BadDescriptionFiles, TheLogNamesTheFileTheLineAndWhatWasExpected) {
    const std::string pair = "expected two hexadecimal digits, a separator and two more, e.g. 01.02.";
    const std::string crlf = "  - inc/native.inc: its lines end in LF alone; each line must end in CR LF (as a Windows editor writes).";
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"line feeds alone", replaced(kGoodInclude, "\r\n", "\n"),
         {"  - inc/native.inc, line 2 (model code): missing, the file has 1 line; " + pair, crlf}},
        {"cut after the fourth line", kGoodInclude.substr(0, kGoodInclude.find("02.00")),
         {"  - inc/native.inc, line 5 (native software version): missing, the file has 4 lines; " + pair}},
        {"a bad hardware version", replaced(kGoodInclude, "\r\n01.00\r\n", "\r\n1.00\r\n"),
         {"  - inc/native.inc, line 3 (hardware version): " + pair}},
        {"binary garbage", std::string("\xFF\xFE\x01\x80\r\x9B\x1B[0m\r\n\x7F", 13),
         {"  - inc/native.inc, line 2 (model code): " + pair}},
        {"a bad selector", replaced(kGoodInclude, "image.bin\r\n", "image.bin\r\nx"),
         {"  - inc/native.inc, line 11 (version-table entry): expected one decimal digit."}},
        {"a letter in the address", replaced(kGoodInclude, "0x80010000", "0x8001000G"),
         {"  - inc/native.inc, line 12 (download address): expected 0x and eight hexadecimal digits, e.g. 0x80010000."}},
    };
    WorkingDir dir("stb-include-lines");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("inc/native.inc", c.text);
        current::ImageDescription d;
        std::vector<std::string> lines;
        try {
            current::readIncludeFile("inc/native.inc", d);
        } catch (const shell::FileError& e) {
            lines = e.logLines();
        }
        EXPECT_EQ(lines, c.lines);
    }
}

// The image as the upload finds it, against what was sized when the mode was chosen.
class ImageChanges : public ::testing::Test {
protected:
    WorkingDir dir{"stb-image-changes"};
};

TEST_F(ImageChanges, ShrunkOrGoneAfterItWasSizedIsNeverMadeUpWithZeros) {
    struct Case {
        const char* name;
        std::size_t changeAfterBlocks;  // how many blocks the box has had when the file changes
        std::function<void()> change;
        std::string line;               // the log line that ends it
        int blocksAccepted;
    };
    // The file is read ahead: what was read before the change goes out as it was, and a block the
    // file no longer has is never sent.
    const int readAhead = static_cast<int>(transfer::ImageFile::kReadAhead / 1024);
    const Case cases[] = {
        {"cut to 5.5 blocks before the upload", 0, [] { fs::resize_file("image.bin", 5 * 1024 + 512); },
         std::string(transfer::kImageReadFailLine), 5},
        {"cut to 100 blocks during the upload", 2, [] { fs::resize_file("image.bin", 100 * 1024); },
         std::string(transfer::kImageReadFailLine), 100},
        {"emptied during the upload", 4, [] { fs::resize_file("image.bin", 0); },
         std::string(transfer::kImageReadFailLine), readAhead},
        // The open file stays readable on this system when its name goes: the upload goes on.
        {"removed during the upload", 4, [] { fs::remove("image.bin"); }, "Please Turn Off and On the STB set !!!", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(std::string(current::modeInfo(2).includeFile), IncludeLines{}.text());
        const Bytes image = writeImage("image.bin", 200 * 1024 - 100);
        OnDesk<WatchedBox, current::Downloader> run;
        auto& [box, link, desk, downloader] = run;
        desk.type(config::kModeKeywords[1]);
        desk.runFor(900);  // sized, not yet polled with the tag
        ASSERT_TRUE(link.sent().empty());
        // The poll byte and the tag, the start command, then 1025 bytes a block.
        if (c.changeAfterBlocks == 0) c.change();
        else box.actAfter(6 + 8 + c.changeAfterBlocks * 1025, c.change);
        ASSERT_TRUE(desk.runUntilClosed(60'000));

        EXPECT_EQ(desk.log.back(), c.line);
        EXPECT_EQ(box.inner.record().blocksAccepted, c.blocksAccepted);
        const Bytes& got = box.inner.record().image;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(std::min(got.size(), image.size())),
                               image.begin()))
            << "the box got something that is not the image";
        EXPECT_EQ(transfer::ImageFile::openCount(), 0);
    }
}

TEST_F(ImageChanges, AFolderOrAnUnreadableImage) {
    writeFile(std::string(current::modeInfo(2).includeFile), IncludeLines{}.text());
    fs::create_directories("image.bin");
    OnDesk<sim::CurrentBox, current::Downloader> run;
    auto& [box, link, desk, downloader] = run;
    desk.type(config::kModeKeywords[1]);
    desk.runFor(5'000);
    EXPECT_EQ(desk.dialogs, (std::vector<sim::Dialog>{{"error", "Cannot open file image.bin."}}));
    EXPECT_EQ(box.record().tagsAnswered, 0) << "a mode without its image polls with the poll byte only";

    fs::remove("image.bin");
    writeImage("image.bin", 1000);
    ::chmod("image.bin", 0);
    ::chmod(dir.path().c_str(), 0755);
    const std::string path = (dir.path() / "image.bin").string();
    const auto shown = asUnprivileged([&] {
        try {
            transfer::ImageFile file(path);
        } catch (const shell::RunError& e) {
            return std::string(e.what());
        }
        return std::string("opened");
    });
    if (!shown) GTEST_SKIP() << "no unprivileged user to try an unreadable file with";
    EXPECT_EQ(*shown, "Cannot open file " + path);
}

// The image is opened before the box is told to start: one held by a writer, or gone since it was
// sized, is refused with nothing sent to the box but the poll, the log naming the file and why.
TEST_F(ImageChanges, OneThatCannotBeOpenedAtTheStartLeavesTheBoxUntouched) {
    int writer = -1;
    const struct Case {
        const char* name;
        std::function<void()> change;
        std::string line;
    } cases[] = {
        {"held by a writer",
         [&] {
             writer = ::open("image.bin", O_RDWR | O_CLOEXEC);
             ASSERT_EQ(::flock(writer, LOCK_EX), 0);
         },
         "  - The image file image.bin: another program holds it for writing."},
        {"gone", [] { fs::remove("image.bin"); }, "  - The image file image.bin: there is no such file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(std::string(current::modeInfo(2).includeFile), IncludeLines{}.text());
        writeImage("image.bin", 20 * 1024);
        OnDesk<sim::CurrentBox, current::Downloader> run;
        auto& [box, link, desk, downloader] = run;
        desk.type(config::kModeKeywords[1]);
        desk.runFor(900);  // sized, not yet polled with the tag
        c.change();
        desk.runFor(10'000);
        EXPECT_EQ(desk.dialogs, (std::vector<sim::Dialog>{{"error", "Cannot open file image.bin."}}));
        EXPECT_NE(std::find(desk.log.begin(), desk.log.end(), c.line), desk.log.end()) << c.line;
        EXPECT_TRUE(box.record().startCommand.empty()) << "the box was told to start";
        EXPECT_EQ(box.record().blocksAccepted, 0);
        EXPECT_EQ(transfer::ImageFile::openCount(), 0);
        if (writer >= 0) ::close(writer);
        writer = -1;
    }
}

// Uploads share the image with readers only: eight at once all open it, and a writer asking for
// its lock waits until the last of them has let it go.
TEST_F(ImageChanges, EightUploadsShareTheImageAndKeepWritersOut) {
    writeImage("image.bin", 3000);
    std::vector<std::unique_ptr<transfer::ImageFile>> uploads;
    for (int i = 0; i < 8; ++i) ASSERT_NO_THROW(uploads.push_back(std::make_unique<transfer::ImageFile>("image.bin")));
    std::uint8_t first[16] = {};
    EXPECT_EQ(uploads.back()->read(first, sizeof first), sizeof first);
    const int writer = ::open("image.bin", O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_NE(::flock(writer, LOCK_EX | LOCK_NB), 0) << "a writer got the image while uploads held it";
    EXPECT_EQ(errno, EWOULDBLOCK);
    uploads.pop_back();
    EXPECT_NE(::flock(writer, LOCK_EX | LOCK_NB), 0) << "a writer got the image while seven uploads held it";
    uploads.clear();
    EXPECT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);
    ::close(writer);
}

TEST_F(ImageChanges, ALegacyRomBinCutAfterStartUpSendsNoMadeUpBlock) {
    writeFile("install.inc", kGoodInstall);
    writeImage("rom.bin", 65'536 + 6 * 1024);
    OnDesk<sim::LegacyBox, legacy::LegacyDownloader> run;
    auto& [box, link, desk, downloader] = run;
    fs::resize_file("rom.bin", 65'536 + 2 * 1024 + 10);  // sized at start-up as 6 blocks
    ASSERT_TRUE(desk.runUntilClosed(60'000));
    EXPECT_EQ(desk.log.back(), transfer::kImageReadFailLine);
    EXPECT_EQ(desk.dialogs.back(), (sim::Dialog{"message", "Software Upgrade Fail !!!"}));
    EXPECT_EQ(box.blocksAccepted, 2);
    EXPECT_EQ(transfer::ImageFile::openCount(), 0);
}

}  // namespace
