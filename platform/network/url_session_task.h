#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/date.h"
#include "platform/foundation/error.h"
#include "platform/network/http_url_response.h"
#include "platform/network/url_request.h"

namespace network {

class URLSessionDelegate;

namespace detail {
class SessionCore;
struct TaskImpl;
}  // namespace detail

// Timings of one request/response exchange (one hop of a redirect chain), from the transfer
// library's clock. Absent dates are steps that did not happen (a reused connection has no connect).
struct URLSessionTaskTransactionMetrics {
    std::optional<foundation::URL> requestURL;
    std::optional<int> statusCode;
    std::optional<foundation::Date> fetchStartDate;
    std::optional<foundation::Date> domainLookupStartDate;
    std::optional<foundation::Date> domainLookupEndDate;
    std::optional<foundation::Date> connectStartDate;
    std::optional<foundation::Date> connectEndDate;
    std::optional<foundation::Date> secureConnectionStartDate;
    std::optional<foundation::Date> secureConnectionEndDate;
    std::optional<foundation::Date> requestStartDate;
    std::optional<foundation::Date> responseStartDate;
    std::optional<foundation::Date> responseEndDate;
    std::optional<std::string> networkProtocolName;  // "http/1.1", "h2"
    bool isReusedConnection = false;
    std::int64_t countOfResponseBodyBytesReceived = 0;
};

struct URLSessionTaskMetrics {
    std::vector<URLSessionTaskTransactionMetrics> transactionMetrics;
    foundation::Date taskIntervalStart;
    double taskIntervalDuration = 0;
    int redirectCount = 0;
};

// One transfer. Made by a URLSession, suspended until resume(). Every member is safe to call from
// any thread.
class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
public:
    enum class State { running = 0, suspended = 1, canceling = 2, completed = 3 };
    enum class Kind { data, download, upload };

    virtual ~URLSessionTask();
    URLSessionTask(const URLSessionTask&) = delete;
    URLSessionTask& operator=(const URLSessionTask&) = delete;

    // Unique within the session, counting from 1.
    std::uint64_t taskIdentifier() const;
    Kind kind() const;

    std::optional<std::string> taskDescription() const;
    void setTaskDescription(std::optional<std::string> description);

    const URLRequest& originalRequest() const;
    // The request of the hop running now (after redirects, the last one).
    URLRequest currentRequest() const;
    // The final response once its head has arrived.
    std::optional<HTTPURLResponse> response() const;
    // Set when the task completed with an error.
    std::optional<foundation::Error> error() const;
    State state() const;

    // Body bytes received so far (after content decoding) and the length the response announced
    // (-1 when unknown, and for encoded bodies, whose decoded size is not known in advance).
    std::int64_t countOfBytesReceived() const;
    std::int64_t countOfBytesExpectedToReceive() const;
    std::int64_t countOfBytesSent() const;
    std::int64_t countOfBytesExpectedToSend() const;

    // Starts (or continues a suspended) transfer.
    void resume();
    // Holds the transfer: no bytes are read until resume(). The idle timeout does not run meanwhile.
    void suspend();
    // Stops the transfer; it completes with URLError cancelled (-999) unless it already completed.
    void cancel();

    // A delegate for this task alone, used in place of the session's for the task's events
    // (redirects, response, data, progress, completion); server-trust challenges still go to the
    // session's delegate. Set it before resume().
    void setDelegate(std::shared_ptr<URLSessionDelegate> delegate);
    std::shared_ptr<URLSessionDelegate> delegate() const;

    // Called on the session's network thread each time countOfBytesReceived changes, with
    // (received, expected or -1). Set it before resume(). Keep it short.
    void setBytesReceivedObserver(std::function<void(std::int64_t, std::int64_t)> observer);

    // A response body longer than this fails the task with dataLengthExceedsMaximum (-1103).
    // Set it before resume().
    void setMaximumResponseBodyLength(std::optional<std::int64_t> bytes);

    // Tasks are made by URLSession only (the argument type is private to it).
    explicit URLSessionTask(std::unique_ptr<detail::TaskImpl> impl);

private:
    friend class detail::SessionCore;
    std::unique_ptr<detail::TaskImpl> impl_;
};

class URLSessionDataTask : public URLSessionTask {
public:
    using URLSessionTask::URLSessionTask;
};

class URLSessionUploadTask : public URLSessionDataTask {
public:
    using URLSessionDataTask::URLSessionDataTask;
};

class URLSessionDownloadTask : public URLSessionTask {
public:
    using URLSessionTask::URLSessionTask;
};

}  // namespace network
