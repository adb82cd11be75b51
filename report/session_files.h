// The session file an attempt of the history was recorded in, when it is still beside the history:
// the newest session of the same program that started before the attempt, on the same port, and
// that holds the attempt's deciding line.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "report/history_report.h"

namespace report {

class SessionFiles {
public:
    std::optional<std::filesystem::path> of(const Failure& failure);

private:
    struct Session {
        std::string start;  // "2026-12-15 10:45:12.345"
        std::string program;
        std::filesystem::path path;
    };
    const std::vector<Session>& sessionsIn(const std::filesystem::path& folder);
    std::map<std::filesystem::path, std::vector<Session>> folders_;
};

// A file's address for a link: file:///C:/... or file:///home/..., what a URL cannot hold escaped.
std::string fileUrl(const std::filesystem::path& path);

}  // namespace report
