/*
 * Starts this program again as a child for each position of the rack, and gives the rack the Linux
 * terminal, clock and files. start() spawns the child with a pipe on its standard input and one on
 * its standard output, writes the word into the input once and closes it, and returns a Process
 * that owns the child's pid and the output's read end. The rack reads the child's lines with
 * readLine(), ends it with stop() or kill(), and takes its end with wait(). A Process destroyed
 * before wait() kills and reaps the child itself.
 */
#include "platform/linux/headless/rack_host.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "record/exit_status.h"
#include "platform/linux/headless/hidden_line.h"

extern char** environ;

namespace shell::posix {
namespace {

// One spawned position; reaped_ tells stop(), kill() and the destructor whether the pid still
// names a child of ours.
class Process : public PositionProcess {
public:
    Process(pid_t pid, int output) : pid_(pid), output_(output) {}
    // A child never waited for is killed and reaped here, so that it leaves no zombie.
    ~Process() override {
        if (output_ >= 0) close(output_);
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Returns one line without its newline, reading 4096-byte chunks until the buffer holds one;
    // at the end of the output, or on a read error, the text left without a newline is the last
    // line. E.g. output "a\nb" gives "a", then "b", then nullopt.
    std::optional<std::string> readLine() override {
        for (;;) {
            if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char chunk[4096];
            const ssize_t n = read(output_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (buffer_.empty()) return std::nullopt;
                return std::exchange(buffer_, std::string());
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Blocks until the child ends, retrying on EINTR; a normal exit gives its code, a SIGINT after
    // stop() or a SIGKILL after kill() gives kStopped, and any other signal a crash text with its
    // number and name.
    RunEnd wait() override {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        if (WIFEXITED(status)) return {WEXITSTATUS(status), {}};
        // Ended by the rack's own stop before it could take it (a program just started): stopped.
        if (WIFSIGNALED(status) && ((stopped_ && WTERMSIG(status) == SIGINT) || (killed_ && WTERMSIG(status) == SIGKILL)))
            return {exit_status::kStopped, {}};
        if (WIFSIGNALED(status))
            return {0, "the program crashed (signal " + std::to_string(WTERMSIG(status)) + ", " +
                           strsignal(WTERMSIG(status)) + ")"};
        return {0, "the program ended in an unknown way"};
    }

    // As Ctrl-C at its terminal would; the program then ends as a closed window.
    void stop() override {
        stopped_ = true;
        if (!reaped_) ::kill(pid_, SIGINT);
    }
    void kill() override {
        killed_ = true;
        if (!reaped_) ::kill(pid_, SIGKILL);
    }

private:
    pid_t pid_;
    int output_;
    std::string buffer_;
    // Once waitpid has collected the child, its pid may be reused, so no signal is sent after
    // reaped_ is set.
    std::atomic<bool> reaped_{false}, stopped_{false}, killed_{false};
};

}  // namespace

// A screen nobody reads any more (a pipe closed) is no reason to leave the positions.
RackHost::RackHost() { signal(SIGPIPE, SIG_IGN); }

// Returns nullptr when a pipe or the spawn fails, closing every descriptor it made before
// returning.
std::unique_ptr<PositionProcess> RackHost::start(const std::vector<std::string>& arguments, const std::string& word) {
    // This very program again.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // O_CLOEXEC keeps the pipe ends out of the child, except the two dup2 puts on its standard
    // input and output.
    int input[2], output[2];
    if (pipe2(input, O_CLOEXEC) != 0) return nullptr;
    if (pipe2(output, O_CLOEXEC) != 0) {
        close(input[0]);
        close(input[1]);
        return nullptr;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&files, output[1], STDOUT_FILENO);
    // Its boxes and notes are in its record; on the rack's screen they would only scribble.
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the child the leader of a new group of its own, so the terminal's Ctrl-C
    // reaches the rack and not the position.
    posix_spawnattr_setpgroup(&attributes, 0);
    // The signals the rack takes are the program's own again; the rest as the rack was given them.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

    // argv[0] is this program's own path, followed by the rack's arguments; argv points into all,
    // which must outlive posix_spawn.
    std::vector<std::string> all = {self};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, self.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    // The parent's copies of the child's ends go, so that readLine sees the end of output once the
    // child exits.
    close(input[0]);
    close(output[1]);
    if (failed != 0) {
        close(input[1]);
        close(output[0]);
        return nullptr;
    }
    // The word as one line; a program that never reads it must not hold the rack.
    const std::string line = word + "\n";
    // Non-blocking, the write takes what the pipe holds and returns at once instead of waiting for
    // the child to read.
    const int flags = fcntl(input[1], F_GETFL);
    fcntl(input[1], F_SETFL, flags | O_NONBLOCK);
    [[maybe_unused]] const ssize_t n = ::write(input[1], line.data(), line.size());
    close(input[1]);
    return std::make_unique<Process>(pid, output[0]);
}

std::optional<std::string> RackHost::readHiddenLine(std::string_view prompt, std::size_t longest) {
    return posix::readHiddenLine(prompt, longest, signal_.wakeFd());
}

std::int64_t RackHost::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool RackHost::outputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// The terminal's column count, or 120 where standard output is no terminal or reports no columns.
std::size_t RackHost::outputWidth() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 120;
}

// Writes until all the text is out, retrying on EINTR; with SIGPIPE ignored, a closed reader shows
// as a failed write and the rest is dropped.
void RackHost::write(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a reader that went away: the screen is nobody's now
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The whole file as bytes; nullopt when it cannot be opened or a read fails.
std::optional<std::string> RackHost::readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) return std::nullopt;
    return text.str();
}

// An absolute folder stands as given; a relative one is taken from the rack file's folder, e.g.
// rackFile "racks/a.rack" and folder "../logs" give the working folder's "logs".
std::string RackHost::folderOf(const std::string& rackFile, const std::string& folder) {
    const std::filesystem::path path(folder);
    if (path.is_absolute()) return folder;
    std::error_code error;
    const std::filesystem::path base = std::filesystem::absolute(rackFile, error).parent_path();
    return (base / path).lexically_normal().string();
}

// False also when the path cannot be looked at, as the error is taken into the code rather than
// thrown.
bool RackHost::isFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace shell::posix
