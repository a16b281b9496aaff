/*
 * Decides whether an address may go to a player and words the error card when it may not. The
 * scheme is checked first, then the whole address is scanned for control characters, and the first
 * reason found is returned. That reason becomes part of the card's sentence.
 */
#include "app/views/player/stream_address_policy.h"

#include <algorithm>
#include <array>

#include "platform/foundation/url.h"

namespace orvane {

namespace {
std::string lowered(std::string_view text) {
    std::string out(text);
    // Only A to Z change, whatever the locale: 'T' is 84 - 65 + 97 = 116, 't'.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return out;
}
}  // namespace

bool StreamAddressPolicy::isPlayableScheme(std::string_view scheme) {
    static constexpr std::array<std::string_view, 6> allowed{"http", "https", "rtsp", "rtmp", "udp", "rtp"};
    const std::string s = lowered(scheme);
    return std::find(allowed.begin(), allowed.end(), s) != allowed.end();
}

bool StreamAddressPolicy::hasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as below
        // 0x20.
        auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

std::optional<std::string> StreamAddressPolicy::refusal(const foundation::URL& url) {
    // An address without a scheme becomes the empty string, which is not in the list and so is
    // refused.
    const std::string scheme = url.scheme().value_or("");
    if (!isPlayableScheme(scheme)) return "the scheme \"" + scheme + "\" is not a network stream";
    if (hasControlCharacters(url.absoluteString())) return "the address holds control characters";
    return std::nullopt;
}

PlaybackErrorMessage StreamAddressPolicy::refusalMessage(const std::string& channelName, const std::string& why) {
    return {"Unsupported Stream Address",
            "The stream address of " + channelName + " cannot be played: " + why + ".",
            {"Check the channel's address in the playlist", "Try another channel"},
            false,
            0,
            0};
}

}  // namespace orvane
