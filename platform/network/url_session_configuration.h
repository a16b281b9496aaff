#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/clock.h"
#include "platform/network/http_cookie_storage.h"
#include "platform/network/http_header_fields.h"
#include "platform/network/url_request.h"

namespace network {

// Settings shared by every task of a session. The session copies them when it is made.
struct URLSessionConfiguration {
    static URLSessionConfiguration defaultConfiguration() { return {}; }
    // No persistent state: the same as the default one here (the session keeps neither a cache nor
    // cookies on disk).
    static URLSessionConfiguration ephemeral() {
        URLSessionConfiguration c;
        c.isEphemeral = true;
        return c;
    }

    // The clock the timeouts run on; nullptr: the clock installed (dispatch::clock()) when the
    // session is made. It must outlive the session.
    dispatch::Clock* clock = nullptr;
    // Seconds without progress before a request fails with timedOut (see URLRequest).
    double timeoutIntervalForRequest = 60.0;
    // Seconds a whole task (all redirects included) may take before it fails with timedOut.
    double timeoutIntervalForResource = 7 * 24 * 3600.0;
    // Sent with every request unless the request sets the same field.
    HTTPHeaderFields httpAdditionalHeaders;
    // Parallel connections to one host; further requests wait for a free one.
    int httpMaximumConnectionsPerHost = 6;
    URLRequestCachePolicy requestCachePolicy = URLRequestCachePolicy::useProtocolCachePolicy;
    bool allowsCellularAccess = true;   // carried only
    bool waitsForConnectivity = false;  // carried only: requests always fail at once when offline
    bool hasURLCache = false;           // no cache is kept; carried only
    bool isEphemeral = false;
    // Redirects followed for one task before it fails with httpTooManyRedirects.
    int maximumRedirects = 16;
    // Where the session keeps the cookies responses set, and takes those it sends. nullptr: the
    // session makes a store of its own, in memory, which configuration() then shows.
    std::shared_ptr<HTTPCookieStorage> httpCookieStorage;
    // Off: no cookie is stored or sent by any task of the session.
    bool httpShouldSetCookies = true;
    // The User-Agent sent when neither the request nor httpAdditionalHeaders sets one.
    std::string defaultUserAgent = "Orvane/1.0 (Linux)";
    // The most body bytes (after content decoding, so this also bounds inflation) that a task
    // collecting its body in memory (completion handlers, data(), upload()) takes; past it the task
    // fails with dataLengthExceedsMaximum (-1103). nullopt: no cap. Downloads to a file and bodies
    // streamed to a delegate are capped only by URLRequest::maximumResponseBytes.
    static constexpr std::int64_t defaultMaximumResponseBytes = 128LL << 20;
    std::optional<std::int64_t> maximumResponseBytes = defaultMaximumResponseBytes;
};

}  // namespace network
