#include "rack/rack_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include "record/exit_status.h"

namespace shell {
namespace {

// How long the positions have to end after a stop before they are ended at once.
constexpr std::int64_t kStopBoundMs = 15'000;
// How often the screen is redrawn at most while only the figures move.
constexpr std::int64_t kRedrawEveryMs = 250;
// With --loop, a run that ended before any box answered (a port not there) starts again after this.
constexpr std::int64_t kRestartAfterMs = 2'000;

// What the positions' watchers hand the rack's loop.
struct Said {
    std::size_t position;
    std::variant<std::string, RunEnd> what;  // a line of events, or the program's end
};

class Mailbox {
public:
    void post(Said said) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(said));
        }
        ready_.notify_one();
    }
    // What came, after waiting ms at most for something.
    std::deque<Said> take(std::int64_t ms) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !queue_.empty(); });
        return std::exchange(queue_, {});
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Said> queue_;
};

class Rack {
public:
    // folders: each position's folder as its program is given it.
    Rack(const Options& options, RackHost& host, std::vector<RackPosition> positions, std::vector<std::string> folders,
         std::string word)
        : options_(options), host_(host), screen_(positions), positions_(std::move(positions)),
          folders_(std::move(folders)), word_(std::move(word)), running_(positions_.size()),
          terminal_(host.outputIsTerminal()) {}

    int run();

private:
    struct Running {
        std::unique_ptr<PositionProcess> process;
        std::thread watcher;
        std::optional<std::int64_t> restartAtMs;  // --loop: when the position starts again
    };

    void start(std::size_t i);
    void ended(std::size_t i, const RunEnd& end);
    void draw(bool now);
    void drawFinal();

    const Options& options_;
    RackHost& host_;
    RackScreen screen_;
    std::vector<RackPosition> positions_;
    std::vector<std::string> folders_;
    std::string word_;
    std::vector<Running> running_;
    Mailbox mailbox_;
    bool terminal_;
    bool stopping_ = false;
    std::int64_t stopAtMs_ = 0;
    bool killed_ = false;
    std::size_t drawnLines_ = 0;
    std::int64_t drawnAtMs_ = -kRedrawEveryMs;
    std::vector<std::string> changes_;  // each row's last line, where the output is not a terminal
};

void Rack::start(std::size_t i) {
    Running& slot = running_[i];
    if (slot.watcher.joinable()) slot.watcher.join();
    screen_.runStarted(i);
    slot.restartAtMs.reset();
    RackPosition position = positions_[i];
    position.folder = folders_[i];
    slot.process = host_.start(positionArguments(position, options_), word_);
    if (!slot.process) {
        mailbox_.post({i, RunEnd{0, "the program could not be started"}});
        return;
    }
    // Each position's output is read by a thread of its own, so a position that hangs holds only itself.
    slot.watcher = std::thread([this, i, process = slot.process.get()] {
        while (const std::optional<std::string> line = process->readLine()) mailbox_.post({i, *line});
        mailbox_.post({i, process->wait()});
    });
}

void Rack::ended(std::size_t i, const RunEnd& end) {
    Running& slot = running_[i];
    if (slot.watcher.joinable()) slot.watcher.join();
    slot.process.reset();
    const bool attempted = screen_.rows()[i].attemptBegun;
    screen_.runEnded(i, end, stopping_);
    if (!options_.loop || stopping_) return;
    // The ending is said before the position waits for its next box.
    if (!terminal_) draw(true);
    // A position whose run ended before any box answered does not spin: it tries again a little later.
    if (attempted) start(i);
    else slot.restartAtMs = host_.nowMs() + kRestartAfterMs;
}

void Rack::draw(bool now) {
    const std::int64_t at = host_.nowMs();
    if (!terminal_) {
        // A line for each row that changed (its state, model or ending; not its figures).
        for (std::size_t i = 0; i < screen_.rows().size(); ++i) {
            const std::string line = changeLine(screen_.rows()[i], options_.loop);
            if (changes_.size() <= i) changes_.resize(i + 1);
            if (changes_[i] == line) continue;
            changes_[i] = line;
            host_.write(line + "\n");
        }
        return;
    }
    if (!now && at - drawnAtMs_ < kRedrawEveryMs) return;
    drawnAtMs_ = at;
    const std::vector<std::string> lines =
        screenLines(screen_, {true, options_.loop, std::max<std::size_t>(host_.outputWidth(), 40) - 1});
    std::string text;
    // Back to the first line drawn before, then each line over the old one.
    if (drawnLines_ > 0) text += "\r\x1b[" + std::to_string(drawnLines_) + "A";
    else text += "\x1b[?25l";  // no cursor blinking over the rows
    for (const std::string& line : lines) text += line + "\x1b[K\n";
    text += "\x1b[K" + totalsLine(screen_, true) + "\x1b[K\n";
    host_.write(text);
    drawnLines_ = lines.size() + 1;
}

void Rack::drawFinal() {
    if (terminal_) {
        draw(true);
        host_.write("\x1b[?25h");
        return;
    }
    draw(true);
    host_.write(totalsLine(screen_, false) + "\n");
}

int Rack::run() {
    for (std::size_t i = 0; i < positions_.size(); ++i) start(i);
    draw(true);
    for (;;) {
        bool changed = false;
        for (Said& said : mailbox_.take(100)) {
            if (const std::string* line = std::get_if<std::string>(&said.what)) {
                if (const std::optional<RunEvent> event = parseRunEvent(*line)) screen_.event(said.position, *event);
            } else {
                ended(said.position, std::get<RunEnd>(said.what));
            }
            changed = true;
        }
        if (!stopping_ && host_.stopAsked()) {
            // As a closed window: each position stops as its program would at Ctrl-C.
            stopping_ = true;
            stopAtMs_ = host_.nowMs();
            for (Running& slot : running_)
                if (slot.process) slot.process->stop();
        }
        if (stopping_ && !killed_ && host_.nowMs() - stopAtMs_ > kStopBoundMs) {
            killed_ = true;
            for (Running& slot : running_)
                if (slot.process) slot.process->kill();
        }
        bool anyRunning = false;
        for (std::size_t i = 0; i < running_.size(); ++i) {
            Running& slot = running_[i];
            if (slot.restartAtMs && stopping_) slot.restartAtMs.reset();
            if (slot.restartAtMs && host_.nowMs() >= *slot.restartAtMs) start(i);
            anyRunning = anyRunning || slot.process != nullptr || slot.restartAtMs;
        }
        if (!anyRunning) break;
        if (changed || terminal_) draw(false);
    }
    drawFinal();
    return screen_.exitStatus();
}

}  // namespace

std::vector<std::string> positionArguments(const RackPosition& position, const Options& options) {
    std::vector<std::string> arguments = {"--headless", "--events", "-", "--port", position.port};
    if (options.onAddressMismatch == OnAddressMismatch::Continue)
        arguments.insert(arguments.end(), {"--on-address-mismatch", "continue"});
    arguments.insert(arguments.end(), {"--", position.folder});
    return arguments;
}

int runRack(std::string_view programName, Generation generation, const Options& options, RackHost& host) {
    const std::string name(programName);
    const std::string file = *options.rack;
    const std::optional<std::string> text = host.readFile(file);
    if (!text) {
        std::fprintf(stderr, "%s: cannot read the rack file %s\n", name.c_str(), file.c_str());
        return exit_status::kUsage;
    }
    RackFile parsed = parseRackFile(*text, file, [&](const std::string& folder) {
        return host.isFolder(host.folderOf(file, folder));
    });
    if (const std::string* wrong = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), wrong->c_str());
        return exit_status::kUsage;
    }
    std::vector<RackPosition> positions = std::get<std::vector<RackPosition>>(std::move(parsed));
    std::vector<std::string> folders;
    for (const RackPosition& position : positions) folders.push_back(host.folderOf(file, position.folder));

    // The word once, for every position, as a headless run reads it.
    const bool legacy = generation == Generation::Legacy;
    const std::optional<std::string> word = host.readHiddenLine(
        legacy ? "Supervisor word (not shown; empty for none): " : "Download mode word (not shown): ",
        kLongestWordLine);
    if (host.stopAsked()) return exit_status::kStopped;
    if (word && word->size() > kLongestWordLine) {
        std::fprintf(stderr, "%s: the line on standard input is longer than %zu bytes: give the word as one short line\n",
                     name.c_str(), kLongestWordLine);
        return exit_status::kUsage;
    }
    if (!legacy && (!word || word->empty())) {
        std::fprintf(stderr, "%s: no mode word on standard input: give the download mode's word as one line\n",
                     name.c_str());
        return exit_status::kUsage;
    }
    Rack rack(options, host, std::move(positions), std::move(folders), word.value_or(std::string()));
    return rack.run();
}

}  // namespace shell
