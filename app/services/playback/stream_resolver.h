#pragma once

#include <cstddef>
#include <exception>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "platform/dispatch/actor.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/error.h"
#include "platform/foundation/url.h"
#include "platform/network/url_session_configuration.h"
#include "platform/oslog/logger.h"

namespace network {
class URLSession;
}

namespace orvane {

// Why a stream address could not be resolved.
class StreamResolverError final : public std::exception {
public:
    enum class Case {
        invalidURL,
        httpError,
        networkError,
        invalidResponse,
        tooManyRedirects,
        unsupportedFormat,
        invalidManifest
    };

    static StreamResolverError invalidURL(std::string address);
    static StreamResolverError httpError(int statusCode);
    static StreamResolverError networkError(std::exception_ptr underlying);
    static StreamResolverError invalidResponse() { return StreamResolverError(Case::invalidResponse); }
    static StreamResolverError tooManyRedirects() { return StreamResolverError(Case::tooManyRedirects); }
    static StreamResolverError unsupportedFormat() { return StreamResolverError(Case::unsupportedFormat); }
    static StreamResolverError invalidManifest() { return StreamResolverError(Case::invalidManifest); }

    Case errorCase() const { return case_; }
    const std::string& address() const { return address_; }
    int statusCode() const { return statusCode_; }
    const std::exception_ptr& underlyingError() const { return underlying_; }

    std::string errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    explicit StreamResolverError(Case c);
    Case case_;
    std::string address_;
    int statusCode_ = 0;
    std::exception_ptr underlying_;
    std::string description_;
};

// Turns a live channel's address into the one the system player opens: HTTP(S) addresses are
// probed once (redirects followed here, step by step, up to a limit) and the answer is remembered
// per address; direct media files, HLS playlists and other schemes pass untouched. The probe
// reads only the response head, so a live stream without an extension resolves at once instead
// of running into the transfer time-out. An actor: calls run one at a time on its executor.
class StreamResolver final : public dispatch::Actor {
public:
    static constexpr double requestTimeout = 10;
    static constexpr double resourceTimeout = 20;
    static constexpr int maxRedirects = 5;
    static constexpr std::size_t cacheCountLimit = 1000;
    static constexpr const char* probeUserAgent = "VLC/3.0.0 LibVLC/3.0.0";

    static const std::shared_ptr<StreamResolver>& shared();
    // A resolver with its own session on `configuration` (tests pass their clock).
    static std::shared_ptr<StreamResolver> make(
        network::URLSessionConfiguration configuration = defaultConfiguration());
    static network::URLSessionConfiguration defaultConfiguration();
    ~StreamResolver();

    // Throws StreamResolverError.
    dispatch::Task<std::string> resolve(std::string address);

    static bool isHLSPlaylist(const std::string& address);
    static bool isCacheable(const std::string& resolved);
    // The address as it may be logged: user info, credential query values and the account
    // segments of portal stream paths are replaced.
    static std::string redactedForLog(const std::string& address);

    std::size_t cachedCount() const;  // on the actor

    struct ProbeDelegate;

private:
    explicit StreamResolver(network::URLSessionConfiguration configuration);
    dispatch::Task<std::string> followRedirects(foundation::URL url, int redirectCount);
    dispatch::Task<std::string> probeHTTP(foundation::URL url, int redirectCount);

    std::optional<std::string> cached(const std::string& key);
    void store(const std::string& key, std::string value);

    oslog::Logger logger_{"com.Orvane.stream", "StreamResolver"};
    std::shared_ptr<ProbeDelegate> delegate_;
    std::unique_ptr<network::URLSession> urlSession_;
    // Most recently used first; the least recently used entry leaves past the count limit.
    std::list<std::pair<std::string, std::string>> order_;
    std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator> cache_;
};

}  // namespace orvane
