#pragma once

#include <optional>
#include <string>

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

    // Seconds without progress before a request fails with timedOut (see URLRequest).
    double timeoutIntervalForRequest = 60.0;
    // Seconds a whole task (all redirects included) may take before it fails with timedOut.
    double timeoutIntervalForResource = 7 * 24 * 3600.0;
    // Sent with every request unless the request sets the same field.
    HTTPHeaderFields httpAdditionalHeaders;
    // Parallel connections to one host; further requests wait for a free one.
    int httpMaximumConnectionsPerHost = 6;
    URLRequestCachePolicy requestCachePolicy = URLRequestCachePolicy::useProtocolCachePolicy;
    bool allowsCellularAccess = true;     // carried only
    bool waitsForConnectivity = false;    // carried only: requests always fail at once when offline
    bool hasURLCache = false;             // no cache is kept; carried only
    bool isEphemeral = false;
    // Redirects followed for one task before it fails with httpTooManyRedirects.
    int maximumRedirects = 16;
    // The User-Agent sent when neither the request nor httpAdditionalHeaders sets one.
    std::string defaultUserAgent = "Orvane/1.0 (Linux)";
};

}  // namespace network
