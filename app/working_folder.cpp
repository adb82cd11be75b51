#include "app/working_folder.h"

#include <algorithm>
#include <system_error>

namespace shell {

namespace fs = std::filesystem;

fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::optional<std::string> folderProblem(const std::string& utf8) {
    const std::string quoted = "'" + utf8 + "'";
    if (utf8.empty()) return "no such folder: " + quoted;
    std::error_code error;
    const fs::path path = pathOf(utf8);
    const fs::file_status status = fs::status(path, error);
    // No file system in use takes a name of more than 255 characters; each system says so in
    // words of its own, or only that there is no such folder.
    const auto longName = [&path] {
        for (const fs::path& part : path)
            if (part.native().size() > 255) return true;
        return false;
    };
    if (error == std::errc::filename_too_long || longName()) {
        // Such a name fills the screen: its start and its length are enough to know it again.
        constexpr std::size_t kShown = 60;
        std::size_t cut = std::min(utf8.size(), kShown);
        while (cut > 0 && cut < utf8.size() && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
        return "too long a name for a folder (" + std::to_string(utf8.size()) + " bytes): '" + utf8.substr(0, cut) +
               "...'";
    }
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        return "cannot use the folder " + quoted + ": " + error.message();
    switch (status.type()) {
    case fs::file_type::directory: return std::nullopt;
    case fs::file_type::not_found: return "no such folder: " + quoted;
    case fs::file_type::regular: return quoted + " is a file, not a folder";
    default: return quoted + " is not a folder";
    }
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
