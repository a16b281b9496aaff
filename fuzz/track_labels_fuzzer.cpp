// Track language tags and titles as streams label them, the stored track-preference records, and
// stream addresses as playlists give them. Parsing never fails hard; a language found is always a
// table code with a well-formed subtag; trait detection only adds to its start and the language
// correction only removes; stored records that decode encode back to the same value; an address
// written to the log keeps no password.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/services/playback/media_language.h"
#include "app/services/playback/stream_resolver.h"
#include "app/services/playback/track_descriptor.h"
#include "app/services/playback/track_preferences.h"
#include "app/services/playback/track_preferences_store.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace orvane;

void check(bool ok, const char* what) { fuzz::check(ok, "fuzz_track_labels", what); }

void checkLanguage(const std::optional<MediaLanguage>& language) {
    if (!language) return;
    check(language->code.size() == 3, "code is three letters");
    for (char c : language->code) check(std::islower(static_cast<unsigned char>(c)), "code is lower case");
    check(MediaLanguage::fromRawTag(language->code).has_value(), "code parses again");
    if (const auto& s = language->subtag) check(s->size() == 2 || s->size() == 3 || s->size() == 4, "subtag shape");
    check(!language->displayName().empty(), "display name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::int64_t start = input.byte();
    const std::string tag(input.line());
    const std::string title(input.line());
    const std::string address(input.line());
    const std::string record(input.rest());

    auto language = MediaLanguage::fromRawTag(tag);
    checkLanguage(language);
    check(language == MediaLanguage::fromRawTag(tag), "parsing is stable");
    checkLanguage(MediaLanguage::fromLabel(title));

    auto detected = TrackTraits::detected(title, start);
    check((detected.rawValue & start) == start, "detection keeps the starting traits");
    auto corrected = TrackTraits::correctedForLanguage(
        language ? std::optional<std::string>(language->code) : std::nullopt, title, detected);
    check((corrected.rawValue & ~detected.rawValue) == 0, "correction only removes");
    check(!corrected.description().empty(), "description");

    if (auto prefs = TrackPreferences::decodeJSON(record))
        check(TrackPreferences::decodeJSON(prefs->encodeJSON()) == prefs, "preferences round trip");
    if (auto overrides = TrackPreferencesStore::decodeOverrides(record))
        check(TrackPreferencesStore::decodeOverrides(TrackPreferencesStore::encodeOverrides(*overrides)) == overrides,
              "overrides round trip");

    StreamResolver::isHLSPlaylist(address);
    StreamResolver::isCacheable(address);
    // An address with a scheme and no fragment keeps no password in its logged form.
    const auto schemeEnd = address.find("://");
    const bool plainScheme =
        schemeEnd != std::string::npos && schemeEnd > 0 &&
        std::all_of(address.begin(), address.begin() + static_cast<std::ptrdiff_t>(schemeEnd),
                    [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '.' || c == '-'; });
    if (plainScheme && address.find('#') == std::string::npos) {
        const char* join = address.find('?') == std::string::npos ? "?" : "&";
        auto shown = StreamResolver::redactedForLog(address + join + "password=fuzzsecret");
        check(shown.find("fuzzsecret") == std::string::npos, "password is hidden");
    } else {
        StreamResolver::redactedForLog(address);
    }
    return 0;
}
