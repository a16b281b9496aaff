/*
 * Carries an HTTP response body from a URL session's delegate callbacks to a blocking reader
 * through a bounded in-memory buffer. The delegate and the stream share one State under a single
 * mutex and condition variable, and each change that could release a waiter is followed by a
 * notify. A full buffer blocks the delegate until the reader takes bytes, which keeps memory
 * bounded. Completion and cancellation are flags in that State, so they wake both sides.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/av/player/av_asset.h"
#include "platform/av/player/av_error.h"
#include "platform/av/player/player_queue.h"
#include "platform/dispatch/clock.h"
#include "platform/network/url_session.h"
#include "platform/network/url_session_delegate.h"

namespace av {
namespace {
std::atomic<std::size_t> peakBuffered{0};

// Raises the peak without a lock. A failed exchange reloads `seen`, so with n = 500 and another
// thread storing 600 first, the loop sees 600 and stops.
void notePeak(std::size_t n) {
    std::size_t seen = peakBuffered.load();
    while (n > seen && !peakBuffered.compare_exchange_weak(seen, n)) {
    }
}
}  // namespace

struct HTTPBodyStream::State {
    std::size_t bound = 0;
    std::string url;
    std::mutex mutex;
    std::condition_variable cv;
    // Also set on completion without a response, so waitForResponse cannot hang on a failed
    // connection.
    bool headArrived = false;
    bool complete = false;
    bool cancelled = false;
    std::optional<network::HTTPURLResponse> response;
    std::optional<foundation::Error> error;
    std::deque<char> bytes;
};

namespace {

// Runs on the stream's own delegate queue, so a full buffer holds only this transfer: while a
// didReceiveData call waits for room, the session queues what follows and then pauses the socket.
class BodyDelegate final : public network::URLSessionDelegate {
public:
    explicit BodyDelegate(std::shared_ptr<HTTPBodyStream::State> state) : state_(std::move(state)) {}

    void didReceiveResponse(network::URLSessionDataTask&, const network::HTTPURLResponse& response,
                            std::function<void(network::URLSessionResponseDisposition)> completion) override {
        {
            std::lock_guard lock(state_->mutex);
            state_->response = response;
            state_->headArrived = true;
        }
        state_->cv.notify_all();
        // Called after the mutex is released, so whatever the session does in answer can take it
        // again.
        completion(network::URLSessionResponseDisposition::allow);
    }

    void didReceiveData(network::URLSessionDataTask&, const foundation::Data& data) override {
        const char* from = reinterpret_cast<const char*>(data.data());
        std::size_t left = data.size();
        std::unique_lock lock(state_->mutex);
        while (left > 0) {
            // The wait gives up the mutex, so read() can make room and cancel() can end it.
            state_->cv.wait(lock, [&] { return state_->cancelled || state_->bytes.size() < state_->bound; });
            if (state_->cancelled) return;
            // Copies what fits and loops for the rest: with a bound of 10, 7 bytes buffered and 8
            // arriving, 3 go in now and 5 wait for the reader.
            std::size_t n = std::min(left, state_->bound - state_->bytes.size());
            state_->bytes.insert(state_->bytes.end(), from, from + n);
            notePeak(state_->bytes.size());
            from += n;
            left -= n;
            state_->cv.notify_all();
        }
    }

    void didCompleteWithError(network::URLSessionTask&, const std::optional<foundation::Error>& error) override {
        {
            std::lock_guard lock(state_->mutex);
            state_->complete = true;
            state_->headArrived = true;
            // The first error is kept. Bytes already buffered stay readable after it.
            if (error && !state_->error) state_->error = error;
        }
        state_->cv.notify_all();
    }

private:
    std::shared_ptr<HTTPBodyStream::State> state_;
};

network::URLSessionConfiguration bodyConfiguration() {
    auto c = network::URLSessionConfiguration::defaultConfiguration();
    c.clock = &dispatch::SystemClock::shared();
    return c;
}

}  // namespace

// The session is given a raw queue pointer while the caller keeps ownership through `queue`, so
// the queue has to outlive the session.
std::unique_ptr<network::URLSession> HTTPBodyStream::makeSession(std::shared_ptr<PlayerQueue>& queue) {
    queue = PlayerQueue::create("av.body");
    return std::make_unique<network::URLSession>(bodyConfiguration(), nullptr, queue.get());
}

// A bound of 0 becomes 1, because didReceiveData could never find room in an empty buffer and
// would wait until cancelled.
HTTPBodyStream::HTTPBodyStream(const foundation::URL& url, const std::map<std::string, std::string>& headers,
                               std::size_t bound)
    : bound_(std::max<std::size_t>(bound, 1)), state_(std::make_shared<State>()) {
    session_ = makeSession(queue_);
    begin(*session_, url, headers);
}

// Uses the caller's session, leaving `session_` and `queue_` unset, so the destructor cancels the
// task but has no queue to drain.
HTTPBodyStream::HTTPBodyStream(network::URLSession& session, const foundation::URL& url,
                               const std::map<std::string, std::string>& headers, std::size_t bound)
    : bound_(std::max<std::size_t>(bound, 1)), state_(std::make_shared<State>()) {
    begin(session, url, headers);
}

void HTTPBodyStream::begin(network::URLSession& session, const foundation::URL& url,
                           const std::map<std::string, std::string>& headers) {
    // State must be filled before resume(), since the delegate reads `bound` as soon as data
    // arrives.
    state_->bound = bound_;
    state_->url = url.absoluteString();
    network::URLRequest request(url);
    for (const auto& [k, v] : headers) request.setValue(v, k);
    task_ = session.dataTask(request);
    // The delegate shares ownership of State, so a late callback never touches freed memory.
    task_->setDelegate(std::make_shared<BodyDelegate>(state_));
    task_->resume();
}

HTTPBodyStream::~HTTPBodyStream() {
    // Cancelling comes first: it wakes a didReceiveData blocked on a full buffer, which would
    // otherwise keep sync() from returning.
    cancel();
    session_.reset();
    // Whatever the session still hands its delegate runs (and finds the stream cancelled) before
    // the queue goes.
    if (queue_) queue_->sync();
}

void HTTPBodyStream::cancel() {
    {
        std::lock_guard lock(state_->mutex);
        // Set under the mutex so a waiter cannot miss it between testing its condition and going
        // to sleep.
        state_->cancelled = true;
    }
    state_->cv.notify_all();
    if (task_) task_->cancel();
}

std::optional<foundation::Error> HTTPBodyStream::waitForResponse() {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->headArrived || state_->cancelled; });
    // A response that arrived before the cancellation is still judged by its status code.
    if (state_->cancelled && !state_->response)
        return foundation::makeURLError(foundation::URLError::cancelled, state_->url);
    if (!state_->response) return state_->error;
    return errorForHTTPStatus(state_->response->statusCode(), state_->url);
}

std::optional<network::HTTPURLResponse> HTTPBodyStream::response() const {
    std::lock_guard lock(state_->mutex);
    return state_->response;
}

// Returns the bytes copied, 0 at the end of the body, or -1 on failure or cancellation. `size`
// should be positive, since 0 would read as the end.
std::ptrdiff_t HTTPBodyStream::read(char* into, std::size_t size) {
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->cancelled || state_->complete || !state_->bytes.empty(); });
    if (state_->cancelled) return -1;
    // Reached only once complete and drained, so an error surfaces after the bytes received before
    // it.
    if (state_->bytes.empty()) return state_->error ? -1 : 0;
    std::size_t n = std::min(size, state_->bytes.size());
    std::copy_n(state_->bytes.begin(), n, into);
    state_->bytes.erase(state_->bytes.begin(), state_->bytes.begin() + std::ptrdiff_t(n));
    lock.unlock();
    state_->cv.notify_all();
    return std::ptrdiff_t(n);
}

std::string HTTPBodyStream::peek(std::size_t count) {
    std::unique_lock lock(state_->mutex);
    // The buffer never exceeds the bound, so waiting for more would stall: a peek of 4096 with a
    // bound of 1024 waits for 1024.
    count = std::min(count, bound_);
    state_->cv.wait(lock, [&] { return state_->cancelled || state_->complete || state_->bytes.size() >= count; });
    // Shorter than asked when the body ended or was cancelled early. Nothing is removed, so read()
    // returns the same bytes.
    std::size_t n = std::min(count, state_->bytes.size());
    return std::string(state_->bytes.begin(), state_->bytes.begin() + std::ptrdiff_t(n));
}

std::optional<foundation::Error> HTTPBodyStream::failure() const {
    std::lock_guard lock(state_->mutex);
    // A recorded transfer error takes precedence over the generic cancelled one.
    if (state_->cancelled && !state_->error)
        return foundation::makeURLError(foundation::URLError::cancelled, state_->url);
    return state_->error;
}

std::size_t HTTPBodyStream::bufferedBytes() const {
    std::lock_guard lock(state_->mutex);
    return state_->bytes.size();
}

// One peak for all streams in the process, not for a single instance.
std::size_t HTTPBodyStream::peakBufferedBytes() { return peakBuffered.load(); }
void HTTPBodyStream::resetPeakBufferedBytes() { peakBuffered.store(0); }

}  // namespace av
