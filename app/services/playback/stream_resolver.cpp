/*
 * Finds the final address of a stream by following HTTP redirects one step at a time. resolve()
 * returns direct media addresses untouched, then tries a small cache, and otherwise lets
 * followRedirects() and probeHTTP() call each other until an answer is no redirect. A probe is a
 * GET that is cancelled as soon as its response head arrives; ProbeDelegate passes that head to
 * the waiting coroutine. The cache and its order list have no lock, so they are used only after
 * resolve() has entered the actor. Addresses are redacted before they are logged.
 */
#include "app/services/playback/stream_resolver.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/services/foundation/localized_error.h"
#include "platform/dispatch/continuation.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url_components.h"
#include "platform/network/http_url_response.h"
#include "platform/network/url_request.h"
#include "platform/network/url_session.h"
#include "platform/network/url_session_delegate.h"

namespace orvane {

StreamResolverError::StreamResolverError(Case c) : case_(c) {
    switch (c) {
        case Case::invalidResponse:
            description_ = "Invalid response from stream server";
            break;
        case Case::tooManyRedirects:
            description_ = "Too many redirects while resolving stream URL";
            break;
        case Case::unsupportedFormat:
            description_ = "Unsupported stream format";
            break;
        case Case::invalidManifest:
            description_ = "Invalid stream manifest";
            break;
        // invalidURL, httpError and networkError need details for their text, so their factory
        // functions set the description after this constructor.
        default:
            break;
    }
}

StreamResolverError StreamResolverError::invalidURL(std::string address) {
    StreamResolverError e(Case::invalidURL);
    // The description is built before address is moved into the error; the other way round it
    // would read a moved-from string.
    e.description_ = "Invalid stream URL: " + address;
    e.address_ = std::move(address);
    return e;
}

StreamResolverError StreamResolverError::httpError(int statusCode) {
    StreamResolverError e(Case::httpError);
    e.statusCode_ = statusCode;
    e.description_ = "Stream server returned HTTP error: " + std::to_string(statusCode);
    return e;
}

StreamResolverError StreamResolverError::networkError(std::exception_ptr underlying) {
    StreamResolverError e(Case::networkError);
    // The text is taken from underlying while it still holds the exception, before the move below.
    e.description_ = "Network error while resolving stream: " + localizedDescriptionOf(underlying);
    e.underlying_ = std::move(underlying);
    return e;
}

// Hands each probe's first response head to the waiting resolution and stops the transfer
// there; redirect answers are handed back too, so the resolver counts its own steps.
struct StreamResolver::ProbeDelegate final : network::URLSessionDelegate {
    using Waiter = dispatch::ThrowingContinuation<network::HTTPURLResponse>;

    void add(std::uint64_t task, Waiter waiter) {
        std::lock_guard lock(mutex);
        waiters.emplace(task, std::move(waiter));
    }
    // Removes the waiter while handing it out, so whichever callback comes first resumes the
    // continuation and later ones find nothing. The caller resumes it after the lock has been
    // released.
    std::optional<Waiter> take(std::uint64_t task) {
        std::lock_guard lock(mutex);
        auto it = waiters.find(task);
        if (it == waiters.end()) return std::nullopt;
        auto waiter = std::move(it->second);
        waiters.erase(it);
        return waiter;
    }

    void willPerformHTTPRedirection(network::URLSessionTask&, const network::HTTPURLResponse&, network::URLRequest,
                                    std::function<void(std::optional<network::URLRequest>)> completion) override {
        // Refusing the redirect makes the 3xx answer itself the task's response, which probeHTTP()
        // needs in order to read Location and count the step.
        completion(std::nullopt);
    }
    void didReceiveResponse(network::URLSessionDataTask& task, const network::HTTPURLResponse& response,
                            std::function<void(network::URLSessionResponseDisposition)> completion) override {
        if (auto waiter = take(task.taskIdentifier())) waiter->resume(response);
        // Only the head matters. Cancelling keeps the body, which for a live stream may have no
        // end, from being downloaded.
        completion(network::URLSessionResponseDisposition::cancel);
    }
    void didCompleteWithError(network::URLSessionTask& task, const std::optional<foundation::Error>& error) override {
        // After a normal probe the waiter is already gone, and the completion caused by the cancel
        // is ignored here. What remains are tasks that ended before a response head was delivered:
        // they fail with their error, use the response the task holds, or report an invalid
        // response.
        auto waiter = take(task.taskIdentifier());
        if (!waiter) return;
        if (error) {
            waiter->resumeThrowing(std::make_exception_ptr(*error));
        } else if (auto response = task.response()) {
            waiter->resume(*response);
        } else {
            waiter->resumeThrowing(std::make_exception_ptr(StreamResolverError::invalidResponse()));
        }
    }

    std::mutex mutex;
    std::unordered_map<std::uint64_t, Waiter> waiters;
};

network::URLSessionConfiguration StreamResolver::defaultConfiguration() {
    auto c = network::URLSessionConfiguration::defaultConfiguration();
    c.timeoutIntervalForRequest = requestTimeout;
    c.timeoutIntervalForResource = resourceTimeout;
    c.httpMaximumConnectionsPerHost = 10;
    c.requestCachePolicy = network::URLRequestCachePolicy::reloadIgnoringLocalCacheData;
    return c;
}

const std::shared_ptr<StreamResolver>& StreamResolver::shared() {
    static const std::shared_ptr<StreamResolver> instance = make();
    return instance;
}

std::shared_ptr<StreamResolver> StreamResolver::make(network::URLSessionConfiguration configuration) {
    return std::shared_ptr<StreamResolver>(new StreamResolver(std::move(configuration)));
}

// The session is constructed with delegate_, so delegate_ has to be initialised before
// urlSession_.
StreamResolver::StreamResolver(network::URLSessionConfiguration configuration)
    : Actor("com.Orvane.stream.resolver"),
      delegate_(std::make_shared<ProbeDelegate>()),
      urlSession_(std::make_unique<network::URLSession>(std::move(configuration), delegate_)) {}

StreamResolver::~StreamResolver() = default;

namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// A parsable address is judged by its path alone, so "/a/list.M3U8?x=1" counts as a playlist while
// a ".m3u8" inside the query does not. The substring search is only for text that does not parse
// as a URL.
bool StreamResolver::isHLSPlaylist(const std::string& address) {
    if (auto url = foundation::URL::fromString(address)) return endsWith(foundation::lowercased(url->path()), ".m3u8");
    return foundation::lowercased(address).find(".m3u8") != std::string::npos;
}

// A resolved address whose query has one of the listed names is not kept, since its credentials
// may run out and a cached copy would then fail. Names are compared in lower case and values are
// ignored.
bool StreamResolver::isCacheable(const std::string& resolved) {
    auto components = foundation::URLComponents::fromString(resolved);
    if (!components) return true;
    auto items = components->queryItems();
    if (!items || items->empty()) return true;
    static const std::unordered_set<std::string> expiring = {"token",     "lvtoken", "expires",
                                                             "signature", "auth",    "session"};
    for (const auto& item : *items)
        if (expiring.count(foundation::lowercased(item.name))) return false;
    return true;
}

namespace {

// Keeps empty pieces: "/a/b" gives "", "a" and "b". The path check in redactedForLog() counts on
// that leading empty piece, and joining the pieces with the separator restores the text. The views
// point into the argument.
std::vector<std::string_view> splitView(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

// Looks only at the part before the first dot, so "123.ts" and "123" pass, while ".ts" and
// "12a.ts" do not.
bool isStreamIdSegment(std::string_view segment) {
    auto dot = segment.find('.');
    auto id = segment.substr(0, dot);
    return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::string StreamResolver::redactedForLog(const std::string& address) {
    constexpr std::string_view hidden = "<redacted>";
    std::string_view text = address;
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos) return address;
    const auto authorityStart = schemeEnd + 3;
    // Each search begins where the previous part ended, and a missing delimiter counts as the end
    // of the text. Parts that are absent therefore become empty ranges instead of npos.
    const auto authorityEnd = std::min(text.find_first_of("/?#", authorityStart), text.size());
    const auto pathEnd = std::min(text.find_first_of("?#", authorityEnd), text.size());
    const auto queryEnd = std::min(text.find('#', pathEnd), text.size());

    std::string out(text.substr(0, authorityStart));
    auto authority = text.substr(authorityStart, authorityEnd - authorityStart);
    // Cuts at the last '@', so a user part that contains '@' itself is hidden whole. The '@' and
    // the host stay readable.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        out += hidden;
        out += authority.substr(at);
    } else {
        out += authority;
    }

    // Portal stream paths carry the account: /live/<user>/<password>/<id>, or /<user>/<password>/<id>.
    auto path = text.substr(authorityEnd, pathEnd - authorityEnd);
    auto segments = splitView(path, '/');
    static const std::unordered_set<std::string_view> kinds = {"live", "movie", "series", "timeshift"};
    // Index of the user segment. "/live/u/p/123.ts" splits into five pieces with the user at 2;
    // "/u/p/123.ts" splits into four with the user at 1. In both cases the size has to be first +
    // 3.
    const std::size_t first = segments.size() == 5 && kinds.count(segments[1]) ? 2 : 1;
    if (path.starts_with('/') && segments.size() == first + 3 && !segments[first].empty() &&
        !segments[first + 1].empty() && isStreamIdSegment(segments[first + 2])) {
        segments[first] = hidden;
        segments[first + 1] = hidden;
    }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i) out += '/';
        out += segments[i];
    }

    if (pathEnd < queryEnd) {
        static const std::unordered_set<std::string> secret = {"username",  "user",    "password", "pass",
                                                               "pwd",       "token",   "lvtoken",  "auth",
                                                               "signature", "session", "key",      "api_key"};
        out += '?';
        auto items = splitView(text.substr(pathEnd + 1, queryEnd - pathEnd - 1), '&');
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i) out += '&';
            auto eq = items[i].find('=');
            // Only the value is replaced. The name is compared in lower case but written as it
            // came, so "Token=abc" keeps "Token=". An item without '=' is copied unchanged.
            if (eq != std::string_view::npos && secret.count(foundation::lowercased(items[i].substr(0, eq)))) {
                out += items[i].substr(0, eq + 1);
                out += hidden;
            } else {
                out += items[i];
            }
        }
    }
    out += text.substr(queryEnd);
    return out;
}

// A hit moves the entry to the front of order_, which runs from most to least recently used.
// splice() relinks the node without invalidating the iterators kept in cache_.
std::optional<std::string> StreamResolver::cached(const std::string& key) {
    auto it = cache_.find(key);
    if (it == cache_.end()) return std::nullopt;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
}

void StreamResolver::store(const std::string& key, std::string value) {
    // An existing key is updated in place, so order_ never holds two nodes for one key.
    if (auto it = cache_.find(key); it != cache_.end()) {
        it->second->second = std::move(value);
        order_.splice(order_.begin(), order_, it->second);
        return;
    }
    order_.emplace_front(key, std::move(value));
    cache_[key] = order_.begin();
    if (order_.size() > cacheCountLimit) {
        // The map entry goes first because the key used to find it lives in the list node that
        // pop_back() destroys.
        cache_.erase(order_.back().first);
        order_.pop_back();
    }
}

std::size_t StreamResolver::cachedCount() const { return cache_.size(); }

dispatch::Task<std::string> StreamResolver::resolve(std::string address) {
    // Everything after this line runs on the actor, which is what lets cached() and store() work
    // without a lock.
    co_await isolated();
    const auto shown = redactedForLog(address);
    // The first two tests look at the end of the whole address and are case-sensitive, so
    // "/1.ts?x=1" is still probed. The playlist test ignores the query.
    if (endsWith(address, ".ts") || endsWith(address, ".mp4") || isHLSPlaylist(address)) {
        logger_.debug("[AVPlayer] Bypassing resolution for direct stream URL: %s", shown);
        co_return address;
    }
    if (auto hit = cached(address)) {
        logger_.debug("[AVPlayer] Using cached resolution for %s", shown);
        co_return *hit;
    }
    auto url = foundation::URL::fromString(address);
    if (!url) throw StreamResolverError::invalidURL(address);
    logger_.debug("[AVPlayer] Resolving AVPlayer stream URL: %s", shown);
    auto resolved = co_await followRedirects(*url, 0);
    // Stored under the address the caller gave and not under the last redirect, so the next call
    // with the same address needs no probe.
    if (isCacheable(resolved)) store(address, resolved);
    logger_.debug("[AVPlayer] Resolved %s to %s", shown, redactedForLog(resolved));
    co_return resolved;
}

dispatch::Task<std::string> StreamResolver::followRedirects(foundation::URL url, int redirectCount) {
    // The count starts at 0 and is checked before each probe, so at most maxRedirects requests are
    // sent. A redirect in the answer to the last one ends here with an error.
    if (redirectCount >= maxRedirects) throw StreamResolverError::tooManyRedirects();
    auto scheme = foundation::lowercased(url.scheme().value_or(""));
    // Other schemes cannot be probed over HTTP, so a redirect to one ends the search and that
    // address is the result.
    if (scheme == "http" || scheme == "https") co_return co_await probeHTTP(url, redirectCount);
    co_return url.absoluteString();
}

namespace {

// Sends the probe and waits for its response head.
dispatch::Task<network::HTTPURLResponse> awaitHead(std::shared_ptr<StreamResolver::ProbeDelegate> delegate,
                                                   network::URLSession* session, network::URLRequest request) {
    auto task = session->dataTask(std::move(request));
    co_return co_await dispatch::withCheckedThrowingContinuation<network::HTTPURLResponse>(
        [&delegate, &task](StreamResolver::ProbeDelegate::Waiter waiter) {
            // The waiter has to be registered before the task starts. Otherwise a quick answer
            // could find no waiter and the coroutine would never resume.
            delegate->add(task->taskIdentifier(), std::move(waiter));
            task->resume();
        });
}

}  // namespace

dispatch::Task<std::string> StreamResolver::probeHTTP(foundation::URL url, int redirectCount) {
    network::URLRequest request(url, network::URLRequestCachePolicy::useProtocolCachePolicy, 60);
    request.httpMethod = "GET";
    request.setValue(std::string_view(probeUserAgent), "User-Agent");
    std::optional<network::HTTPURLResponse> response;
    std::exception_ptr failure;
    try {
        response = co_await awaitHead(delegate_, urlSession_.get(), std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    // Errors of the resolver's own type, such as the delegate's invalidResponse, pass through
    // unchanged. Anything else is wrapped as a network error that keeps the original exception.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const StreamResolverError&) {
            throw;
        } catch (...) {
            throw StreamResolverError::networkError(failure);
        }
    }

    // response is set here, because each failure has thrown above.
    const int status = response->statusCode();
    if (status >= 300 && status <= 399) {
        if (auto location = response->value("Location")) {
            // Location is parsed relative to the current URL, so a bare path such as "/b" stays on
            // the same host.
            if (auto next = foundation::URL::fromString(*location, url))
                co_return co_await followRedirects(*next, redirectCount + 1);
        }
    }
    if (status >= 200 && status <= 299) co_return url.absoluteString();
    // Also reached by a 3xx answer whose Location is missing or does not parse: a 304 without one
    // becomes httpError(304).
    throw StreamResolverError::httpError(status);
}

}  // namespace orvane
