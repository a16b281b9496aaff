/*
 * Loads and saves the app-wide settings as one JSON object in the standard user defaults, with an
 * in-process copy behind a lock. A load answers from that copy when there is one; otherwise it
 * decodes the stored bytes key by key, raises a guide interval that is too small and caches the
 * result. A save encodes a raised copy, carries over what the stored document holds but this code
 * cannot interpret, writes the result and replaces the cached copy. Both decoders and the encoder
 * walk the same field list, so a setting missing from it is never stored.
 */
#include "app/services/foundation/iptv_configuration.h"

#include "app/model/playlist/multi_playlist_configuration.h"
#include "app/services/foundation/iptv_logger.h"
#include "platform/dispatch/locked.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_format.h"
#include "platform/oslog/logger.h"

namespace orvane {
namespace {

// The 32 stored keys in declaration order, each with its member. One list serves encoding, strict
// decoding and the lenient read.
template <class Self, class F>
void forEachField(Self& c, F&& f) {
    // The string is the stored key and is separate from the member name. After a change to it,
    // documents already stored look as if the setting were missing: strict decoding throws and the
    // lenient read falls back to the default.
    f("m3uUrl", c.m3uUrl);
    f("epgUrl", c.epgUrl);
    f("xtreamUrl", c.xtreamUrl);
    f("xtreamUsername", c.xtreamUsername);
    f("xtreamPassword", c.xtreamPassword);
    f("autoRefreshInterval", c.autoRefreshInterval);
    f("cacheEnabled", c.cacheEnabled);
    f("maxCacheSize", c.maxCacheSize);
    f("epgEnabled", c.epgEnabled);
    f("epgAutoRefresh", c.epgAutoRefresh);
    f("epgRefreshInterval", c.epgRefreshInterval);
    f("epgShowPastPrograms", c.epgShowPastPrograms);
    f("playlistRefreshInterval", c.playlistRefreshInterval);
    f("playlistRefreshOnAppOpenRaw", c.playlistRefreshOnAppOpenRaw);
    f("bufferDuration", c.bufferDuration);
    f("maxBufferDuration", c.maxBufferDuration);
    f("connectionTimeout", c.connectionTimeout);
    f("readTimeout", c.readTimeout);
    f("maxRetryAttempts", c.maxRetryAttempts);
    f("preferredVideoCodec", c.preferredVideoCodec);
    f("preferredAudioCodec", c.preferredAudioCodec);
    f("hardwareDecodingEnabled", c.hardwareDecodingEnabled);
    f("deinterlacingEnabled", c.deinterlacingEnabled);
    f("asynchronousDecompressionEnabled", c.asynchronousDecompressionEnabled);
    f("videoDecodeModeRaw", c.videoDecodeModeRaw);
    f("matchFramerateEnabled", c.matchFramerateEnabled);
    f("hdrEnabled", c.hdrEnabled);
    f("imageCacheEnabled", c.imageCacheEnabled);
    f("imageCacheSize", c.imageCacheSize);
    f("epgCacheEnabled", c.epgCacheEnabled);
    f("epgCacheSize", c.epgCacheSize);
    f("cacheExpirationDays", c.cacheExpirationDays);
}

// Lets the field visitors choose at compile time between the required and the if-present coder
// calls.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// An empty optional means nothing has been loaded or saved yet. The function-local static is built
// on first use, so the cache also works when called during static initialisation.
dispatch::Locked<std::optional<IPTVConfiguration>>& cachedConfiguration() {
    static dispatch::Locked<std::optional<IPTVConfiguration>> cache;
    return cache;
}

// Raises the guide interval to the floor, printing `warning` with the two numbers when it does.
void enforceFloor(IPTVConfiguration& c, std::string_view warningStart, std::string_view warningMiddle) {
    // Exactly 3600 passes without a warning. A NaN fails this comparison and is therefore replaced
    // too.
    if (c.epgRefreshInterval >= IPTVConfiguration::minimumEPGRefreshInterval) return;
    // The closing parenthesis in the last piece matches the one opened at the end of
    // `warningMiddle`.
    oslog::print(std::string(warningStart) + oslog::describe(c.epgRefreshInterval) + std::string(warningMiddle) +
                 oslog::describe(IPTVConfiguration::minimumEPGRefreshInterval) + "), enforcing minimum");
    c.epgRefreshInterval = IPTVConfiguration::minimumEPGRefreshInterval;
}

}  // namespace

bool IPTVConfiguration::isValid() const {
    // Only emptiness is tested: a single space counts as filled in, and epgUrl plays no part.
    if (!m3uUrl.empty()) return true;
    return !xtreamUrl.empty() && !xtreamUsername.empty() && !xtreamPassword.empty();
}

void IPTVConfiguration::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    forEachField(*this, [&](std::string_view key, const auto& member) {
        using T = std::decay_t<decltype(member)>;
        // An empty optional leaves its key out instead of writing a null.
        if constexpr (IsOptional<T>::value)
            c.encodeIfPresent(key, member);
        else
            c.encode(key, member);
    });
}

// One missing or mistyped required key throws and the partly filled record is lost, which is why
// load() uses the lenient read instead.
IPTVConfiguration IPTVConfiguration::decode(foundation::Decoder& decoder) {
    IPTVConfiguration out;
    auto c = decoder.container();
    forEachField(out, [&](std::string_view key, auto& member) {
        using T = std::decay_t<decltype(member)>;
        if constexpr (IsOptional<T>::value)
            member = c.decodeIfPresent<typename T::value_type>(key);
        else
            member = c.decode<T>(key);
    });
    return out;
}

std::optional<IPTVConfiguration> IPTVConfiguration::decodeKeepingReadableKeys(const foundation::Data& document,
                                                                              std::vector<std::string>* unreadable) {
    auto json = foundation::JSONValue::parseIfValid(document.view());
    if (!json || !json->isObject()) return std::nullopt;
    IPTVConfiguration out;
    try {
        foundation::detail::DecodingSession session({}, std::move(*json));
        foundation::Decoder root = session.rootDecoder();
        auto c = root.container();
        forEachField(out, [&](std::string_view key, auto& member) {
            using T = std::decay_t<decltype(member)>;
            // Without this test a missing required key would throw and be listed as unreadable.
            // Returning early leaves the default in place and the key unlisted.
            if (!c.contains(key)) return;
            try {
                if constexpr (IsOptional<T>::value)
                    member = c.decodeIfPresent<typename T::value_type>(key);
                else
                    member = c.decode<T>(key);
            } catch (const foundation::DecodingError&) {
                // The throw comes before the assignment, so the member still holds its default and
                // the walk goes on with the next key.
                if (unreadable) unreadable->emplace_back(key);
            }
        });
    } catch (const foundation::DecodingError&) {
        return std::nullopt;
    }
    return out;
}

IPTVConfiguration IPTVConfiguration::load() {
    if (auto cached = cachedConfiguration().get()) return *cached;

    IPTVConfiguration configuration;
    if (auto data = foundation::UserDefaults::standard().data(defaultsKey)) {
        std::vector<std::string> unreadable;
        if (auto decoded = decodeKeepingReadableKeys(*data, &unreadable)) {
            configuration = std::move(*decoded);
            if (!unreadable.empty()) {
                std::string keys;
                // The separator goes in front of each key but the first, giving "a, b".
                for (const auto& k : unreadable) keys += (keys.empty() ? "" : ", ") + k;
                IPTVLogger::shared().warning("IPTVConfiguration: kept defaults for unreadable settings: " + keys);
            }
            enforceFloor(configuration, "[EPG] ⚠️ EPG refresh interval ", " is below minimum (");
        }
    }
    // Defaults are cached as well, so even with nothing stored the next call does not go back to
    // the store.
    cachedConfiguration().set(configuration);
    return configuration;
}

void IPTVConfiguration::save() const {
    // The floor is applied to a copy, so the caller's object keeps its lower value.
    IPTVConfiguration copy = *this;
    enforceFloor(copy, "[EPG] ⚠️ Attempting to save EPG refresh interval ", " below minimum (");

    foundation::JSONValue encoded;
    try {
        encoded = foundation::JSONEncoder().encodeToJSONValue(copy);
    } catch (const std::exception&) {
        // A failed encoding leaves both the stored document and the cache as they were.
        return;
    }
    // Keys this version does not know (written by a newer one) stay in the document.
    auto& defaults = foundation::UserDefaults::standard();
    foundation::JSONObject document;
    std::optional<foundation::Data> stored = defaults.data(defaultsKey);
    if (stored) {
        if (auto json = foundation::JSONValue::parseIfValid(stored->view()); json && json->isObject())
            document = *json->objectValue();
    }
    foundation::JSONObject merged = *encoded.objectValue();
    // So does a known key whose stored value this version could not read (a newer version's form):
    // load() kept the default in its place, and unless that field was changed since, writing the
    // default back would destroy the newer value.
    std::vector<std::string> unreadable;
    std::optional<IPTVConfiguration> asLoaded;
    // The record does not remember which keys failed to decode, so the stored document is read
    // again to find them.
    if (stored) asLoaded = decodeKeepingReadableKeys(*stored, &unreadable);
    if (asLoaded && !unreadable.empty()) {
        foundation::JSONValue loadedEncoded;
        try {
            loadedEncoded = foundation::JSONEncoder().encodeToJSONValue(*asLoaded);
        } catch (const std::exception&) {
        }
        for (const auto& key : unreadable) {
            const foundation::JSONValue* raw = document.find(key);
            const foundation::JSONValue* now = merged.find(key);
            const foundation::JSONValue* kept =
                loadedEncoded.isObject() ? loadedEncoded.objectValue()->find(key) : nullptr;
            // With "hevc" stored, load() gave auto: if the field is still auto, both sides are
            // "auto" and "hevc" goes back in. After a change to h264 the sides differ and h264 is
            // written.
            const bool unchanged = (now && kept) ? *now == *kept : (!now && !kept);  // absent optionals
            if (raw && unchanged && loadedEncoded.isObject()) merged.set(key, *raw);
        }
    }
    // This has to follow the loop above, whose `raw` pointers look into `document`. With the known
    // keys gone, only unknown ones are merged below; otherwise old values would overwrite new ones
    // and a cleared optional would come back.
    forEachField(copy, [&](std::string_view key, const auto&) { document.erase(key); });
    for (const auto& [key, value] : document) merged.set(key, value);

    defaults.set(defaultsKey, foundation::Data(foundation::JSONEncoder().write(foundation::JSONValue(merged))));
    // Values put back raw live only in the stored document; the cache holds the typed value for
    // them.
    cachedConfiguration().set(copy);
}

void IPTVConfiguration::installPlaylistRefreshIntervalReader() {
    // The reader calls load() each time instead of capturing a number, so an interval saved later
    // is picked up.
    setPlaylistRefreshIntervalReader([] { return IPTVConfiguration::load().playlistRefreshInterval; });
}

void IPTVConfiguration::resetCacheForTesting() { cachedConfiguration().set(std::nullopt); }

}  // namespace orvane
