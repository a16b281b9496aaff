/*
 * Lets tests drive the asynchronous URLSession from straight-line code. fetch starts one data task
 * and blocks until its completion handler has delivered a FetchResult or a time limit has passed.
 * RecordingDelegate serves tests that care about the steps: its callbacks log an event and store
 * what they received through record(), then answer from settings the test made beforehand.
 * Callbacks and test may run on different threads, so the log and results are written under one
 * mutex, and waitForCompletion is how a test learns that the task is done.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/network/url_session.h"

namespace network::testing {

// What a completion handler received.
struct FetchResult {
    std::optional<foundation::Data> data;
    std::optional<HTTPURLResponse> response;
    std::optional<foundation::Error> error;

    // Gives 0 when there is no error, so a test can compare the code without checking the optional
    // first.
    int errorCode() const { return error ? error->code() : 0; }
    std::string body() const { return data ? data->toString() : std::string(); }
};

// Runs a data task with a completion handler and waits (for real, bounded) for it.
inline FetchResult fetch(URLSession& session, URLRequest request,
                         std::chrono::seconds limit = std::chrono::seconds(30)) {
    // Shared with the completion handler, because after a timeout the handler may still run when
    // this function has returned; its late result is then simply dropped.
    auto promise = std::make_shared<std::promise<FetchResult>>();
    auto future = promise->get_future();
    auto task = session.dataTask(std::move(request), [promise](auto data, auto response, auto error) {
        promise->set_value(FetchResult{std::move(data), std::move(response), std::move(error)});
    });
    task->resume();
    // On timeout the task is cancelled and the caller gets a made-up result with
    // URLError::unknown, no data and no response, so a stuck task fails the test instead of
    // blocking it.
    if (future.wait_for(limit) != std::future_status::ready) {
        task->cancel();
        return FetchResult{std::nullopt, std::nullopt, foundation::makeURLError(foundation::URLError::unknown)};
    }
    return future.get();
}

// A delegate that writes down what happens, for tests. Events are short texts in arrival order:
// "response 200", "data 5", "redirect 302 http://...", "write 5/10", "finish", "complete",
// "complete -1001", "sent 3/3".
class RecordingDelegate : public URLSessionDelegate {
public:
    // With nullopt, didReceiveResponse never calls its completion, so the session gets no answer
    // to the response.
    std::optional<URLSessionResponseDisposition> responseAnswer = URLSessionResponseDisposition::allow;
    // Set to refuse redirects (nullopt) or rewrite them.
    std::function<std::optional<URLRequest>(const HTTPURLResponse&, URLRequest)> redirectRule;
    // nullopt: accept any certificate chain; else answer with this disposition and no credential.
    std::optional<URLSessionAuthChallengeDisposition> challengeAnswer;

    void didReceiveChallenge(const URLAuthenticationChallenge& challenge, ChallengeCompletion completion) override {
        // Logged before the answer is given, so this event comes ahead of what the answer sets
        // off. Accepting, the default, requires a challenge that carries a serverTrust, since it
        // is dereferenced.
        record("challenge " + challenge.protectionSpace.host, [&] { challenges.push_back(challenge); });
        if (!challengeAnswer) {
            completion(URLSessionAuthChallengeDisposition::useCredential,
                       URLCredential::forTrust(*challenge.protectionSpace.serverTrust));
        } else {
            completion(*challengeAnswer, std::nullopt);
        }
    }
    void willPerformHTTPRedirection(URLSessionTask&, const HTTPURLResponse& response, URLRequest newRequest,
                                    std::function<void(std::optional<URLRequest>)> completion) override {
        record("redirect " + std::to_string(response.statusCode()) + " " + newRequest.url.absoluteString());
        // Without a rule the proposed request is followed unchanged. The event is recorded first
        // because newRequest is moved from here.
        completion(redirectRule ? redirectRule(response, std::move(newRequest))
                                : std::optional<URLRequest>(std::move(newRequest)));
    }
    void didReceiveResponse(URLSessionDataTask&, const HTTPURLResponse& response,
                            std::function<void(URLSessionResponseDisposition)> completion) override {
        record("response " + std::to_string(response.statusCode()));
        if (responseAnswer) completion(*responseAnswer);
    }
    void didReceiveData(URLSessionDataTask&, const foundation::Data& data) override {
        // The event text is just "data", without a size; the bytes of all calls are joined in
        // `body`.
        record("data", [&] { body.append(data); });
    }
    void didSendBodyData(URLSessionTask&, std::int64_t, std::int64_t total, std::int64_t expected) override {
        // Uses the running total, not the size of the latest step: after 3 of 3 bytes the text is
        // "sent 3/3".
        record("sent " + std::to_string(total) + "/" + std::to_string(expected));
    }
    void didWriteData(URLSessionDownloadTask&, std::int64_t, std::int64_t total, std::int64_t expected) override {
        record("write " + std::to_string(total) + "/" + std::to_string(expected));
    }
    void didFinishDownloadingTo(URLSessionDownloadTask&, const std::filesystem::path& location) override {
        // The file is read during the callback, so its content stays available if the file is
        // moved or deleted later. Reading happens outside the lock, and a file that cannot be
        // opened gives an empty text.
        std::string content;
        if (FILE* f = std::fopen(location.c_str(), "rb")) {
            char buf[65536];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, n);
            std::fclose(f);
        }
        record("finish", [&] {
            downloadedFile = location;
            downloadedContent = content;
        });
    }
    void didFinishCollectingMetrics(URLSessionTask&, const URLSessionTaskMetrics& m) override {
        record("metrics", [&] { metrics = m; });
    }
    void didCompleteWithError(URLSessionTask&, const std::optional<foundation::Error>& error) override {
        record(error ? "complete " + std::to_string(error->code()) : std::string("complete"), [&] {
            completed = true;
            completionError = error;
        });
    }

    bool waitForCompletion(std::chrono::seconds limit = std::chrono::seconds(30)) {
        std::unique_lock lock(mutex);
        // Returns false when the limit passes first. `completed` is never set back, so use a new
        // delegate for each task you wait for.
        return changed.wait_for(lock, limit, [&] { return completed; });
    }
    std::vector<std::string> eventsSnapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
    // Events without the repeated "data", "write" and "sent" lines.
    std::vector<std::string> milestones() {
        // Works on a snapshot, so the lock is not held while filtering. What remains does not
        // depend on how the transfer was split into pieces.
        std::vector<std::string> out;
        for (const auto& e : eventsSnapshot())
            if (e != "data" && e.rfind("write ", 0) != 0 && e.rfind("sent ", 0) != 0) out.push_back(e);
        return out;
    }

    // The callbacks write the results below while holding this mutex. Read them after
    // waitForCompletion has returned true, or lock it yourself.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    foundation::Data body;
    bool completed = false;
    std::optional<foundation::Error> completionError;
    std::optional<std::filesystem::path> downloadedFile;
    std::string downloadedContent;
    std::optional<URLSessionTaskMetrics> metrics;
    std::vector<URLAuthenticationChallenge> challenges;

private:
    // The default type is needed because F cannot be deduced from a default argument; it lets
    // callers pass an event alone.
    template <class F = void (*)()>
    void record(
        std::string event, F&& also = [] {}) {
        {
            std::lock_guard lock(mutex);
            events.push_back(std::move(event));
            // Runs under the same lock as the push, so a reader holding the mutex sees the event
            // and its data together. It must not lock the mutex again or call back into the
            // session.
            also();
        }
        changed.notify_all();
    }
};

}  // namespace network::testing
