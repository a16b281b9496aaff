#pragma once

#include <optional>
#include <string>
#include <variant>

#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"

namespace orvane {

struct TVShowDeepLinkPayload {
    foundation::UUID seriesId;
    std::optional<foundation::UUID> episodeId;
    bool autoPlay = false;
    std::optional<int> seasonNumber;
    std::optional<int> episodeNumber;
};

struct LiveTVDeepLinkPayload {
    foundation::UUID channelId;
    std::string streamUrl;
    std::optional<std::string> channelName;
};

// A parsed "orvane" link, or an in-app navigation target the app state publishes. Only the last
// three cases come from URLs.
class AppDeepLink {
public:
    struct TVShow {
        TVShowDeepLinkPayload payload;
    };
    struct LiveTV {
        LiveTVDeepLinkPayload payload;
    };
    // The external player's return after playback ended.
    struct InfusePlaybackFinished {
        std::optional<foundation::UUID> contentId;
        std::optional<double> position;
        std::optional<std::string> lastPlayedUrl;
    };
    // The external player's return after a failure.
    struct InfusePlaybackFailed {
        std::optional<foundation::UUID> contentId;
        std::optional<std::string> errorCode;
        std::optional<std::string> errorMessage;
    };
    struct AddPlaylist {};
    using Value = std::variant<TVShow, LiveTV, InfusePlaybackFinished, InfusePlaybackFailed, AddPlaylist>;

    static AppDeepLink tvShow(TVShowDeepLinkPayload p) { return AppDeepLink(TVShow{std::move(p)}); }
    static AppDeepLink liveTV(LiveTVDeepLinkPayload p) { return AppDeepLink(LiveTV{std::move(p)}); }
    static AppDeepLink infusePlaybackFinished(std::optional<foundation::UUID> contentId, std::optional<double> position,
                                              std::optional<std::string> lastPlayedUrl) {
        return AppDeepLink(InfusePlaybackFinished{contentId, position, std::move(lastPlayedUrl)});
    }
    static AppDeepLink infusePlaybackFailed(std::optional<foundation::UUID> contentId,
                                            std::optional<std::string> errorCode,
                                            std::optional<std::string> errorMessage) {
        return AppDeepLink(InfusePlaybackFailed{contentId, std::move(errorCode), std::move(errorMessage)});
    }
    static AppDeepLink addPlaylist() { return AppDeepLink(AddPlaylist{}); }

    const Value& value() const { return value_; }
    template <class C>
    const C* as() const {
        return std::get_if<C>(&value_);
    }

    // The link a URL of the scheme "orvane" stands for, or nothing. Hosts "add-playlist" and
    // "x-callback-url"; scheme and host compare without regard to case.
    static std::optional<AppDeepLink> parse(const foundation::URL& url);
    // The "x-callback-url" branch of parse().
    static std::optional<AppDeepLink> parseCallback(const foundation::URL& url);

    // A playback position from a callback: a decimal or hexadecimal number with nothing around it,
    // finite and not negative.
    static std::optional<double> parsePosition(std::string_view text);

private:
    explicit AppDeepLink(Value value) : value_(std::move(value)) {}
    Value value_;
};

}  // namespace orvane
