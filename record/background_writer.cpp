/*
 * Runs posted jobs one at a time, in posting order, on a single worker thread fed from a
 * mutex-guarded deque. The deque, flags and condition variable live in a State shared by the
 * writer and the thread, so a detached thread keeps them alive. The worker signals the condition
 * variable after each job and on exit, and waitIdle and finish both wait on it. finish sets
 * stopping, lets the worker drain the queue, then joins it or lets it go.
 */
#include "record/background_writer.h"

namespace shell {

// state_ is declared before thread_, so the State exists before the thread receives its copy.
BackgroundWriter::BackgroundWriter() : state_(std::make_shared<State>()), thread_(work, state_) {}

BackgroundWriter::~BackgroundWriter() {
    if (!finished_) finish(std::chrono::seconds(3));
}

void BackgroundWriter::work(std::shared_ptr<State> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
        // The loop exits only on an empty queue, so jobs queued before stopping still run.
        if (state->queue.empty()) break;  // stopping, and all done
        Job job = std::move(state->queue.front());
        state->queue.pop_front();
        state->running = job.kind;
        // The lock is released while a job runs, so post and waitIdle do not block behind a slow
        // write.
        lock.unlock();
        job.run();
        job.run = nullptr;  // what it held goes before the writer says it is done
        lock.lock();
        state->running.clear();
        state->changed.notify_all();
    }
    state->ended = true;
    state->changed.notify_all();
}

void BackgroundWriter::post(std::string kind, std::function<void()> job) {
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->queue.push_back({std::move(kind), std::move(job)});
    }
    state_->changed.notify_all();
}

bool BackgroundWriter::waitIdle(std::chrono::milliseconds bound) {
    std::unique_lock lock(state_->mutex);
    // Also true once the worker has exited.
    return state_->changed.wait_for(lock, bound,
                                    [&] { return state_->ended || (state_->queue.empty() && state_->running.empty()); });
}

BackgroundWriter::Undone BackgroundWriter::finish(std::chrono::milliseconds bound) {
    Undone undone;
    if (finished_) return undone;
    finished_ = true;
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->changed.notify_all();
    if (state_->changed.wait_for(lock, bound, [&] { return state_->ended; })) {
        lock.unlock();
        thread_.join();
        return undone;
    }
    // Counts the job still running plus every queued one, by kind.
    if (!state_->running.empty()) ++undone[state_->running];
    for (const Job& job : state_->queue) ++undone[job.kind];
    // What is queued stays with the thread: should its write end after all, it goes on with them
    // while the program ends.
    lock.unlock();
    thread_.detach();
    return undone;
}

}  // namespace shell
