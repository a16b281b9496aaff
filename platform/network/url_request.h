#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/data.h"
#include "platform/foundation/url.h"
#include "platform/network/http_header_fields.h"

namespace network {

// How a request may use cached responses. The session keeps no cache, so every policy loads from
// the network; the value is carried for callers that read it back. Numbers are the platform's.
enum class URLRequestCachePolicy : int {
    useProtocolCachePolicy = 0,
    reloadIgnoringLocalCacheData = 1,
    returnCacheDataElseLoad = 2,
    returnCacheDataDontLoad = 3,
    reloadIgnoringLocalAndRemoteCacheData = 4,
    reloadRevalidatingCacheData = 5,
};

// One HTTP request: a value, copied freely.
struct URLRequest {
    static constexpr double defaultTimeoutInterval = 60.0;

    URLRequest() = default;
    explicit URLRequest(foundation::URL url,
                        URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::useProtocolCachePolicy,
                        double timeoutInterval = defaultTimeoutInterval)
        : url(std::move(url)), cachePolicy(cachePolicy), timeoutInterval(timeoutInterval) {}

    foundation::URL url;
    std::string httpMethod = "GET";
    HTTPHeaderFields allHTTPHeaderFields;
    std::optional<foundation::Data> httpBody;
    URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::useProtocolCachePolicy;
    // Seconds without any progress (no byte sent or received) after which the request fails with
    // timedOut. The session's timeoutIntervalForRequest applies too: the shorter one wins.
    double timeoutInterval = defaultTimeoutInterval;
    bool allowsCellularAccess = true;  // no cellular radio here; carried only
    // Accept any server certificate for this request (and the redirects it follows), without
    // asking the session delegate. Off by default.
    bool allowsInsecureTLS = false;
    // Off: the session's cookie store neither adds a Cookie field to this request nor keeps what
    // its responses set. A Cookie field the request sets itself is sent as it is, either way.
    bool httpShouldHandleCookies = true;
    // The most body bytes (after content decoding) this request takes, in place of the session's
    // maximumResponseBytes, for every kind of task; past it the task fails with
    // dataLengthExceedsMaximum (-1103).
    std::optional<std::int64_t> maximumResponseBytes;

    // Header helpers under the platform's names. setValue with nullopt removes the field.
    void setValue(std::optional<std::string_view> value, std::string_view forHTTPHeaderField);
    void addValue(std::string_view value, std::string_view forHTTPHeaderField);
    std::optional<std::string> value(std::string_view forHTTPHeaderField) const {
        return allHTTPHeaderFields.value(forHTTPHeaderField);
    }

    bool operator==(const URLRequest&) const = default;
};

}  // namespace network
