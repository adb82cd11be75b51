/*
 * Reads the lines the session record appends to history.csv and history-pending.csv back into
 * Attempt values for the report. findHistoryFiles turns the given paths into a list of such files,
 * each folder's history.csv before its pending file. readHistoryFiles reads each file whole and
 * hands it to readHistoryText, which splits rows with readRow, keeps the column map of the last
 * header seen, and passes rows with a valid start, outcome and duration to `take`; refused rows go
 * to `unreadable` with file and line. Pending rows that the same folder's history.csv already
 * holds are skipped by hash.
 */
#include "report/history_reader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "record/record_files.h"
#include "record/session_record.h"
#include "record/utf8_text.h"

namespace report {

namespace fs = std::filesystem;

namespace {

constexpr const char* kHistory = shell::SessionRecord::kHistoryFile;
constexpr const char* kPending = shell::SessionRecord::kPendingFile;
constexpr std::string_view kStartColumn = "start (UTC)";

// Splits at every comma with no quoting, which suits kHistoryHeader, its only input here; for the
// last name comma is npos, so substr takes the rest.
std::vector<std::string> splitHeader(std::string_view header) {
    std::vector<std::string> names;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = header.find(',', from);
        names.emplace_back(header.substr(from, comma - from));
        if (comma == std::string_view::npos) return names;
        from = comma + 1;
    }
}

// The columns of today's header: they name the columns of a file without a header (the pending
// lines), and those a line carries beyond an older header.
const std::vector<std::string>& currentColumns() {
    static const std::vector<std::string> names = splitHeader(shell::SessionRecord::kHistoryHeader);
    return names;
}

// One row of CSV from `at`: its fields, and where the next row starts. A quoted field may hold
// line ends. Nothing when a quote is never closed.
struct Row {
    std::vector<std::string> fields;
    std::size_t next = 0;
    std::size_t lineEnds = 0;  // inside quotes, so that line numbers stay right
};

// A quote opens quoting only as a field's first character; outside quotes a comma ends a field and
// a line end the row, and a carriage return is dropped only before a line end or at the text's
// end. For a,"b,c" then CR LF then d, read from 0, the fields are a and b,c and next is 9, where d
// begins.
std::optional<Row> readRow(std::string_view text, std::size_t at) {
    Row row;
    std::string field;
    bool quoted = false, wasQuoted = false;
    std::size_t i = at;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (c == '\n') ++row.lineEnds;
                field += c;
            }
            continue;
        }
        // wasQuoted allows one opening per field: after "x" a further quote is an ordinary
        // character, and text after the closing quote joins the field, so "x"y gives xy.
        if (c == '"' && field.empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == ',') {
            row.fields.push_back(std::move(field));
            field.clear();
            wasQuoted = false;
        } else if (c == '\n') {
            break;
        } else if (c == '\r' && (i + 1 == text.size() || text[i + 1] == '\n')) {
            // the line end's first half
        } else {
            field += c;
        }
    }
    // Quoting can stay open only up to the text's end; the caller then skips one physical line.
    if (quoted) return std::nullopt;
    row.fields.push_back(std::move(field));
    row.next = i < text.size() ? i + 1 : i;
    return row;
}

// The record keeps a field that would start a formula as text with a leading "'": without it.
std::string unguarded(std::string field) {
    // Only csvField's guard is removed: the quote must precede one of the same characters, so a
    // field like 'abc keeps its quote.
    if (field.size() >= 2 && field[0] == '\'' && std::string_view("=+-@\t\r").find(field[1]) != std::string_view::npos)
        field.erase(0, 1);
    return field;
}

std::optional<Outcome> outcomeOf(std::string_view word) {
    if (word == "success") return Outcome::Success;
    if (word == "refused") return Outcome::Refused;
    if (word == "failed") return Outcome::Failed;
    if (word == "stopped") return Outcome::Stopped;
    return std::nullopt;
}

// The whole text must be used; an empty text, a trailing character or a negative number gives
// nothing, which the caller turns into -1.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// Fixed notation only, so 1e3 stops at the e and fails the whole-text check; !(value >= 0) also
// turns away a NaN.
std::optional<double> decimal(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc{} || end != text.data() + text.size() || !(value >= 0)) return std::nullopt;
    return value;
}

// Where each column is found in a file's lines.
struct Columns {
    std::vector<std::string> names;  // the file's header, then today's names for what lies beyond it
    // Each is its name's position in names, or -1 when absent; a -1 column reads as an empty
    // field.
    int start = -1, program = -1, port = -1, box = -1, image = -1, imageBytes = -1, imageSha = -1, bytesSent = -1,
        outcome = -1, deciding = -1, duration = -1, bench = -1, model = -1;
    std::size_t least = 0;  // fields every line has (up to the duration: the oldest lines have no more)

    // An older header gets today's names from its own length on: a thirteen-name header gains
    // bench through status as columns 13 to 23.
    explicit Columns(std::vector<std::string> header) : names(std::move(header)) {
        const std::vector<std::string>& today = currentColumns();
        for (std::size_t i = names.size(); i < today.size(); ++i) names.push_back(today[i]);
        const auto at = [&](std::string_view name) {
            const auto found = std::find(names.begin(), names.end(), name);
            return found == names.end() ? -1 : static_cast<int>(found - names.begin());
        };
        start = at(kStartColumn);
        program = at("program");
        port = at("port");
        box = at("box");
        image = at("image");
        imageBytes = at("image bytes");
        imageSha = at("image SHA-256");
        bytesSent = at("bytes sent");
        outcome = at("outcome");
        deciding = at("deciding line");
        duration = at("duration (s)");
        bench = at("bench");
        model = at("model");
        // With today's header start is 0, outcome 10 and duration 12, so least is 13.
        least = static_cast<std::size_t>(std::max({start, outcome, duration}) + 1);
    }
};

}  // namespace

// Accepts 19 characters shaped 0000-00-00 00:00:00, or 23 with a dot at index 19 and three digits
// after; beyond the shape only month 1 to 12 and day 1 to 31 are checked.
bool isStartText(std::string_view text) {
    constexpr std::string_view shape = "0000-00-00 00:00:00";
    if (text.size() != shape.size() && text.size() != shape.size() + 4) return false;
    if (text.size() > shape.size() && text[shape.size()] != '.') return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        const char want = i < shape.size() ? shape[i] : (i == shape.size() ? '.' : '0');
        if (want == '0' ? !digit : text[i] != want) return false;
    }
    const int month = (text[5] - '0') * 10 + (text[6] - '0');
    const int day = (text[8] - '0') * 10 + (text[9] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Returns what follows "model " in the first part between "; " separators that begins with it,
// trailing blanks trimmed: "OUI 27 44; model 1.2; hardware 1.0" gives 1.2; nothing when no part
// names one.
std::string modelFromBox(std::string_view box) {
    // "OUI 27 44; model 1.2; hardware 1.0; ..." (current) or "OUI 0 26 43; model VLT-2000; ..." (older).
    std::size_t from = 0;
    // <= lets an empty last part be looked at; end + 2 then passes the size and ends the loop.
    while (from <= box.size()) {
        std::size_t end = box.find("; ", from);
        if (end == std::string_view::npos) end = box.size();
        const std::string_view part = box.substr(from, end - from);
        if (part.starts_with("model ")) {
            std::string_view model = part.substr(6);
            while (!model.empty() && model.back() == ' ') model.remove_suffix(1);
            return std::string(model);
        }
        from = end + 2;
    }
    return {};
}

// A missing path is listed as missing; any other file is taken whatever its name; a folder gives
// its history files or, having neither, those of its direct subfolders only.
HistoryFiles findHistoryFiles(const std::vector<fs::path>& paths) {
    HistoryFiles found;
    const auto recordFolder = [&](const fs::path& folder) {
        bool any = false;
        // history.csv first: readHistoryFiles collects its lines to skip them in the pending file
        // that follows.
        for (const char* name : {kHistory, kPending}) {
            std::error_code error;
            if (fs::is_regular_file(folder / name, error)) {
                found.files.push_back(folder / name);
                any = true;
            }
        }
        return any;
    };
    for (const fs::path& path : paths) {
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (!fs::exists(status)) {
            found.missing.push_back("no such file or folder: " + shell::pathText(path));
        } else if (!fs::is_directory(status)) {
            found.files.push_back(path);
        } else if (!recordFolder(path)) {
            std::vector<fs::path> folders;
            for (fs::directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
                std::error_code kind;
                if (it->is_directory(kind)) folders.push_back(it->path());
            }
            // Sorted by path, so the file order, and with it each attempt's file index, does not
            // depend on the listing's order.
            std::sort(folders.begin(), folders.end());
            for (const fs::path& folder : folders) recordFolder(folder);
        }
    }
    return found;
}

void readHistoryText(std::string_view text, const ReadOptions& options, const std::function<void(Attempt&&)>& take,
                     std::vector<Unreadable>& unreadable) {
    Columns columns(currentColumns());
    // Counts physical lines, those inside quoted fields too, so a reported line is where its row
    // begins.
    std::size_t lineNumber = 1;
    // A file saved again by a spreadsheet may begin with the byte order mark.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const auto bad = [&](std::size_t line, std::string why) {
        unreadable.push_back({options.fileName, line, std::move(why)});
    };
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t line = lineNumber;
        std::optional<Row> row = readRow(text, at);
        if (!row) {
            // A quote never closed: this line alone is left out, and the reading goes on after it.
            bad(line, "a quoted field is not closed");
            // Only up to the next line end is left out; the lines after it are read as rows of
            // their own.
            const std::size_t end = text.find('\n', at);
            at = end == std::string_view::npos ? text.size() : end + 1;
            ++lineNumber;
            continue;
        }
        // The hash leaves out the trailing CR and LF, so a row ending in CR LF, in LF or at the
        // file's end hashes alike.
        const std::string_view raw = text.substr(at, row->next - at);
        at = row->next;
        lineNumber += 1 + row->lineEnds;
        std::vector<std::string>& fields = row->fields;
        if (fields.size() == 1 && fields[0].empty()) continue;  // an empty line
        // A header anywhere replaces the column map for the rows after it and is neither hashed
        // nor handed on.
        if (fields[0] == kStartColumn) {
            columns = Columns(std::move(fields));
            continue;
        }
        const std::size_t hash = std::hash<std::string_view>{}(raw.substr(0, raw.find_last_not_of("\r\n") + 1));
        // Every data row of history.csv is recorded, also those refused below; skip is sorted, as
        // binary_search needs.
        if (options.seen) options.seen->push_back(hash);
        if (options.skip && std::binary_search(options.skip->begin(), options.skip->end(), hash)) continue;
        if (fields.size() < columns.least) {
            bad(line, std::to_string(fields.size()) + " fields, fewer than the " + std::to_string(columns.least) +
                          " every line has");
            continue;
        }
        // Rows whose line end was lost run together: two of today's 24-field rows make 47 fields,
        // the last and first merged.
        if (fields.size() > columns.names.size()) {
            bad(line, std::to_string(fields.size()) + " fields, more than the header's " +
                          std::to_string(columns.names.size()) + " (lines run together?)");
            continue;
        }
        // A column absent from the header or beyond a short row reads as empty; each value loses
        // its formula guard and is made valid UTF-8.
        const auto field = [&](int column) -> std::string {
            if (column < 0 || static_cast<std::size_t>(column) >= fields.size()) return {};
            return shell::validUtf8(unguarded(fields[static_cast<std::size_t>(column)]));
        };
        Attempt attempt;
        attempt.start = field(columns.start);
        if (!isStartText(attempt.start)) {
            bad(line, "the start is not a date and time");
            continue;
        }
        const std::optional<Outcome> outcome = outcomeOf(field(columns.outcome));
        if (!outcome) {
            bad(line, "the outcome is not one of success, refused, failed, stopped");
            continue;
        }
        attempt.outcome = *outcome;
        const std::string duration = field(columns.duration);
        if (!duration.empty()) {
            const std::optional<double> seconds = decimal(duration);
            if (!seconds) {
                bad(line, "the duration is not a number of seconds");
                continue;
            }
            attempt.duration = *seconds;
        }
        attempt.program = field(columns.program);
        attempt.port = field(columns.port);
        attempt.box = field(columns.box);
        attempt.image = field(columns.image);
        attempt.imageSha256 = field(columns.imageSha);
        attempt.decidingLine = field(columns.deciding);
        attempt.imageBytes = wholeNumber(field(columns.imageBytes)).value_or(-1);
        attempt.bytesSent = wholeNumber(field(columns.bytesSent)).value_or(-1);
        if (std::string bench = field(columns.bench); !bench.empty()) attempt.bench = std::move(bench);
        std::string model = field(columns.model);
        // Rows with no model column, or an empty one, take the model out of the box text.
        if (model.empty()) model = modelFromBox(attempt.box);
        if (!model.empty()) attempt.model = std::move(model);
        attempt.file = options.fileIndex;
        take(std::move(attempt));
    }
}

void readHistoryFiles(const std::vector<fs::path>& files, const std::function<void(Attempt&&)>& take,
                      std::vector<Unreadable>& unreadable) {
    // The lines of each folder's history.csv, to leave out the same lines of its pending file.
    std::vector<std::size_t> seen;
    // seen holds the hashes of the last history.csv read and seenFolder its folder; a pending file
    // is filtered only against its own folder's history, sorted once that file is read.
    fs::path seenFolder;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path& file = files[i];
        ReadOptions options;
        options.fileIndex = i;
        options.fileName = shell::pathText(file);
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            unreadable.push_back({options.fileName, 0, "the file cannot be read"});
            continue;
        }
        const bool history = file.filename() == kHistory;
        const bool pending = file.filename() == kPending;
        if (history) {
            seen.clear();
            seenFolder = file.parent_path();
            options.seen = &seen;
        }
        if (pending && !seen.empty() && seenFolder == file.parent_path()) options.skip = &seen;
        readHistoryText(text, options, take, unreadable);
        if (history) std::sort(seen.begin(), seen.end());
    }
}

}  // namespace report
