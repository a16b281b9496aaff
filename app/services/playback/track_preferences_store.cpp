/*
 * Keeps the track preferences and the remembered audio and subtitle picks in memory and writes
 * them as two JSON records to a profile's defaults. A title becomes an item scope plus an optional
 * series scope; picks are stored in one map under the series scope if there is one, else under the
 * item scope, and subtitle picks also go under a global key. Lookups try the series, then the
 * item, and for subtitles end at the global entry. While a profile switch runs, a reloading flag
 * lets values be replaced without being saved.
 */
#include "app/services/playback/track_preferences_store.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "platform/foundation/data.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {

namespace {

using json = nlohmann::ordered_json;

std::string twoDigits(int n) {
    char buffer[16];
    // Pads to at least two digits and cuts nothing: 2 gives "02", 120 gives "120".
    std::snprintf(buffer, sizeof buffer, "%02d", n);
    return buffer;
}

// An entry for which this is false may still hold an audio language; subtitle lookups then go on
// to the global entry.
bool carriesSubtitleDecision(const TrackOverride& o) { return o.subtitleLanguage || o.subtitlesDisabled; }

}  // namespace

std::string TrackOverrideContent::displayTitle() const {
    if (seasonNumber && episodeNumber)
        return "S" + twoDigits(*seasonNumber) + "E" + twoDigits(*episodeNumber) + " - " + title;
    return title;
}

std::optional<TrackOverrideKey> TrackOverrideKey::make(const std::optional<std::string>& itemID,
                                                       const std::optional<std::string>& seriesID) {
    // An empty id counts as missing; otherwise unrelated titles would share the bare scope
    // "item:".
    if (!itemID || itemID->empty()) return std::nullopt;
    TrackOverrideKey key{"item:" + *itemID, std::nullopt};
    if (seriesID && !seriesID->empty()) key.seriesScope = "series:" + *seriesID;
    return key;
}

std::optional<TrackOverrideKey> TrackOverrideKey::make(const TrackOverrideContent& content) {
    auto nonEmpty = [](const std::optional<std::string>& s) { return s && !s->empty() ? s : std::nullopt; };
    // The first non-empty identifier wins, and the result is part of the stored key. Changing this
    // order would leave choices saved under the former key unfound.
    std::optional<std::string> item = nonEmpty(content.imdbId);
    if (!item) item = nonEmpty(content.tmdbId);
    if (!item) item = nonEmpty(content.plexRatingKey);
    if (!item && content.sourceId) item = content.sourceId->uuidString() + "/" + content.id.uuidString();
    if (!item) item = content.displayTitle();

    std::optional<std::string> series;
    // Without either series field the key has an item scope only. The series title is the last
    // resort, so series of the same name then share a scope.
    if (content.seriesId || content.seriesTitle) {
        series = nonEmpty(content.imdbId);
        if (!series) series = nonEmpty(content.tmdbId);
        if (!series && content.sourceId && content.seriesId)
            series = content.sourceId->uuidString() + "/" + content.seriesId->uuidString();
        if (!series) series = content.seriesTitle;
    }
    return make(item, series);
}

std::string TrackPreferencesStore::encodeOverrides(const std::map<std::string, Override>& overrides) {
    json j = json::object();
    for (const auto& [scope, o] : overrides) {
        json entry = json::object();
        if (o.audioLanguage) entry["audioLanguage"] = *o.audioLanguage;
        if (o.subtitleLanguage) entry["subtitleLanguage"] = *o.subtitleLanguage;
        // Written even when false, because decodeOverrides rejects an entry without this boolean.
        entry["subtitlesDisabled"] = o.subtitlesDisabled;
        j[scope] = std::move(entry);
    }
    return j.dump();
}

std::optional<std::map<std::string, TrackOverride>> TrackPreferencesStore::decodeOverrides(std::string_view text) {
    // Bad syntax gives a discarded value here instead of an exception. The string reads below can
    // still throw on a wrong type, which the catch turns into nullopt.
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    std::map<std::string, Override> out;
    try {
        for (const auto& [scope, entry] : j.items()) {
            // One malformed entry rejects the whole record, not just itself.
            if (!entry.is_object() || !entry.contains("subtitlesDisabled") || !entry["subtitlesDisabled"].is_boolean())
                return std::nullopt;
            Override o;
            o.subtitlesDisabled = entry["subtitlesDisabled"].get<bool>();
            if (entry.contains("audioLanguage") && !entry["audioLanguage"].is_null())
                o.audioLanguage = entry["audioLanguage"].get<std::string>();
            if (entry.contains("subtitleLanguage") && !entry["subtitleLanguage"].is_null())
                o.subtitleLanguage = entry["subtitleLanguage"].get<std::string>();
            out.emplace(scope, std::move(o));
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return out;
}

const std::shared_ptr<TrackPreferencesStore>& TrackPreferencesStore::shared() {
    // Built on the first call, so the defaults are read then and not at program start.
    static const std::shared_ptr<TrackPreferencesStore> instance = make();
    return instance;
}

std::shared_ptr<TrackPreferencesStore> TrackPreferencesStore::make(std::optional<ProfileDefaults> defaults) {
    // The constructor is private, so std::make_shared cannot be used. Registration has to follow
    // because it needs the finished shared pointer.
    std::shared_ptr<TrackPreferencesStore> store(new TrackPreferencesStore(std::move(defaults)));
    ProfileScopeRegistry::register_(store);
    return store;
}

TrackPreferencesStore::TrackPreferencesStore(std::optional<ProfileDefaults> defaults)
    : injectedDefaults_(std::move(defaults)) {
    // Nobody observes the new store yet: the loaded values are assigned without saving.
    preferences_.set(loadPreferences());
    overrides_ = loadOverrides();
}

ProfileDefaults TrackPreferencesStore::resolvedDefaults() const {
    return injectedDefaults_ ? *injectedDefaults_ : ProfileDefaults::active();
}

TrackPreferences TrackPreferencesStore::loadPreferences() const {
    auto d = resolvedDefaults();
    // A missing record and an unreadable one both give the default value; loading does not
    // overwrite the stored data.
    if (auto data = d.store->data(d.key(preferencesKey)))
        if (auto decoded = TrackPreferences::decodeJSON(data->toString())) return *decoded;
    return TrackPreferences::defaultValue();
}

std::map<std::string, TrackOverride> TrackPreferencesStore::loadOverrides() const {
    auto d = resolvedDefaults();
    if (auto data = d.store->data(d.key(overridesKey)))
        if (auto decoded = decodeOverrides(data->toString())) return *decoded;
    return {};
}

void TrackPreferencesStore::savePreferences() const {
    auto d = resolvedDefaults();
    d.store->set(d.key(preferencesKey), foundation::Data::fromString(preferences_.get().encodeJSON()));
}

void TrackPreferencesStore::saveOverrides() const {
    auto d = resolvedDefaults();
    d.store->set(d.key(overridesKey), foundation::Data::fromString(encodeOverrides(overrides_)));
}

void TrackPreferencesStore::setPreferences(TrackPreferences value) {
    const TrackPreferences previous = preferences_.get();
    preferences_.set(value);
    // The value is already set at this point, so a reload still takes effect and only the saving
    // and the clearing below are skipped. Without the flag, the defaults assigned by
    // resetForProfileSwitch would be written to a profile's record.
    if (value == previous || isReloading_) return;
    savePreferences();
    // Left in place, the global entry would go on overriding the new subtitle settings for titles
    // without a subtitle decision of their own. Series and item entries stay.
    if (value.subtitleMode != previous.subtitleMode || value.subtitleLanguages != previous.subtitleLanguages) {
        if (overrides_.erase(globalSubtitleKey) > 0) saveOverrides();
    }
}

std::optional<TrackOverride> TrackPreferencesStore::override(const TrackOverrideKey& key) const {
    // The item entry is reached only when the series has no entry at all.
    if (key.seriesScope)
        if (auto it = overrides_.find(*key.seriesScope); it != overrides_.end()) return it->second;
    if (auto it = overrides_.find(key.itemScope); it != overrides_.end()) return it->second;
    return std::nullopt;
}

std::optional<TrackOverride> TrackPreferencesStore::subtitleOverride(const std::optional<TrackOverrideKey>& key) const {
    std::optional<Override> found = key ? override(*key) : std::nullopt;
    if (found && carriesSubtitleDecision(*found)) return found;
    if (auto it = overrides_.find(globalSubtitleKey); it != overrides_.end()) {
        // Only the subtitle half comes from the global entry. A title with audio "jpn" and no
        // subtitle decision, under a global "disabled", gives "jpn" with subtitles disabled.
        return Override{found ? found->audioLanguage : std::nullopt, it->second.subtitleLanguage,
                        it->second.subtitlesDisabled};
    }
    return found;
}

void TrackPreferencesStore::rememberAudioLanguage(const std::optional<std::string>& language,
                                                  const std::optional<TrackOverrideKey>& key) {
    if (!key) return;
    const std::string scope = key->seriesScope ? *key->seriesScope : key->itemScope;
    Override entry;
    // Starts from the existing entry so that its subtitle half survives the new audio language.
    if (auto it = overrides_.find(scope); it != overrides_.end()) entry = it->second;
    entry.audioLanguage = language;
    if (!language && !carriesSubtitleDecision(entry)) {
        overrides_.erase(scope);
    } else {
        overrides_[scope] = entry;
    }
    saveOverrides();
}

void TrackPreferencesStore::rememberSubtitleChoice(const std::optional<std::string>& language, bool disabled,
                                                   const std::optional<TrackOverrideKey>& key) {
    // Replaces the subtitle half of one scope and keeps its audio language. No language with
    // disabled false clears the decision, and an entry left with nothing is erased.
    auto apply = [&](const std::string& scope) {
        Override entry;
        if (auto it = overrides_.find(scope); it != overrides_.end()) entry = it->second;
        entry.subtitleLanguage = language;
        entry.subtitlesDisabled = disabled;
        if (entry.audioLanguage || carriesSubtitleDecision(entry)) {
            overrides_[scope] = entry;
        } else {
            overrides_.erase(scope);
        }
    };
    if (key) apply(key->seriesScope ? *key->seriesScope : key->itemScope);
    // Runs with or without a key; both scopes are changed before the single save.
    apply(globalSubtitleKey);
    saveOverrides();
}

void TrackPreferencesStore::forgetRememberedChoices() {
    overrides_.clear();
    saveOverrides();
}

void TrackPreferencesStore::resetForProfileSwitch() {
    isReloading_ = true;
    if (preferences_.get() != TrackPreferences::defaultValue()) setPreferences(TrackPreferences::defaultValue());
    // Cleared in memory only: calling forgetRememberedChoices here would save an empty map.
    overrides_.clear();
    isReloading_ = false;
}

void TrackPreferencesStore::reloadForActiveProfile() {
    isReloading_ = true;
    // Goes through setPreferences to publish the loaded value, while the flag keeps it from being
    // written straight back.
    setPreferences(loadPreferences());
    overrides_ = loadOverrides();
    isReloading_ = false;
}

}  // namespace orvane
