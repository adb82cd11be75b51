// The operator's files as the Windows build opens them (runtime/file_open.h): read byte for byte as
// stored, and the image held by one upload without sharing: no other upload, copy or editor may
// open it meanwhile.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/file_open.h"
#include "runtime/file_reading.h"
#include "runtime/run_error.h"
#include "transfer/image_file.h"

namespace {

namespace fs = std::filesystem;

class ImageOnDisk : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir);
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Line ends, a NUL and the old end-of-file mark of text files: all are data.
    const std::string bytes{"a\r\nb\n\x1A" "c\0d\r", 10};
    const fs::path dir = fs::temp_directory_path() / "stb-win32-compat";
    const std::string path = (dir / "image.bin").string();
};

TEST_F(ImageOnDisk, IsReadAsStored) {
    transfer::ImageFile image(path);
    std::string got(32, '\0');
    got.resize(image.read(reinterpret_cast<std::uint8_t*>(got.data()), got.size()));
    EXPECT_EQ(got, bytes);
    image.close();  // shared with readers only until then
    EXPECT_EQ(shell::probeFile(path).length, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(shell::readDescriptionFile(path), bytes);
}

TEST_F(ImageOnDisk, HeldByUploadsOthersReadItButNobodyWritesIt) {
    {
        transfer::ImageFile first(path);
        // Shared with readers only: another upload and a reader get it, a writer does not.
        EXPECT_NO_THROW(transfer::ImageFile second(path));
        EXPECT_FALSE(std::ofstream(path, std::ios::binary | std::ios::app).is_open());
        EXPECT_TRUE(std::ifstream(path, std::ios::binary).is_open());
        EXPECT_EQ(shell::probeFile(path).length, static_cast<std::int64_t>(bytes.size()));
    }
    EXPECT_NO_THROW(transfer::ImageFile again(path));
    std::ifstream reader(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), bytes);
}

// What is no file on a disk is refused, as description file and as image, without waiting on it
// and without reading from it: a folder, a device, a named pipe that nobody writes to.
TEST_F(ImageOnDisk, WhatIsNoFileIsRefusedWithoutWaiting) {
    const HANDLE pipe = ::CreateNamedPipeW(L"\\\\.\\pipe\\stb-file-open-test", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                           1, 64, 64, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    const struct {
        const char* name;
        std::string path;
        std::string error;  // as a description file
    } cases[] = {
        {"a folder", dir.string(), "File access denied"},
        {"the null device", "NUL", "File access denied"},
        {"a serial port that is not there", "COM9", "File not found"},
        {"a named pipe", "\\\\.\\pipe\\stb-file-open-test", "File access denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            shell::readDescriptionFile(c.path);
            ADD_FAILURE() << "read as a description file";
        } catch (const shell::RunError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        try {
            transfer::ImageFile image(c.path);
            ADD_FAILURE() << "opened as an image";
        } catch (const shell::RunError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot open file " + c.path);
        }
        EXPECT_EQ(shell::probeFile(c.path).length, -1);
    }
    // A folder is no file, whatever its name.
    EXPECT_EQ(shell::probeFile(dir.string()).fault, shell::FileFault::NotAFile);
    ::CloseHandle(pipe);
}

}  // namespace
