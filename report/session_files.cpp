#include "report/session_files.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

#include "record/record_files.h"
#include "record/session_record.h"

namespace report {

namespace fs = std::filesystem;

namespace {

// How many of the newest earlier sessions are looked into for an attempt.
constexpr int kCandidates = 5;
// A session file is read up to this much to find the deciding line.
constexpr std::streamsize kReadAtMost = 8 << 20;

}  // namespace

const std::vector<SessionFiles::Session>& SessionFiles::sessionsIn(const fs::path& folder) {
    // A folder already seen is answered from folders_ without touching the disk.
    const auto known = folders_.find(folder);
    if (known != folders_.end()) return known->second;
    // The entry is made before listing, so a folder that cannot be read is cached empty and not
    // tried again. A listing error ends the loop with whatever was read so far.
    std::vector<Session>& sessions = folders_[folder];
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = shell::pathText(it->path().filename());
        if (!shell::isSessionFileName(name)) continue;
        // "2026-12-15_10-45-12.345_downloader-legacy-2.log"
        Session session;
        // The 23 timestamp characters of the name: index 10, the '_' between date and time,
        // becomes a space, and 13 and 16 become colons. The result has the form of Session::start.
        session.start = name.substr(0, 23);
        session.start[10] = ' ';
        session.start[13] = session.start[16] = ':';
        // The text between the '_' at index 24 and ".log". A trailing "-digits" is dropped, so
        // "downloader-legacy-2" becomes "downloader-legacy", while "downloader-legacy" stays as it
        // is.
        std::string program = name.substr(24, name.size() - 24 - 4);
        if (const std::size_t dash = program.rfind('-');
            dash != std::string::npos && program.find_first_not_of("0123456789", dash + 1) == std::string::npos)
            program.erase(dash);
        session.program = std::move(program);
        session.path = it->path();
        sessions.push_back(std::move(session));
    }
    // The newest first.
    std::sort(sessions.begin(), sessions.end(),
              [](const Session& a, const Session& b) { return a.path.filename() > b.path.filename(); });
    return sessions;
}

std::optional<fs::path> SessionFiles::of(const Failure& failure) {
    const Attempt& attempt = failure.attempt;
    int looked = 0;
    for (const Session& session : sessionsIn(failure.folder)) {
        // Sessions of other programs, and those whose start text sorts after the attempt's, are
        // skipped without counting as candidates.
        if (session.program != attempt.program || session.start > attempt.start) continue;
        if (++looked > kCandidates) break;
        std::ifstream in(session.path, std::ios::binary);
        // At most 8 MiB (8 << 20 bytes) is read. The buffer is then cut to the bytes actually
        // read.
        std::string text(static_cast<std::size_t>(kReadAtMost), '\0');
        in.read(text.data(), kReadAtMost);
        text.resize(static_cast<std::size_t>(in.gcount()));
        // "# downloader 3.3, port COM1, started ..." and, on a line of its own, the deciding line.
        const std::size_t headerEnd = text.find('\n');
        // The header is the first line. With no line end, find gives npos and the whole text is
        // searched.
        if (text.substr(0, headerEnd).find(", port " + attempt.port + ", started ") == std::string::npos) continue;
        // The deciding line must follow a tab and end a line, with either line end. An attempt
        // with no deciding line matches on program, start and port alone.
        if (!attempt.decidingLine.empty() && text.find('\t' + attempt.decidingLine + '\n') == std::string::npos &&
            text.find('\t' + attempt.decidingLine + "\r\n") == std::string::npos)
            continue;
        return session.path;
    }
    return std::nullopt;
}

std::string fileUrl(const fs::path& path) {
    std::error_code error;
    fs::path whole = fs::absolute(path, error);
    if (error) whole = path;
    const std::u8string generic = whole.generic_u8string();
    std::string url = "file://";
    if (!generic.starts_with(u8"/")) url += '/';
    static const char* hex = "0123456789ABCDEF";
    for (const char8_t c8 : generic) {
        const auto c = static_cast<unsigned char>(c8);
        // Letters, digits and -._~/: stay as they are. Every other byte becomes %XX in upper-case
        // hex, so a space becomes %20.
        if (std::isalnum(c) || std::string_view("-._~/:").find(static_cast<char>(c)) != std::string_view::npos) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

}  // namespace report
