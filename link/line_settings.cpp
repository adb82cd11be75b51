#include "link/line_settings.h"

#include <cstdlib>

namespace shell {

std::string portFromEnvironment(std::string_view com1) {
    const char* named = std::getenv("DOWNLOADER_COM1");
    return named != nullptr && *named != '\0' ? std::string(named) : std::string(com1);
}

}  // namespace shell
