// A scratch working directory for the downloader's tests: the include files are read from
// "./inc", so each test runs inside its own folder and goes back where it was afterwards. The
// operator's files written into it; the benchmark and the fuzz targets use the same ones.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace current_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class WorkingDir {
public:
    explicit WorkingDir(const std::string& name)
        : previous_(fs::current_path()),
          dir_(fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "inc");
        fs::current_path(dir_);
    }
    ~WorkingDir() {
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

    const fs::path& path() const { return dir_; }

private:
    fs::path previous_;
    fs::path dir_;
};

inline void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// An image whose blocks all differ.
inline Bytes writeImage(const fs::path& path, std::size_t length) {
    Bytes data(length);
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 1024 + 3);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return data;
}

// The twelve lines of an include file; each field as it stands in the file.
struct IncludeLines {
    std::string oui = "001B2C";
    std::string model = "01.02";
    std::string hardware = "01.00";
    std::string bootloader = "01.00";
    std::string native = "02.00";
    std::string app1 = "01.00";
    std::string app2 = "01.00";
    std::string date = "05119";
    std::string line9 = "---";
    std::string image = "image.bin";
    std::string selector = "2";
    std::string address = "0x80010000";

    std::string text() const {
        std::string t;
        for (const std::string* line : {&oui, &model, &hardware, &bootloader, &native, &app1, &app2, &date, &line9,
                                        &image, &selector, &address})
            t += *line + "\r\n";
        return t;
    }
};

}  // namespace current_test
