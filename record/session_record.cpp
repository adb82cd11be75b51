#include "record/session_record.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <vector>

#include "record/console_mirror.h"
#include "record/control_escape.h"
#include "record/utf8_text.h"

namespace shell {

namespace fs = std::filesystem;

namespace {

// The programs that keep their sessions in the folder.
constexpr std::string_view kPrograms[] = {"downloader", "downloader-legacy"};

std::size_t lineCount(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

std::string lines(std::size_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

// Appends whole lines to a file `size` bytes long, or nothing: a line end goes first should the
// file not end with one (a line cut short by an older program or by hand would have the new one
// glued onto it), and a write that fails (a full disk) is taken back to `size`, so that no part of
// a line stays for the next one to be glued onto. Nothing when written, else why not.
std::optional<std::string> appendWholeLines(RecordFile& file, std::uint64_t size, std::string_view lines) {
    std::string text;
    if (size > 0) {
        const std::optional<std::string> last = file.readFrom(size - 1);
        if (!last) return "its end cannot be read: " + file.error();
        if (last->empty() || last->front() != '\n') text = !last->empty() && last->front() == '\r' ? "\n" : "\r\n";
    }
    text += lines;
    if (file.append(text)) return std::nullopt;
    std::string why = file.error();
    if (!file.truncateTo(size)) why += ", and what was written of the line cannot be taken back: " + file.error();
    return why;
}

}  // namespace

bool isSessionFileName(std::string_view name) {
    // "YYYY-MM-DD_HH-MM-SS.mmm_" then the program, perhaps "-N", then ".log".
    constexpr std::string_view shape = "0000-00-00_00-00-00.000_";
    if (name.size() <= shape.size() || !name.ends_with(".log")) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
        if (shape[i] == '0' ? !digit : name[i] != shape[i]) return false;
    }
    std::string_view program = name.substr(shape.size(), name.size() - shape.size() - 4);
    const auto known = [](std::string_view p) { return std::find(std::begin(kPrograms), std::end(kPrograms), p) != std::end(kPrograms); };
    if (known(program)) return true;
    const std::size_t dash = program.rfind('-');
    if (dash == std::string_view::npos || dash + 1 == program.size()) return false;
    const std::string_view n = program.substr(dash + 1);
    if (!std::all_of(n.begin(), n.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
        return false;
    return known(program.substr(0, dash));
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

// Owned by the writer's thread (and by that thread alone once it is let go at the end); the window's
// thread reads only what the mutex guards.
struct SessionRecord::Disk {
    Disk(RecordFiles& f, std::optional<fs::path> where) : files(f), folder(std::move(where)) {}

    RecordFiles& files;
    const std::optional<fs::path> folder;
    std::unique_ptr<RecordFile> out;  // the session file
    std::uint64_t sessionBytes = 0;   // the session file's length: it is ours alone
    bool folderFailed = false;        // nothing can be recorded; said once
    mutable std::mutex mutex;
    fs::path sessionFile;
    bool writing = false;
    bool tried = false;  // the session file was tried (made or not)
    std::condition_variable triedChanged;

    fs::path history() const { return *folder / kHistoryFile; }
    fs::path pending() const { return *folder / kPendingFile; }

    void setWriting(bool on) {
        const std::lock_guard lock(mutex);
        writing = on;
    }

    void setTried() {
        {
            const std::lock_guard lock(mutex);
            tried = true;
        }
        triedChanged.notify_all();
    }

    void open(const std::string& stem, const std::string& header) {
        struct Tried {
            Disk& disk;
            ~Tried() { disk.setTried(); }
        } said{*this};
        if (!folder) return;
        std::error_code error;
        fs::create_directories(*folder, error);
        if (error || !fs::is_directory(*folder, error)) {
            folderFailed = true;
            printNote("record: cannot make the folder " + pathText(*folder) + ": " +
                       (error ? error.message() : "a file has its name") + "; this session is not recorded.");
            return;
        }
        // Two runs that start in the same millisecond get files of their own.
        RecordFileOpening made;
        fs::path file;
        for (int n = 1; n < 100; ++n) {
            file = *folder / (stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".log");
            made = files.createNew(file);
            if (made.result != RecordFileOpening::Result::Exists) break;
        }
        if (made.result != RecordFileOpening::Result::Opened) {
            printNote("record: cannot write " + pathText(file) + ": " + made.why +
                       "; this session is not recorded there.");
        } else {
            out = std::move(made.file);
            {
                const std::lock_guard lock(mutex);
                sessionFile = file;
                writing = true;
            }
            writeSession(header);
        }
        prune(file);
        // Lines kept from earlier runs go into the history at this start.
        if (fs::file_size(pending(), error) > 0 && !error) addToHistory({}, 0);
    }

    // Whole lines: `text` is made of lines whose fields went through escapeControls().
    void writeSession(const std::string& text) {
        if (!out) return;
        const std::string bytes = validUtf8(text);
        if (out->append(bytes)) {
            sessionBytes += bytes.size();
            return;
        }
        const std::string why = out->error();
        out->truncateTo(sessionBytes);  // no half line left at the end
        printNote("record: cannot write " + pathText(sessionFile) + ": " + why +
                   "; the rest of this session is not recorded there.");
        out.reset();
        setWriting(false);
    }

    void line(std::int64_t ms, std::string_view kind, std::string_view text) {
        writeSession(std::to_string(ms) + '\t' + escapeControls(kind) + '\t' + escapeControls(text) + '\n');
    }

    // What the record itself has to say: in the session file and on standard error.
    void note(std::int64_t ms, const std::string& text) {
        line(ms, "record", text);
        printNote("record: " + text);
    }

    // Only the programs' own session files go, the oldest first; everything else stays.
    void prune(const fs::path& own) {
        std::error_code error;
        std::vector<fs::path> sessions;
        for (fs::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
            const fs::path& path = it->path();
            std::error_code kindError;
            // A link is not a session file, whatever its name.
            if (isSessionFileName(pathText(path.filename())) &&
                it->symlink_status(kindError).type() == fs::file_type::regular)
                sessions.push_back(path);
        }
        if (sessions.size() <= static_cast<std::size_t>(kKeepSessions)) return;
        // Names start with the start time: the oldest sort first.
        std::sort(sessions.begin(), sessions.end());
        const std::size_t excess = sessions.size() - kKeepSessions;
        for (std::size_t i = 0; i < excess; ++i)
            if (sessions[i] != own) fs::remove(sessions[i], error);
    }

    // Appends the lines kept in history-pending.csv and then `line` (may be empty) to history.csv,
    // under its lock; keeps `line` in history-pending.csv when history.csv cannot take it now.
    void addToHistory(const std::string& line, std::int64_t ms) {
        std::string why;
        RecordFileOpening history = files.openLocked(this->history(), kHistoryWait, true);
        std::unique_ptr<RecordFile> kept;
        if (history.result == RecordFileOpening::Result::Opened) {
            RecordFileOpening pending = files.openLocked(this->pending(), kPendingWait, false);
            // The lines kept aside go first. Should they not be had now (another program holds
            // history-pending.csv for longer than kPendingWait, a read error), this line goes in
            // now and they stay there for the next chance: nothing is lost, only that order.
            std::string earlier;
            if (pending.result == RecordFileOpening::Result::Opened) {
                if (std::optional<std::string> read = pending.file->readFrom(0)) {
                    earlier = std::move(*read);
                    kept = std::move(pending.file);
                }
            }
            if (earlier.empty() && line.empty()) return;
            // A kept line cut short (by hand) still ends before the next.
            if (!earlier.empty() && earlier.back() != '\n') earlier += earlier.back() == '\r' ? "\n" : "\r\n";
            const std::optional<std::uint64_t> size = history.file->size();
            const std::string text = (size == 0u ? std::string(kHistoryHeader) + "\r\n" : "") + earlier + line;
            std::optional<std::string> failed = size ? appendWholeLines(*history.file, *size, text)
                                                     : std::optional<std::string>("its size: " + history.file->error());
            if (!failed) {
                if (!earlier.empty()) {
                    kept->truncateTo(0);
                    const std::size_t n = lineCount(earlier);
                    note(ms, "the " + lines(n) + " kept in " + pathText(this->pending()) + (n == 1 ? " is" : " are") +
                                 " now in " + pathText(this->history()) + ".");
                }
                return;
            }
            why = "it cannot be written: " + *failed;
        } else {
            why = history.why;
        }
        if (line.empty()) return;  // what is pending stays pending
        if (!kept) {
            RecordFileOpening pending = files.openLocked(this->pending(), kHistoryWait, true);
            if (pending.result == RecordFileOpening::Result::Opened) kept = std::move(pending.file);
            else why += "; nor can " + pathText(this->pending()) + " (" + pending.why + ")";
        }
        const std::string session = out ? "the session is recorded in " + pathText(sessionFile)
                                        : "the session file is not written either";
        std::optional<std::string> keptFailed;
        if (kept) {
            const std::optional<std::uint64_t> size = kept->size();
            keptFailed = size ? appendWholeLines(*kept, *size, line) : std::optional<std::string>(kept->error());
        }
        if (kept && !keptFailed) {
            note(ms, pathText(this->history()) + " cannot be appended to now (" + why + "): this attempt's line is kept in " +
                         pathText(this->pending()) + " and added to " + pathText(this->history()) + " at the next chance; " + session + ".");
        } else {
            if (kept) why += "; nor can " + pathText(this->pending()) + " (" + *keptFailed + ")";
            note(ms, pathText(this->history()) + " cannot be appended to (" + why + "): this attempt's line is not recorded; " +
                         session + ".");
        }
    }
};

SessionRecord::SessionRecord(std::optional<fs::path> folder, Session session, std::function<std::int64_t()> nowMs,
                             RecordFiles& files)
    : nowMs_(std::move(nowMs)),
      startMs_(nowMs_()),
      started_(session.started),
      program_(std::move(session.program)),
      version_(std::move(session.version)),
      port_(std::move(session.port)),
      disk_(std::make_shared<Disk>(files, std::move(folder))),
      ledger_({program_, version_, port_, started_}, nowMs_) {
    const std::string stem = utcText(started_, '_', '-') + "_" + program_;
    const std::string header = "# " + escapeControls(program_) + ' ' + escapeControls(version_) + ", port " +
                               escapeControls(port_) + ", started " +
                               utcText(started_, ' ', ':') + " UTC\n# milliseconds since the start, what, text\n";
    post("session line", [stem, header](Disk& disk) { disk.open(stem, header); });
    ledger_.onEnded([this](const AttemptEntry& entry) {
        post("history line", [line = historyLine(entry), ms = sinceStart()](Disk& disk) { disk.addToHistory(line, ms); });
    });
}

SessionRecord::~SessionRecord() {
    // An attempt still under way when the program ends was cut short.
    ledger_.endRunning();
    const BackgroundWriter::Undone undone = writer_.finish(kEndBound);
    if (undone.empty()) return;
    std::string said = "record: not written within " + std::to_string(kEndBound.count() / 1000) +
                       " s, the program ends without them:";
    const char* separator = " ";
    for (const auto& [kind, count] : undone) {
        said += separator + std::to_string(count) + ' ' + kind + (count == 1 ? "" : "s");
        separator = ", ";
    }
    sayAtTheEnd(said + " (" + (disk_->folder ? pathText(*disk_->folder) : std::string()) + " does not answer).");
}

void SessionRecord::post(const char* kind, std::function<void(Disk&)> job) {
    if (!disk_->folder) return;
    writer_.post(kind, [disk = disk_, job = std::move(job)] {
        if (!disk->folderFailed) job(*disk);
    });
}

bool SessionRecord::settle(std::chrono::milliseconds bound) {
    return writer_.waitIdle(bound) && consoleWritten(bound);
}

fs::path SessionRecord::sessionFile() const {
    const std::lock_guard lock(disk_->mutex);
    return disk_->sessionFile;
}

bool SessionRecord::writing() const {
    const std::lock_guard lock(disk_->mutex);
    return disk_->writing;
}

std::optional<fs::path> SessionRecord::sessionFileMade(std::chrono::milliseconds bound) const {
    if (!disk_->folder) return std::nullopt;
    std::unique_lock lock(disk_->mutex);
    disk_->triedChanged.wait_for(lock, bound, [&] { return disk_->tried; });
    if (disk_->sessionFile.empty()) return std::nullopt;
    return disk_->sessionFile;
}

void SessionRecord::endLine(std::string_view text) {
    post("session line", [ms = sinceStart(), text = std::string(text)](Disk& disk) { disk.line(ms, "end", text); });
}

void SessionRecord::logLine(std::string_view line) {
    ledger_.logLine(line);
    post("session line", [ms = sinceStart(), text = std::string(line)](Disk& disk) { disk.line(ms, "log", text); });
}

void SessionRecord::box(std::string_view kind, std::string_view text) {
    post("session line", [ms = sinceStart(), kind = std::string(kind), text = std::string(text)](Disk& disk) {
        disk.line(ms, kind, text);
    });
}

std::string historyLine(const AttemptEntry& e) {
    const std::string fields[] = {
        utcText(e.start, ' ', ':'),
        e.program,
        e.version,
        e.mode,
        e.port,
        e.boxText,
        e.image,
        e.imageBytes ? std::to_string(*e.imageBytes) : std::string(),
        e.imageSha256,
        std::to_string(e.bytesSent),
        std::string(outcomeWord(e.outcome)),
        e.reason,
    };
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", static_cast<double>(e.durationMs) / 1000.0);
    const std::string later[] = {
        e.bench,
        e.boxField("oui"),
        e.boxField("model"),
        e.boxField("hardware"),
        e.boxField("bootloader"),
        e.boxField("native"),
        e.boxField("application_1"),
        e.boxField("application_2"),
        e.boxField("software"),
        std::string(stepWord(e.step)),
        std::to_string(e.status),
    };
    std::string line;
    for (const std::string& field : fields) line += csvField(escapeControls(field)) + ',';
    line += duration;
    for (const std::string& field : later) line += ',' + csvField(escapeControls(field));
    return validUtf8(line + "\r\n");
}

}  // namespace shell
