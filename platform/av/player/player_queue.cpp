/*
 * Runs jobs one at a time, in the order they were queued, on a thread of their own. Callers push
 * under the mutex of a shared state and signal the condition variable; the loop takes one job out
 * under the lock and runs it after unlocking, so a job may itself enqueue more. Destruction drops
 * the jobs still waiting and ends the loop.
 */
#include "platform/av/player/player_queue.h"

#include <future>

namespace av {

std::shared_ptr<PlayerQueue> PlayerQueue::create(std::string label) {
    std::shared_ptr<PlayerQueue> q(new PlayerQueue(std::move(label)));
    // The raw pointer serves only as the executor's identity: a shared one held by the loop would
    // keep the queue alive forever, and its destructor would never run.
    q->thread_ = dispatch::Thread(q->label_, [state = q->state_, raw = q.get()] { run(state, raw); });
    return q;
}

PlayerQueue::~PlayerQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->jobs.clear();
    }
    state_->cv.notify_all();
    // The last reference may go inside one of the queue's own jobs: the thread then ends by
    // itself after that job (it holds the state, never this object).
    if (thread_.isCurrent())
        thread_.detach();
    else if (thread_.joinable())
        thread_.join();
}

void PlayerQueue::enqueue(dispatch::Job job) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->jobs.push_back(std::move(job));
        ++state_->enqueued;
    }
    state_->cv.notify_one();
}

bool PlayerQueue::isCurrent() const { return thread_.isCurrent(); }

void PlayerQueue::sync() {
    // Shared with the job, so the promise outlives set_value even if the waiter wakes and returns
    // first.
    auto done = std::make_shared<std::promise<void>>();
    auto f = done->get_future();
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        state_->jobs.push_back([done] { done->set_value(); });
        ++state_->enqueued;
    }
    state_->cv.notify_one();
    f.wait();
}

std::uint64_t PlayerQueue::enqueuedCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->enqueued;
}

void PlayerQueue::run(std::shared_ptr<State> state, Executor* identity) {
    dispatch::ExecutorScope scope(identity);
    for (;;) {
        dispatch::Job job;
        {
            std::unique_lock lock(state->mutex);
            state->cv.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
            // Tested before the jobs, so stopping wins over work still queued.
            if (state->stopping) return;
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        dispatch::detail::runJob(job);
    }
}

}  // namespace av
