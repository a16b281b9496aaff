#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/services/playback/playback_error_handler.h"

namespace foundation {
class URL;
}

namespace orvane {

// What a playlist, a portal or an add-on may hand to a player. Addresses come from outside the app:
// only network schemes are played (a playlist must not open local files, capture devices or other
// access modules), and no value that reaches the player's option lines may carry control
// characters (a CR/LF would add lines or headers).
struct StreamAddressPolicy {
    // http, https, rtsp, rtmp, udp and rtp, in any letter case.
    static bool isPlayableScheme(std::string_view scheme);
    // True when the text holds a C0 control character or DEL.
    static bool hasControlCharacters(std::string_view text);
    // The reason an address is refused, or none when it may be played.
    static std::optional<std::string> refusal(const foundation::URL& url);
    // The error card of a refused address.
    static PlaybackErrorMessage refusalMessage(const std::string& channelName, const std::string& why);
};

}  // namespace orvane
