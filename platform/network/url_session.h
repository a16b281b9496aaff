#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/url.h"
#include "platform/network/http_url_response.h"
#include "platform/network/url_request.h"
#include "platform/network/url_session_configuration.h"
#include "platform/network/url_session_delegate.h"
#include "platform/network/url_session_task.h"

namespace network {

namespace detail {
class SessionCore;
}

// HTTP(S) loading on libcurl. Each session runs its transfers on one network thread of its own
// (a curl multi handle); delegate calls and completion handlers run on the delegate executor,
// which must be serial (the main executor or a SerialExecutor). Without one the session makes a
// serial queue.
//
// Behaviour worth knowing:
// - Redirects are followed by the session itself, one hop at a time, so the delegate sees each one
//   (301/302 turn a POST into a GET, 303 turns anything but HEAD into a GET, 307/308 keep the method
//   and body). More than configuration.maximumRedirects fails with httpTooManyRedirects.
// - 4xx and 5xx answers are responses, not errors.
// - gzip, deflate, br and zstd bodies are decoded unless the request sets Accept-Encoding itself
//   (then the body arrives as the server sent it).
// - Transport failures are URL errors (foundation::URLError codes) with the curl error as the
//   underlying error (domain "org.curl.easy").
// - Credentials (Authorization, Proxy-Authorization, Cookie) are not carried to another origin
//   by a redirect; the delegate may put them back in the request it returns.
// - Cookies that responses set (redirects included) are kept in the session's cookie store
//   (configuration().httpCookieStorage, in memory) and sent with later matching requests.
// - Bodies collected in memory stop at configuration.maximumResponseBytes; bodies streamed to a
//   delegate are handed over in merged pieces, and the transfer pauses while the delegate is
//   several MiB behind.
// - Timeouts run on the dispatch clock (configuration.clock).
// - Destroying the session cancels its unfinished tasks; their completions still arrive.
class URLSession {
public:
    explicit URLSession(URLSessionConfiguration configuration = URLSessionConfiguration::defaultConfiguration(),
                        std::shared_ptr<URLSessionDelegate> delegate = nullptr,
                        dispatch::Executor* delegateExecutor = nullptr);
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    // The process-wide session: default configuration, no delegate. Never destroyed.
    static URLSession& shared();

    const URLSessionConfiguration& configuration() const;
    const std::shared_ptr<URLSessionDelegate>& delegate() const;
    dispatch::Executor& delegateExecutor() const;

    // --- Tasks reporting to the delegate (all start suspended: call resume()).
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request);
    std::shared_ptr<URLSessionDataTask> dataTask(const foundation::URL& url);
    std::shared_ptr<URLSessionDownloadTask> downloadTask(URLRequest request);
    std::shared_ptr<URLSessionDownloadTask> downloadTask(const foundation::URL& url);
    std::shared_ptr<URLSessionUploadTask> uploadTask(URLRequest request, foundation::Data body);
    std::shared_ptr<URLSessionUploadTask> uploadTask(URLRequest request, std::filesystem::path fromFile);

    // --- Tasks with a completion handler: the body is collected and handed over at the end; the
    // delegate is asked about redirects and server trust but gets no response, data or completion
    // calls. The handler runs on `executor`, or on the delegate executor when none is given. Exactly
    // one of (data or file) and error is set; the response is set once a head arrived.
    using DataCompletion = std::function<void(std::optional<foundation::Data>, std::optional<HTTPURLResponse>,
                                              std::optional<foundation::Error>)>;
    // The file is removed when the handler returns: move it to keep it.
    using DownloadCompletion = std::function<void(std::optional<std::filesystem::path>, std::optional<HTTPURLResponse>,
                                                  std::optional<foundation::Error>)>;

    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, DataCompletion completion,
                                                 dispatch::Executor* executor = nullptr);
    std::shared_ptr<URLSessionDownloadTask> downloadTask(URLRequest request, DownloadCompletion completion,
                                                         dispatch::Executor* executor = nullptr);
    std::shared_ptr<URLSessionUploadTask> uploadTask(URLRequest request, foundation::Data body,
                                                     DataCompletion completion, dispatch::Executor* executor = nullptr);
    std::shared_ptr<URLSessionUploadTask> uploadTask(URLRequest request, std::filesystem::path fromFile,
                                                     DataCompletion completion, dispatch::Executor* executor = nullptr);

    // --- Async calls: throw foundation::Error (URL-error domain). Cancelling the awaiting task
    // cancels the transfer, which then throws URLError cancelled (-999). `delegate` (optional) is a
    // task delegate that gets didCreateTask, redirects, progress and metrics.
    dispatch::Task<std::pair<foundation::Data, HTTPURLResponse>> data(
        URLRequest request, std::shared_ptr<URLSessionDelegate> delegate = nullptr);
    dispatch::Task<std::pair<foundation::Data, HTTPURLResponse>> data(
        foundation::URL url, std::shared_ptr<URLSessionDelegate> delegate = nullptr);
    // The file is the caller's: it lives in the temporary folder until the caller moves or removes it.
    dispatch::Task<std::pair<std::filesystem::path, HTTPURLResponse>> download(
        URLRequest request, std::shared_ptr<URLSessionDelegate> delegate = nullptr);
    dispatch::Task<std::pair<foundation::Data, HTTPURLResponse>> upload(
        URLRequest request, foundation::Data body, std::shared_ptr<URLSessionDelegate> delegate = nullptr);
    dispatch::Task<std::pair<foundation::Data, HTTPURLResponse>> upload(
        URLRequest request, std::filesystem::path fromFile, std::shared_ptr<URLSessionDelegate> delegate = nullptr);

    // Cancels every unfinished task.
    void invalidateAndCancel();

    // Tasks made and not yet completed.
    std::vector<std::shared_ptr<URLSessionTask>> allTasks() const;

private:
    std::shared_ptr<detail::SessionCore> core_;
};

}  // namespace network
