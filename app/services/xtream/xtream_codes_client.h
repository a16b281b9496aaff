#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/multi_playlist_configuration.h"
#include "app/model/playlist/playlist_source.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/xtream/xtream_client_environment.h"
#include "app/services/xtream/xtream_models.h"
#include "platform/dispatch/actor.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/url.h"
#include "platform/foundation/url_components.h"
#include "platform/network/url_request.h"

namespace network {
class URLSession;
class HTTPURLResponse;
}  // namespace network

namespace orvane {

// The kind of a playback address.
enum class XtreamStreamKind { live, movie, series };

// Category id to category name, from the portal's live categories.
using XtreamCategoryMap = std::unordered_map<std::string, std::string>;

// How the generic request hands a body to the caller's result type, and which rescues of odd
// bodies apply to it. Built by request<T>().
struct XtreamResultDecoding {
    bool isList = false;
    bool isVODItemList = false;
    bool isCategoryList = false;
    // Decodes the body as the result type and keeps the value; throws what the decoder throws.
    std::function<void(const foundation::JSONDecoder&, std::string_view body)> decode;
    // Keeps an empty list (list types only).
    std::function<void()> keepEmptyList;
    // Keeps a list of one movie (the movie list only).
    std::function<void(XtreamVODItem)> keepSingleVODItem;
};

// The client of one Xtream portal account: sign-in, catalogues and details through the player API
// (with retries, pacing per server and lenient decoding), and the playback, guide and request
// builders. An actor: its operations run one at a time on its own executor.
class XtreamCodesClient : public dispatch::Actor {
public:
    static constexpr double requestTimeout = 30.0;
    static constexpr int maxRetries = 3;
    static constexpr double retryDelay = 1.0;
    // The longest wait a 429 answer's Retry-After can ask for; longer values are cut to it.
    static constexpr std::int64_t maxRateLimitWaitSeconds = 120;
    // The wait of a 429 answer without a usable Retry-After value.
    static constexpr std::int64_t defaultRateLimitWaitSeconds = 5;

    // `session` is the URL session every request uses; the client never configures it.
    XtreamCodesClient(XtreamCredentials credentials, std::shared_ptr<network::URLSession> session,
                      XtreamClientEnvironment environment = XtreamClientEnvironment::current());
    ~XtreamCodesClient();

    // The most bytes a portal answer may have, as sent and after inflating it; a larger one fails as
    // an invalid response. Set it before the first request.
    static constexpr std::int64_t defaultMaximumResponseBytes = 128LL << 20;
    std::int64_t maximumResponseBytes = defaultMaximumResponseBytes;

    // The process-wide URL session, for short-lived clients made for one job.
    static std::shared_ptr<network::URLSession> sharedSession();

    const XtreamCredentials& credentials() const { return credentials_; }

    // ---- sign-in ----
    // The account, from the cache while it is unexpired and exactly "Active", else from the portal.
    dispatch::Task<XtreamAuthInfo> authenticate();
    // The account kept by the last successful sign-in, if any.
    dispatch::Task<std::optional<XtreamAuthInfo>> cachedAuthInfo();

    // ---- catalogues ----
    dispatch::Task<std::vector<Channel>> loadChannels(XtreamCategoryMap categoryMap,
                                                      std::optional<XtreamOutputFormat> preferredFormat);
    dispatch::Task<std::vector<XtreamCategory>> loadCategories();
    dispatch::Task<std::vector<XtreamVODItem>> loadVOD(std::optional<std::string> categoryId = std::nullopt,
                                                       std::optional<std::int64_t> limit = std::nullopt,
                                                       std::optional<std::int64_t> offset = std::nullopt);
    dispatch::Task<std::vector<XtreamCategory>> loadVODCategories();
    dispatch::Task<XtreamVODInfo> loadVODInfo(std::int64_t vodId);
    dispatch::Task<std::vector<XtreamSeriesItem>> loadSeries(std::optional<std::string> categoryId = std::nullopt,
                                                             std::optional<std::int64_t> limit = std::nullopt,
                                                             std::optional<std::int64_t> offset = std::nullopt);
    dispatch::Task<std::vector<XtreamCategory>> loadSeriesCategories();
    dispatch::Task<XtreamSeriesInfo> loadSeriesInfo(std::int64_t seriesId);

    // ---- the generic player-API request ----
    template <class T>
    dispatch::Task<T> request(std::string action, std::vector<foundation::URLQueryItem> params = {});

    // ---- builders ----
    // They read only the fixed credentials, so they may be called from any thread.
    std::string baseURL() const;
    // Throws IPTVError::invalidURL (with the server URL as stored) when the address is unusable.
    foundation::URL buildAPIURL(const std::optional<std::string>& action,
                                const std::vector<foundation::URLQueryItem>& params) const;
    network::URLRequest makeRequest(const foundation::URL& url) const;
    // User name and password go in as percent-encoded path segments.
    std::string streamURL(XtreamStreamKind type, std::int64_t streamId, std::string_view containerExtension) const;
    // User name and password go in as percent-encoded query values.
    std::string xmltvURL() const;
    std::optional<Channel> convertToChannel(const XtreamChannelResponse& item, std::int64_t number,
                                            const XtreamCategoryMap& categoryMap,
                                            std::optional<XtreamOutputFormat> preferredFormat) const;

    // For log lines: the URL with the values of its "username" and "password" query items masked.
    static std::string maskedURL(std::string_view url);

    // Public for tests: the generic request behind request<T>().
    dispatch::Task<void> performRequest(std::string action, std::vector<foundation::URLQueryItem> params,
                                        XtreamResultDecoding decoding);

private:
    enum class FailureKind { ordinary, undecodable };
    struct AttemptOutcome;

    bool handleAPIResponse(const std::string& action, const std::string& body, const network::HTTPURLResponse& response,
                           const XtreamResultDecoding& decoding);
    void decodeAPIBody(const std::string& action, const std::string& body, const XtreamResultDecoding& decoding);
    void reportRequestFailure(const std::exception_ptr& error, const IPTVError& logged, const std::string& action,
                              int attempt, const foundation::URL& url) const;
    void warnInvalidServerURL() const;
    // One exchange with the portal; an answer over maximumResponseBytes is an invalid response.
    dispatch::Task<std::pair<foundation::Data, network::HTTPURLResponse>> portalExchange(network::URLRequest request);
    void loopbackGuard(const std::string& base, std::string_view message) const;
    // One page of a title list ("get_vod_streams", "get_series") as a tracked job; `noun` names
    // the titles in the log lines ("VOD", "series").
    template <class Item>
    dispatch::Task<std::vector<Item>> loadTrackedList(std::string jobName, std::string noun, std::string action,
                                                      std::optional<std::string> categoryId,
                                                      std::optional<std::int64_t> limit,
                                                      std::optional<std::int64_t> offset);
    dispatch::Task<void> migrateFavouritesIfNeeded(std::vector<XtreamChannelResponse> items,
                                                   std::optional<XtreamOutputFormat> preferredFormat);

    const XtreamCredentials credentials_;
    const std::shared_ptr<network::URLSession> session_;
    const IPTVLogger& logger_;
    const XtreamClientEnvironment environment_;
    std::optional<XtreamAuthInfo> authInfo_;  // on the actor only
};

namespace detail {
template <class T>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};
}  // namespace detail

template <class T>
dispatch::Task<T> XtreamCodesClient::request(std::string action, std::vector<foundation::URLQueryItem> params) {
    std::optional<T> result;
    XtreamResultDecoding decoding;
    decoding.decode = [&result](const foundation::JSONDecoder& decoder, std::string_view body) {
        result = decoder.decode<T>(body);
    };
    if constexpr (detail::IsVector<T>::value) {
        decoding.isList = true;
        decoding.keepEmptyList = [&result] { result = T{}; };
    }
    if constexpr (std::is_same_v<T, std::vector<XtreamVODItem>>) {
        decoding.isVODItemList = true;
        decoding.keepSingleVODItem = [&result](XtreamVODItem item) { result = T{std::move(item)}; };
    }
    if constexpr (std::is_same_v<T, std::vector<XtreamCategory>>) decoding.isCategoryList = true;
    co_await performRequest(std::move(action), std::move(params), std::move(decoding));
    co_return std::move(*result);
}

}  // namespace orvane
