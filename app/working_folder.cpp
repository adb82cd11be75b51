#include "app/working_folder.h"

#include <system_error>

namespace shell {

namespace fs = std::filesystem;

fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

bool isFolder(const std::string& utf8) {
    std::error_code error;
    return !utf8.empty() && fs::is_directory(pathOf(utf8), error);
}

std::optional<std::string> enterFolder(const std::string& utf8) {
    std::error_code error;
    fs::current_path(pathOf(utf8), error);
    if (!error) return std::nullopt;
    return "cannot work in '" + utf8 + "': " + error.message();
}

bool hasOperatorFiles(Generation generation) {
    std::error_code error;
    if (generation == Generation::Legacy) return fs::is_regular_file("install.inc", error);
    for (const auto& entry : fs::directory_iterator("inc", error)) {
        std::u8string extension = entry.path().extension().u8string();
        for (char8_t& c : extension)
            if (c >= u8'A' && c <= u8'Z') c = static_cast<char8_t>(c - u8'A' + u8'a');
        if (extension == u8".inc") return true;
    }
    return false;
}

}  // namespace shell
