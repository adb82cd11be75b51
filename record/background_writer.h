// Writing off the window's thread: jobs (lines for a file or a stream) are handed over at once and
// run in order on a thread of the writer's own, so nothing the window or the protocol does waits on
// a disk, a share, a pipe or a console.
//
// At the end, finish() waits a bounded time for what is still queued; a job that does not end by
// then (a write blocked on a hung share or on a pipe nobody reads) is left to its thread, which is
// let go, and finish() says which jobs were not done. A job must therefore own everything it touches
// (shared state by std::shared_ptr), never refer to the object that posted it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace shell {

class BackgroundWriter {
public:
    // What was not done at the end: for each kind of job, how many.
    using Undone = std::map<std::string, std::size_t>;

    BackgroundWriter();
    // finish() with the default bound, when not called before.
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Queues a job; `kind` names it in finish()'s answer ("session line"). Jobs posted after
    // finish() are dropped.
    void post(std::string kind, std::function<void()> job);
    // Waits until every job posted so far has run, at most `bound`. True when they have.
    bool waitIdle(std::chrono::milliseconds bound);
    // Ends the writer: the queued jobs run within `bound`; then the thread is joined, or let go
    // when a job still runs. What was not done.
    Undone finish(std::chrono::milliseconds bound);

private:
    struct Job {
        std::string kind;
        std::function<void()> run;
    };
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Job> queue;
        std::string running;  // the kind of the job that runs now; empty when none
        bool stopping = false;
        bool ended = false;
    };
    static void work(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    std::thread thread_;
    bool finished_ = false;
};

}  // namespace shell
