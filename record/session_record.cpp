#include "record/session_record.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <vector>

#include "record/sha256.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// "2026-12-15 10:45:12.345", UTC.
std::string utcText(std::chrono::system_clock::time_point t, char dateTimeSeparator, char timeSeparator) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(t);
    const sys_days day = floor<days>(ms);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> time{ms - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u%c%02d%c%02d%c%02d.%03d", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), dateTimeSeparator, int(time.hours().count()), timeSeparator,
                  int(time.minutes().count()), timeSeparator, int(time.seconds().count()),
                  int(time.subseconds().count()));
    return text;
}

const char* outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Success: return "success";
    case Outcome::Refused: return "refused";
    case Outcome::Failed: return "failed";
    case Outcome::Stopped: return "stopped";
    }
    return "";
}

}  // namespace

std::optional<fs::path> recordFolder() {
    const std::string named = env("DOWNLOADER_RECORD_DIR");
    if (named == "off") return std::nullopt;
    if (!named.empty()) return fs::path(named);
#ifdef _WIN32
    const std::string local = env("LOCALAPPDATA");
    if (local.empty()) return std::nullopt;
    return fs::path(local) / "stb-downloader";
#else
    const std::string state = env("XDG_STATE_HOME");
    if (!state.empty() && fs::path(state).is_absolute()) return fs::path(state) / "stb-downloader";
    const std::string home = env("HOME");
    if (home.empty()) return std::nullopt;
    return fs::path(home) / ".local" / "state" / "stb-downloader";
#endif
}

std::string csvField(std::string_view text) {
    std::string field(text);
    // A spreadsheet takes a field that starts like this for a formula: keep it text.
    if (!field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos)
        field.insert(0, 1, '\'');
    const bool quote = field.find_first_of(",\"\r\n") != std::string::npos ||
                       (!field.empty() && (field.front() == ' ' || field.back() == ' '));
    if (!quote) return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

SessionRecord::SessionRecord(std::optional<fs::path> folder, Session session, std::function<std::int64_t()> nowMs)
    : folder_(std::move(folder)), session_(std::move(session)), nowMs_(std::move(nowMs)), startMs_(nowMs_()) {
    open();
}

SessionRecord::~SessionRecord() {
    // An attempt still under way when the program ends was cut short.
    if (attempt_.running) attemptEnded(Outcome::Stopped);
}

void SessionRecord::fail(const std::string& what) {
    if (failed_) return;
    failed_ = true;
    if (out_.is_open()) out_.close();
    std::cerr << "record: " << what << "; this session is not recorded." << std::endl;
}

void SessionRecord::open() {
    if (!folder_) return;
    std::error_code error;
    fs::create_directories(*folder_, error);
    if (error) return fail("cannot make the folder " + folder_->string() + ": " + error.message());
    const std::string stem = utcText(session_.started, '_', '-') + "_" + session_.program;
    sessionFile_ = *folder_ / (stem + ".log");
    // Two runs that start in the same millisecond get files of their own.
    for (int n = 2; fs::exists(sessionFile_, error) && n < 100; ++n)
        sessionFile_ = *folder_ / (stem + "-" + std::to_string(n) + ".log");
    out_.open(sessionFile_, std::ios::out | std::ios::binary);
    if (!out_) return fail("cannot write " + sessionFile_.string());
    out_ << "# " << session_.program << ' ' << session_.version << ", port " << session_.port << ", started "
         << utcText(session_.started, ' ', ':') << " UTC\n"
         << "# milliseconds since the start, what, text\n";
    out_.flush();
    if (!out_) return fail("cannot write " + sessionFile_.string());
    prune();
}

void SessionRecord::prune() {
    std::error_code error;
    std::vector<fs::path> sessions;
    for (fs::directory_iterator it(*folder_, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        if (path.extension() == ".log" && it->is_regular_file(error)) sessions.push_back(path);
    }
    if (sessions.size() <= static_cast<std::size_t>(kKeepSessions)) return;
    // Names start with the start time: the oldest sort first.
    std::sort(sessions.begin(), sessions.end());
    const std::size_t excess = sessions.size() - kKeepSessions;
    for (std::size_t i = 0; i < excess; ++i)
        if (sessions[i] != sessionFile_) fs::remove(sessions[i], error);
}

void SessionRecord::write(std::string_view kind, std::string_view text) {
    if (!writing()) return;
    out_ << sinceStart() << '\t' << kind << '\t' << text << '\n';
    out_.flush();
    if (!out_) fail("cannot write " + sessionFile_.string());
}

void SessionRecord::logLine(std::string_view line) {
    lastLine_ = line;
    write("log", line);
}

void SessionRecord::box(std::string_view kind, std::string_view text) { write(kind, text); }

void SessionRecord::attemptStarted() {
    if (attempt_.running) attemptEnded(Outcome::Stopped);
    attempt_ = Attempt{};
    attempt_.running = true;
    attempt_.startMs = sinceStart();
}

void SessionRecord::boxSaid(std::string_view what) {
    if (!attempt_.box.empty()) attempt_.box += "; ";
    // The box's own bytes (a model name) may hold anything: control characters are shown as '?'.
    for (char c : what) attempt_.box += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
}

void SessionRecord::attemptEnded(Outcome outcome, std::string_view decidingLine) {
    if (!attempt_.running) return;
    attempt_.running = false;
    if (!folder_ || failed_) return;
    const std::int64_t endMs = sinceStart();
    std::string imageBytes, imageSha;
    if (!image_.empty()) {
        if (const std::optional<FileDigest> digest = digestFile(image_)) {
            imageBytes = std::to_string(digest->size);
            imageSha = digest->sha256;
        }
    }
    std::string line = csvField(utcText(session_.started + std::chrono::milliseconds(attempt_.startMs), ' ', ':'));
    for (const std::string& field :
         {session_.program, session_.version, mode_, session_.port, attempt_.box, fs::path(image_).filename().string(),
          imageBytes, imageSha, std::to_string(attempt_.bytesSent), std::string(outcomeName(outcome)),
          std::string(decidingLine.empty() ? std::string_view(lastLine_) : decidingLine)}) {
        line += ',';
        line += csvField(field);
    }
    char duration[32];
    std::snprintf(duration, sizeof duration, ",%.3f\r\n", static_cast<double>(endMs - attempt_.startMs) / 1000.0);
    line += duration;

    const fs::path history = *folder_ / kHistoryFile;
    std::error_code error;
    const bool fresh = !fs::exists(history, error) || fs::file_size(history, error) == 0;
    // Appended in one write, so that programs running side by side do not mix their lines.
    std::ofstream out(history, std::ios::out | std::ios::app | std::ios::binary);
    if (fresh) line = std::string(kHistoryHeader) + "\r\n" + line;
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
    if (!out) fail("cannot write " + history.string());
}

}  // namespace shell
