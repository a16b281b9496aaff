#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/network/http_url_response.h"
#include "platform/network/url_request.h"
#include "platform/network/url_session_task.h"

namespace network {

// What to do with a response head.
enum class URLSessionResponseDisposition { cancel = 0, allow = 1 };

// How a challenge is answered.
enum class URLSessionAuthChallengeDisposition {
    useCredential = 0,
    performDefaultHandling = 1,
    cancelAuthenticationChallenge = 2,
    rejectProtectionSpace = 3,
};

// The server's certificate chain as the TLS handshake presented it, and why the system's check
// refused it.
struct ServerTrust {
    std::string host;
    int port = 443;
    // Leaf first, each certificate as a PEM block ("-----BEGIN CERTIFICATE-----...").
    std::vector<std::string> certificateChainPEM;
    // The system check's verdict: the text of the verification failure.
    std::string evaluationError;
    // The same certificates in DER.
    std::vector<foundation::Data> certificateChainDER() const;
};

struct URLProtectionSpace {
    static constexpr const char* authenticationMethodServerTrust = "NSURLAuthenticationMethodServerTrust";
    std::string host;
    int port = 443;
    std::string protocol = "https";
    std::string authenticationMethod = authenticationMethodServerTrust;
    std::optional<ServerTrust> serverTrust;
};

struct URLAuthenticationChallenge {
    URLProtectionSpace protectionSpace;
    int previousFailureCount = 0;
};

struct URLCredential {
    // A credential that accepts the chain of `trust` without evaluating it.
    static URLCredential forTrust(const ServerTrust& trust) { return URLCredential{trust}; }
    std::optional<ServerTrust> trust;
};

// The callbacks of a session (or of one task). Every method has a default that does what the
// session would do without a delegate; override the ones you need. All calls arrive on the
// session's delegate executor, one at a time, in the order the events happened.
//
// Server trust: the session verifies certificates itself; only when that verification fails is
// the delegate asked (with the chain it saw). Answering useCredential with a credential accepts the
// server for this task: the request is made again, pinned to the public key of the approved leaf
// certificate (a server with another key fails with serverCertificateUntrusted). Other answers
// fail the task (cancel gives cancelled, the rest the certificate error).
class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;

    using ChallengeCompletion = std::function<void(URLSessionAuthChallengeDisposition, std::optional<URLCredential>)>;
    virtual void didReceiveChallenge(const URLAuthenticationChallenge& challenge, ChallengeCompletion completion) {
        (void)challenge;
        completion(URLSessionAuthChallengeDisposition::performDefaultHandling, std::nullopt);
    }

    // A task was made by one of the async calls (data(for:), download(for:), upload).
    virtual void didCreateTask(URLSessionTask& task) { (void)task; }

    // A 301, 302, 303, 307 or 308 answer with a Location. Call completion with the request to
    // follow (newRequest, or a rewritten one), or nullopt to stop: the redirect answer is then the
    // task's final response, body included.
    virtual void willPerformHTTPRedirection(URLSessionTask& task, const HTTPURLResponse& response,
                                            URLRequest newRequest,
                                            std::function<void(std::optional<URLRequest>)> completion) {
        (void)task;
        (void)response;
        completion(std::move(newRequest));
    }

    // The final response head of a data or upload task, before any body byte. No body is read until
    // completion is called; cancel ends the task with cancelled.
    virtual void didReceiveResponse(URLSessionDataTask& task, const HTTPURLResponse& response,
                                    std::function<void(URLSessionResponseDisposition)> completion) {
        (void)task;
        (void)response;
        completion(URLSessionResponseDisposition::allow);
    }

    // Body bytes of a data or upload task, in order. Bytes that arrive while an earlier call waits
    // for the delegate executor are merged into it, and the transfer pauses while several MiB wait.
    virtual void didReceiveData(URLSessionDataTask& task, const foundation::Data& data) {
        (void)task;
        (void)data;
    }

    virtual void didSendBodyData(URLSessionTask& task, std::int64_t bytesSent, std::int64_t totalBytesSent,
                                 std::int64_t totalBytesExpectedToSend) {
        (void)task;
        (void)bytesSent;
        (void)totalBytesSent;
        (void)totalBytesExpectedToSend;
    }

    // Progress of a download task (totalBytesExpectedToWrite is -1 when unknown). Like
    // didSendBodyData, progress that piles up behind a waiting call is merged into it.
    virtual void didWriteData(URLSessionDownloadTask& task, std::int64_t bytesWritten, std::int64_t totalBytesWritten,
                              std::int64_t totalBytesExpectedToWrite) {
        (void)task;
        (void)bytesWritten;
        (void)totalBytesWritten;
        (void)totalBytesExpectedToWrite;
    }

    // The downloaded body is in `location`; the file is removed when this returns, so move or read
    // it here.
    virtual void didFinishDownloadingTo(URLSessionDownloadTask& task, const std::filesystem::path& location) {
        (void)task;
        (void)location;
    }

    virtual void didFinishCollectingMetrics(URLSessionTask& task, const URLSessionTaskMetrics& metrics) {
        (void)task;
        (void)metrics;
    }

    // Last call for a task. `error` is absent on success (4xx and 5xx answers are successes).
    virtual void didCompleteWithError(URLSessionTask& task, const std::optional<foundation::Error>& error) {
        (void)task;
        (void)error;
    }
};

}  // namespace network
