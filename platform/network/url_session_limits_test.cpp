// Limits on what a peer can make the session hold: body caps (announced, streamed, inflated), the
// delegate queue, and tasks whose session has gone.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>

#include "platform/dispatch/task.h"
#include "platform/foundation/file_locations.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/network/testing/url_session_test_support.h"
#include "platform/network/url_session.h"

namespace {

using foundation::Data;
using foundation::URLError;
using network::HTTPURLResponse;
using network::URLRequest;
using network::URLSession;
using network::URLSessionConfiguration;
using network::testing::fetch;
using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;
using network::testing::RecordingDelegate;
using namespace std::chrono_literals;

constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;

// A delegate executor that runs nothing until the test drains it, so a test can see what piles up.
class ManualExecutor final : public dispatch::Executor {
public:
    void enqueue(dispatch::Job job) override {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        changed_.notify_all();
    }
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return jobs_.size();
    }
    // Waits (for real, bounded) until `count` jobs are queued.
    bool waitForJob(std::size_t count = 1, std::chrono::seconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return jobs_.size() >= count; });
    }
    void drain() {
        for (;;) {
            dispatch::Job job;
            {
                std::lock_guard lock(mutex_);
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            dispatch::ExecutorScope scope(this);
            job();
        }
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<dispatch::Job> jobs_;
};

class URLSessionLimitsTest : public ::testing::Test {
protected:
    foundation::TemporaryDirectory tmp;
    foundation::ScopedFileRoot root{tmp.path()};
    HTTPTestServer server;

    void SetUp() override {
        server.setResponse("/exact", HTTPTestResponse::text(std::string(100 * KiB, 'e')));
        server.setResponse("/length", HTTPTestResponse::text(std::string(100 * KiB + 1, 'l')));
        auto endless = HTTPTestResponse::text("endless ");
        endless.generatedBodyBytes = 256 * MiB;  // the client gives up long before
        endless.chunked = true;
        server.setResponse("/endless", endless);
        auto claim = HTTPTestResponse::text("claim ");
        claim.generatedBodyBytes = 64 * MiB;
        claim.headers.set("Content-Length", "5000000000");
        server.setResponse("/claim", claim);
        // 8 MiB of zeros: a few KiB on the wire.
        auto bomb = HTTPTestResponse::text(std::string(8 * MiB, '0'));
        bomb.gzipBody = true;
        server.setResponse("/bomb", bomb);
    }
};

TEST_F(URLSessionLimitsTest, CollectedBodiesStopAtTheSessionCap) {
    URLSessionConfiguration config;
    config.maximumResponseBytes = 100 * KiB;
    URLSession session(config);

    auto exact = fetch(session, URLRequest(server.url("/exact")));
    ASSERT_FALSE(exact.error) << exact.error->what();
    EXPECT_EQ(exact.body().size(), static_cast<std::size_t>(100 * KiB));

    for (const char* path : {"/length", "/endless", "/claim", "/bomb"}) {
        auto r = fetch(session, URLRequest(server.url(path)));
        EXPECT_EQ(r.errorCode(), URLError::dataLengthExceedsMaximum) << path;
        EXPECT_FALSE(r.data) << path;
    }
    // The client hung up: only what the socket buffers held was sent of the 320 MiB offered.
    EXPECT_LT(server.bodyBytesSent(), static_cast<std::uint64_t>(32 * MiB));
}

TEST_F(URLSessionLimitsTest, DefaultCapAndPerRequestOverrides) {
    // The default configuration has a cap: a 5 GB claim fails at once.
    URLSession plain;
    EXPECT_EQ(fetch(plain, URLRequest(server.url("/claim"))).errorCode(), URLError::dataLengthExceedsMaximum);

    URLSessionConfiguration small;
    small.maximumResponseBytes = 1 * KiB;
    auto delegate = std::make_shared<RecordingDelegate>();
    URLSession session(small, delegate);

    URLRequest larger(server.url("/exact"));
    larger.maximumResponseBytes = 1 * MiB;
    EXPECT_FALSE(fetch(session, larger).error);

    URLRequest smaller(server.url("/exact"));
    smaller.maximumResponseBytes = 10 * KiB;
    URLSession roomy;
    EXPECT_EQ(fetch(roomy, smaller).errorCode(), URLError::dataLengthExceedsMaximum);

    // A request's cap holds for bodies streamed to a delegate and for downloads too (which the
    // session's cap leaves alone).
    auto streamed = session.dataTask(URLRequest(server.url("/exact")));
    streamed->resume();
    ASSERT_TRUE(delegate->waitForCompletion());
    EXPECT_FALSE(delegate->completionError);

    auto download = std::make_shared<std::promise<std::pair<int, bool>>>();
    URLRequest capped(server.url("/bomb"));
    capped.maximumResponseBytes = 1 * MiB;
    auto task = session.downloadTask(capped, [download](auto file, auto, auto error) {
        download->set_value({error ? error->code() : 0, file.has_value()});
    });
    task->resume();
    auto f = download->get_future();
    ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(f.get(), std::make_pair(URLError::dataLengthExceedsMaximum, false));
}

TEST_F(URLSessionLimitsTest, ASlowDelegateHoldsOneQueuedJobAndPausesTheTransfer) {
    const std::string pattern = "0123456789abcdef";
    auto big = HTTPTestResponse::text(pattern);
    big.generatedBodyBytes = 32 * MiB;
    server.setResponse("/big", big);

    ManualExecutor executor;
    auto delegate = std::make_shared<RecordingDelegate>();
    URLSession session(URLSessionConfiguration{}, delegate, &executor);
    auto task = session.dataTask(URLRequest(server.url("/big")));
    auto reached = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::atomic<bool>>(false);
    task->setBytesReceivedObserver([reached, once](std::int64_t received, std::int64_t) {
        if (received >= 4 * MiB && !once->exchange(true)) reached->set_value();
    });
    task->resume();
    ASSERT_TRUE(executor.waitForJob());
    executor.drain();  // the response answer
    ASSERT_EQ(reached->get_future().wait_for(30s), std::future_status::ready);

    // The delegate has taken nothing yet: one job waits for it, and the transfer holds.
    EXPECT_EQ(executor.pending(), 1u);
    EXPECT_LT(task->countOfBytesReceived(), 8 * MiB);

    for (int turns = 0; !delegate->completed && turns < 100000; ++turns) {
        if (!executor.waitForJob()) break;
        executor.drain();
    }
    ASSERT_TRUE(delegate->completed);
    EXPECT_FALSE(delegate->completionError);
    ASSERT_EQ(delegate->body.size(), static_cast<std::size_t>(32 * MiB));
    std::string expected;
    while (expected.size() < delegate->body.size()) expected += pattern;
    EXPECT_TRUE(delegate->body.toString() == expected);

    // A download's progress behind a busy delegate is one call, however many reads it took.
    auto download = session.downloadTask(URLRequest(server.url("/big")));
    auto all = std::make_shared<std::promise<void>>();
    download->setBytesReceivedObserver([all](std::int64_t received, std::int64_t) {
        if (received == 32 * MiB) all->set_value();
    });
    delegate->completed = false;
    download->resume();
    ASSERT_EQ(all->get_future().wait_for(30s), std::future_status::ready);
    ASSERT_TRUE(executor.waitForJob(2));  // the progress and the completion
    EXPECT_EQ(executor.pending(), 2u);
    executor.drain();
    ASSERT_TRUE(delegate->completed);
    auto events = delegate->eventsSnapshot();
    EXPECT_EQ(std::count(events.begin(), events.end(), "write 33554432/33554432"), 1);
    EXPECT_EQ(events.back(), "complete");
}

TEST_F(URLSessionLimitsTest, TasksOfASessionThatIsGoneCompleteCancelled) {
    server.setResponse("/x", HTTPTestResponse::text("x"));
    std::optional<dispatch::Task<std::pair<Data, HTTPURLResponse>>> call;
    std::shared_ptr<network::URLSessionDataTask> task;
    {
        URLSession session;
        call.emplace(session.data(server.url("/x")));
        task = session.dataTask(server.url("/x"));
    }
    task->resume();
    EXPECT_EQ(task->state(), network::URLSessionTask::State::completed);
    ASSERT_TRUE(task->error());
    EXPECT_EQ(task->error()->code(), URLError::cancelled);

    // The async call, awaited only now, throws instead of waiting for ever.
    auto done = std::make_shared<std::promise<int>>();
    dispatch::spawn(dispatch::globalExecutor(), [c = std::move(*call), done]() mutable -> dispatch::Task<void> {
        try {
            co_await std::move(c);
            done->set_value(0);
        } catch (const foundation::Error& e) {
            done->set_value(e.code());
        }
    });
    auto f = done->get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.get(), URLError::cancelled);
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace
