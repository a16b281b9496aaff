/*
 * Small decisions about playlists that depend on their arguments alone: a fingerprint of a channel
 * list, two classifications of a caught exception, a comparison of server addresses and the choice
 * whether to prompt for a default VOD source. The two classifiers are independent, one picking a
 * category and the other answering yes or no.
 */
#include "app/services/playlists/playlist_hub_utilities.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "app/model/playlist/playlist_source.h"
#include "app/services/foundation/iptv_error.h"
#include "platform/foundation/error.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url_components.h"

namespace orvane {

std::string channelSignature(const std::vector<Channel>& channels) {
    std::vector<std::string> ids;
    ids.reserve(channels.size());
    for (const auto& channel : channels) ids.push_back(channel.id.uuidString());
    // Sorting makes the signature independent of channel order. Only ids go in, so a renamed
    // channel leaves it unchanged.
    std::sort(ids.begin(), ids.end());
    // 64-bit FNV-1a: XOR the byte, then multiply, with unsigned overflow wrapping as intended. The
    // result is the same across runs, which std::hash does not promise.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    constexpr std::uint64_t prime = 0x100000001b3ull;
    for (const auto& id : ids) {
        for (unsigned char byte : id) {
            hash ^= byte;
            hash *= prime;
        }
        // Closes each id with a separator, so that the boundaries between ids enter the hash too.
        hash ^= static_cast<unsigned char>('/');
        hash *= prime;
    }
    // Room for 16 hex digits and the terminator. Leading zeros are not printed, so the hex part
    // can be shorter; an empty list gives "0-cbf29ce484222325".
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(hash));
    return std::to_string(channels.size()) + "-" + hex;
}

LoadingError::ErrorType loadingErrorType(const std::exception_ptr& error) {
    using T = LoadingError::ErrorType;
    try {
        // Rethrowing is the way to get at the type behind an exception_ptr. The pointer must not
        // be null, here and in isConnectionFailure().
        std::rethrow_exception(error);
    } catch (const IPTVError& e) {
        switch (e.errorCase()) {
            case IPTVError::Case::networkError:
            case IPTVError::Case::networkUnavailable:
                return T::network;
            case IPTVError::Case::xtreamAuthenticationFailed:
            case IPTVError::Case::missingCredentials:
                return T::authentication;
            case IPTVError::Case::parseError:
            case IPTVError::Case::invalidM3UFormat:
                return T::parsing;
            case IPTVError::Case::invalidURL:
                return T::validation;
            default:
                return T::unknown;
        }
    } catch (const foundation::Error& e) {
        return e.domain() == foundation::URLError::errorDomain ? T::network : T::unknown;
    } catch (...) {
        return T::unknown;
    }
}

bool isConnectionFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const IPTVError& e) {
        switch (e.errorCase()) {
            case IPTVError::Case::networkError:
            // Counts as a connection failure because mapPlaylistNetworkError() reports an unknown
            // host and a failed DNS lookup as invalidURL.
            case IPTVError::Case::invalidURL:
            case IPTVError::Case::networkTimeout:
            case IPTVError::Case::networkUnavailable:
                return true;
            case IPTVError::Case::plexAPIError:
            case IPTVError::Case::plexAuthenticationFailed: {
                // These two cases do not tell by themselves whether the connection failed, so the
                // lowercased description is searched for it.
                const std::string text = foundation::lowercased(e.errorDescription().value_or(""));
                return text.find("timed out") != std::string::npos || text.find("timeout") != std::string::npos ||
                       text.find("network") != std::string::npos;
            }
            default:
                return false;
        }
    } catch (const foundation::Error& e) {
        return e.domain() == foundation::URLError::errorDomain;
    } catch (...) {
        return false;
    }
}

bool isSameServerAddress(std::string_view a, std::string_view b) {
    const std::string x =
        PlaylistSource::normalizedServerURL(foundation::trimmingWhitespaceAndNewlines(std::string(a)));
    const std::string y =
        PlaylistSource::normalizedServerURL(foundation::trimmingWhitespaceAndNewlines(std::string(b)));
    if (foundation::lowercased(x) == foundation::lowercased(y)) return true;
    // Addresses that differ as text can still match by host and port, so a different scheme or
    // path alone does not separate them. No default port is filled in here.
    auto cx = foundation::URLComponents::fromString(x);
    auto cy = foundation::URLComponents::fromString(y);
    if (!cx || !cy) return false;
    if (foundation::lowercased(cx->host().value_or("")) != foundation::lowercased(cy->host().value_or("")))
        return false;
    return cx->port() == cy->port();
}

bool shouldPromptForDefaultVOD(const MultiPlaylistConfiguration& c) {
    if (c.type == MultiPlaylistSourceType::m3u) return false;
    // The pointer is null for other connection types, which then get the prompt. An addon is
    // exempt only if its id is the one derived from its own manifest URL and that URL is not
    // stremioAddonsURL.
    if (const auto* addon = c.connectionDetails.get<PlaylistConnectionDetails::Stremio>())
        if (addon->manifestUrl != MultiPlaylistConfiguration::stremioAddonsURL &&
            c.id == MultiPlaylistConfiguration::stableStremioLiveTVID(addon->manifestUrl))
            return false;
    return true;
}

}  // namespace orvane
