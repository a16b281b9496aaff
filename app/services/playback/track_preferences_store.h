#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/services/playback/profile_scope.h"
#include "app/services/playback/track_preferences.h"
#include "platform/combine/published.h"
#include "platform/foundation/uuid.h"

namespace orvane {

// What a VOD title offers to key its remembered track choices by.
struct TrackOverrideContent {
    foundation::UUID id;
    std::optional<foundation::UUID> sourceId;  // the playlist or server the title comes from
    std::string title;
    std::optional<int> seasonNumber;
    std::optional<int> episodeNumber;
    std::optional<foundation::UUID> seriesId;
    std::optional<std::string> seriesTitle;
    std::optional<std::string> plexRatingKey;
    std::optional<std::string> imdbId;
    std::optional<std::string> tmdbId;

    // "S01E02 - Title" for an episode with both numbers, else the title.
    std::string displayTitle() const;
};

// Where a remembered choice applies: the title itself and, for an episode, its whole series.
struct TrackOverrideKey {
    std::string itemScope;                   // "item:" + identifier
    std::optional<std::string> seriesScope;  // "series:" + identifier

    bool operator==(const TrackOverrideKey&) const = default;

    // nullopt without an item identifier.
    static std::optional<TrackOverrideKey> make(const std::optional<std::string>& itemID,
                                                const std::optional<std::string>& seriesID);
    // By the title's catalogue ids (IMDb, TMDB, Plex). Without one, by the title's own id within
    // its source, so two different titles that share a name never share a remembered choice; the
    // display title is used only for a title with no source at all.
    static std::optional<TrackOverrideKey> make(const TrackOverrideContent& content);
};

// The active profile's track preferences and remembered per-title choices, kept in the profile's
// defaults under "orvane.trackPreferences" and "orvane.trackOverrides". Main thread only.
class TrackPreferencesStore final : public combine::ObservableObject,
                                    public ProfileScoped,
                                    public std::enable_shared_from_this<TrackPreferencesStore> {
public:
    using Override = TrackOverride;
    static constexpr const char* preferencesKey = "orvane.trackPreferences";
    static constexpr const char* overridesKey = "orvane.trackOverrides";
    static constexpr const char* globalSubtitleKey = "global:lastSubtitleChoice";

    static const std::shared_ptr<TrackPreferencesStore>& shared();
    // Loads and registers for profile switches. With `defaults` every read and write goes there;
    // without, to the profile active at that moment.
    static std::shared_ptr<TrackPreferencesStore> make(std::optional<ProfileDefaults> defaults = std::nullopt);

    const combine::Published<TrackPreferences>& preferences() const { return preferences_; }
    // Stores the value; a real change is saved, and a change of the subtitle mode or languages
    // forgets the global last subtitle choice.
    void setPreferences(TrackPreferences value);
    bool isReloading() const { return isReloading_; }
    const std::map<std::string, Override>& overrides() const { return overrides_; }

    std::optional<Override> subtitleOverride(const std::optional<TrackOverrideKey>& key) const;
    std::optional<Override> override(const TrackOverrideKey& key) const;
    void rememberAudioLanguage(const std::optional<std::string>& language, const std::optional<TrackOverrideKey>& key);
    void rememberSubtitleChoice(const std::optional<std::string>& language, bool disabled,
                                const std::optional<TrackOverrideKey>& key);
    void forgetRememberedChoices();

    void resetForProfileSwitch() override;
    void reloadForActiveProfile() override;

    // JSON of the overrides dictionary; nullopt for unreadable data.
    static std::string encodeOverrides(const std::map<std::string, Override>& overrides);
    static std::optional<std::map<std::string, Override>> decodeOverrides(std::string_view json);

private:
    explicit TrackPreferencesStore(std::optional<ProfileDefaults> defaults);
    ProfileDefaults resolvedDefaults() const;
    TrackPreferences loadPreferences() const;
    std::map<std::string, Override> loadOverrides() const;
    void savePreferences() const;
    void saveOverrides() const;

    combine::Published<TrackPreferences> preferences_{this, TrackPreferences{}};
    bool isReloading_ = false;
    std::map<std::string, Override> overrides_;
    std::optional<ProfileDefaults> injectedDefaults_;
};

}  // namespace orvane
