#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/executor.h"
#include "platform/dispatch/thread.h"

namespace av {

// The player thread: a serial executor on a thread of its own. Everything a player does (loading,
// demuxing, feeding the renderers, observation callbacks) runs here, as on the platform, where
// observers are called on a queue of the player's, never on the main thread. It keeps its thread
// under a TestClock too: time still only moves when the test advances the virtual clock, but
// work a loopback server's answer starts runs here, and tests wait for it on the main executor
// (mainExecutor().runUntil) after the callbacks hop there.
class PlayerQueue final : public dispatch::Executor, public std::enable_shared_from_this<PlayerQueue> {
public:
    static std::shared_ptr<PlayerQueue> create(std::string label);
    ~PlayerQueue() override;

    void enqueue(dispatch::Job job) override;
    bool isCurrent() const override;
    std::string_view label() const override { return label_; }
    dispatch::ExecutorRef retain() override { return shared_from_this(); }

    // Blocks until every job enqueued before the call has run. Never call it on the queue itself.
    void sync();
    // Jobs enqueued so far (sync's own included): a caller that waits for quiet compares two reads.
    std::uint64_t enqueuedCount() const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<dispatch::Job> jobs;
        bool stopping = false;
        std::uint64_t enqueued = 0;
    };
    explicit PlayerQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>()) {}
    static void run(std::shared_ptr<State> state, Executor* identity);
    std::string label_;
    std::shared_ptr<State> state_;
    dispatch::Thread thread_;
};

}  // namespace av
