// The POSIX file pieces the plain code uses, as a Windows build gives them: files read byte for
// byte as stored, and the image held by one upload kept from another while others may still read it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
    EXPECT_EQ(shell::fileLength(path), static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(shell::readWholeFile(path), bytes);
}

TEST_F(ImageOnDisk, HeldByOneUploadItCannotBeOpenedForAnotherButStaysReadable) {
    {
        transfer::ImageFile first(path);
        EXPECT_THROW(transfer::ImageFile second(path), shell::RunError);
        std::ifstream reader(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), bytes);
    }
    EXPECT_NO_THROW(transfer::ImageFile again(path));
}

}  // namespace
