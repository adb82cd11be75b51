// The operator's files as the Windows build opens them (runtime/file_open.h): read byte for byte as
// stored, and the image held by one upload without sharing: no other upload, copy or editor may
// open it meanwhile.
#include <gtest/gtest.h>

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
    image.close();  // held without sharing until then
    EXPECT_EQ(shell::probeFile(path).length, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(shell::readDescriptionFile(path), bytes);
}

TEST_F(ImageOnDisk, HeldByOneUploadItCannotBeOpenedByAnyoneElse) {
    {
        transfer::ImageFile first(path);
        EXPECT_THROW(transfer::ImageFile second(path), shell::RunError);
        // Opened without sharing: a writer cannot change it, and not even a reader gets it.
        EXPECT_FALSE(std::ofstream(path, std::ios::binary | std::ios::app).is_open());
        EXPECT_FALSE(std::ifstream(path, std::ios::binary).is_open());
        EXPECT_EQ(shell::probeFile(path).fault, shell::FileFault::InUse);
    }
    EXPECT_NO_THROW(transfer::ImageFile again(path));
    std::ifstream reader(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), bytes);
}

}  // namespace
