/*
 * Picks the port: the one given, else DOWNLOADER_COM1 when set and not empty, else com1.
 */
#include "link/line_settings.h"

#include <cstdlib>

namespace shell {

std::string resolvePort(std::string_view given, std::string_view com1) {
    if (!given.empty()) return std::string(given);
    const char* named = std::getenv("DOWNLOADER_COM1");
    return named != nullptr && *named != '\0' ? std::string(named) : std::string(com1);
}

}  // namespace shell
