/*
 * Tests how track preferences and remembered picks are saved, loaded and looked up, and how their
 * keys are built. The store tests use a fixture with a defaults suite per profile: raw JSON is put
 * into a suite before the store that should load it is made, as loading happens in the
 * constructor, and saved records are read back as text. The key test needs no profile and compares
 * the scopes directly.
 */
#include "app/services/playback/track_preferences_store.h"

#include <string>

#include "app/services/playback/playback_test_support.h"
#include "platform/foundation/data.h"

namespace orvane {
namespace {

using Store = TrackPreferencesStore;

class TrackPreferencesStoreTest : public testing::ProfileFixture {
protected:
    // The nullopt result tells a record that was never saved from an empty one such as "{}".
    std::optional<std::string> stored(const std::string& profile, const char* key) {
        auto data = suite(profile)->data(key);
        return data ? std::optional<std::string>(data->toString()) : std::nullopt;
    }
    // Writes past the store, so a store that already exists does not notice the new record until
    // it reloads.
    void put(const std::string& profile, const char* key, const std::string& json) {
        suite(profile)->set(key, foundation::Data::fromString(json));
    }
};

TEST_F(TrackPreferencesStoreTest, PartialRecordsLoadWithDefaultsAndBadRecordsLoadAsDefault) {
    put("default", Store::preferencesKey, R"({"audioLanguages":["de","en"]})");
    auto store = Store::make();
    TrackPreferences expected;
    expected.audioLanguages = {"de", "en"};
    EXPECT_EQ(store->preferences().get(), expected);
    // A key missing from the record keeps its member default, here true, and does not turn into
    // false.
    EXPECT_TRUE(store->preferences().get().preferSpatialAudio);

    // The records hold an unknown mode, a number for a boolean, a string for a list, and text that
    // is not JSON. The first also has a valid language list, which is dropped too: a record loads
    // whole or not at all.
    for (const char* bad : {R"({"audioLanguages":["de"],"subtitleMode":"sometimes"})", R"({"preferStereo":1})",
                            R"({"audioLanguages":"de"})", "not json"}) {
        put("default", Store::preferencesKey, bad);
        EXPECT_EQ(Store::make()->preferences().get(), TrackPreferences::defaultValue()) << bad;
        EXPECT_EQ(stored("default", Store::preferencesKey), bad);  // left for the next save
    }
    // The entry lacks subtitlesDisabled, which decodeOverrides requires, so the whole map comes
    // out empty.
    put("default", Store::overridesKey, R"({"item:a":{"audioLanguage":"eng"}})");
    EXPECT_TRUE(Store::make()->overrides().empty());
}

TEST_F(TrackPreferencesStoreTest, ChangesAreSavedAndSubtitleChangesForgetTheGlobalChoice) {
    auto store = Store::make();
    // Without a key the pick goes to the global entry alone.
    store->rememberSubtitleChoice("eng", false, std::nullopt);
    ASSERT_TRUE(store->overrides().count(Store::globalSubtitleKey));

    // An equal value returns before the save, so no preferences record appears.
    store->setPreferences(store->preferences().get());
    EXPECT_FALSE(stored("default", Store::preferencesKey));

    auto p = store->preferences().get();
    // A change outside the subtitle mode and languages is saved but leaves the global choice
    // alone.
    p.preferStereo = true;
    store->setPreferences(p);
    auto saved = TrackPreferences::decodeJSON(*stored("default", Store::preferencesKey));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->preferStereo);
    EXPECT_TRUE(store->overrides().count(Store::globalSubtitleKey));

    // Going from off to smart erases the global entry. It was the only one, so the saved map
    // becomes an empty object.
    p.subtitleMode = SubtitleAutoMode::smart;
    store->setPreferences(p);
    EXPECT_FALSE(store->overrides().count(Store::globalSubtitleKey));
    EXPECT_EQ(stored("default", Store::overridesKey), "{}");
}

TEST_F(TrackPreferencesStoreTest, RememberedChoicesByScope) {
    auto store = Store::make();
    // With both ids present the picks below land under "series:tt-series", and "item:tt1" is not
    // written.
    auto episode = TrackOverrideKey::make("tt1", "tt-series");
    ASSERT_TRUE(episode);

    // Disabling subtitles is a decision even without a language, so both scopes get an entry.
    store->rememberSubtitleChoice(std::nullopt, true, episode);
    EXPECT_EQ(store->overrides().at("series:tt-series"), (TrackOverride{std::nullopt, std::nullopt, true}));
    EXPECT_EQ(store->overrides().at(Store::globalSubtitleKey), (TrackOverride{std::nullopt, std::nullopt, true}));

    // Only the audio half changes; the disabled flag set above has to survive.
    store->rememberAudioLanguage("jpn", episode);
    EXPECT_EQ(store->overrides().at("series:tt-series"), (TrackOverride{"jpn", std::nullopt, true}));
    // This clears the subtitle decision. The series entry lives on through its audio language,
    // while the global entry has none and is erased.
    store->rememberSubtitleChoice(std::nullopt, false, episode);
    EXPECT_EQ(store->overrides().at("series:tt-series"), (TrackOverride{"jpn", std::nullopt, false}));
    EXPECT_FALSE(store->overrides().count(Store::globalSubtitleKey));  // nothing left to remember
    store->rememberAudioLanguage(std::nullopt, episode);
    EXPECT_FALSE(store->overrides().count("series:tt-series"));
    store->rememberAudioLanguage("eng", std::nullopt);  // no key: nothing
    EXPECT_TRUE(store->overrides().empty());

    // The stored JSON reads back as it was written.
    store->rememberSubtitleChoice("fre", false, TrackOverrideKey::make("film", std::nullopt));
    auto reread = Store::decodeOverrides(*stored("default", Store::overridesKey));
    ASSERT_TRUE(reread);
    EXPECT_EQ(*reread, store->overrides());
    // The map sorts its scopes, which puts "global:" before "item:", and an unset audio language
    // is left out instead of written as null. That makes the exact text predictable.
    EXPECT_EQ(*stored("default", Store::overridesKey),
              R"({"global:lastSubtitleChoice":{"subtitleLanguage":"fre","subtitlesDisabled":false},)"
              R"("item:film":{"subtitleLanguage":"fre","subtitlesDisabled":false}})");

    store->forgetRememberedChoices();
    EXPECT_TRUE(store->overrides().empty());
    EXPECT_EQ(stored("default", Store::overridesKey), "{}");
}

TEST_F(TrackPreferencesStoreTest, SubtitleOverrideLookup) {
    auto store = Store::make();
    EXPECT_FALSE(store->subtitleOverride(std::nullopt));
    auto key = TrackOverrideKey::make("tt1", "show");
    store->rememberAudioLanguage("jpn", key);
    // There is no global entry yet, so the entry with only an audio language is returned as it is.
    EXPECT_EQ(store->subtitleOverride(key), (TrackOverride{"jpn", std::nullopt, false}));
    store->rememberSubtitleChoice(std::nullopt, true, std::nullopt);  // global only
    // The audio language comes from the series entry and the disabled flag from the global one.
    EXPECT_EQ(store->subtitleOverride(key), (TrackOverride{"jpn", std::nullopt, true}));
    EXPECT_EQ(store->subtitleOverride(std::nullopt), (TrackOverride{std::nullopt, std::nullopt, true}));
    // Once the series has its own subtitle decision, the lookup returns that entry without
    // consulting the global one.
    store->rememberSubtitleChoice("ger", false, key);
    EXPECT_EQ(store->subtitleOverride(key), (TrackOverride{"jpn", "ger", false}));
}

TEST_F(TrackPreferencesStoreTest, ProfileSwitchLoadsTheOtherProfileAndWritesNothing) {
    put("kid", Store::preferencesKey, R"({"audioLanguages":["fr"],"subtitleMode":"always"})");
    put("kid", Store::overridesKey, R"({"item:x":{"subtitlesDisabled":true}})");
    auto store = Store::make();
    auto p = store->preferences().get();
    p.audioLanguages = {"de"};
    store->setPreferences(p);
    int changes = 0;
    // Subscribed after the change above, so that change is not counted.
    auto sub = store->objectWillChange.sink([&](combine::Void) { ++changes; });

    switchProfile("kid");
    EXPECT_EQ(store->preferences().get().audioLanguages, (std::vector<std::string>{"fr"}));
    EXPECT_EQ(store->preferences().get().subtitleMode, SubtitleAutoMode::always);
    EXPECT_EQ(store->overrides().size(), 1u);
    // Resetting and reloading can each set the preferences, so the test asks for at least one
    // change and no exact number.
    EXPECT_GE(changes, 1);
    // Compared as raw text with what was put above, so default values or an empty map saved during
    // the switch would show up.
    EXPECT_EQ(stored("kid", Store::preferencesKey), R"({"audioLanguages":["fr"],"subtitleMode":"always"})");
    EXPECT_EQ(stored("kid", Store::overridesKey), R"({"item:x":{"subtitlesDisabled":true}})");
    // The first profile's record is untouched.
    EXPECT_EQ(TrackPreferences::decodeJSON(*stored("default", Store::preferencesKey))->audioLanguages,
              (std::vector<std::string>{"de"}));
}

TEST_F(TrackPreferencesStoreTest, InjectedDefaultsAreUsedWhateverProfileIsActive) {
    ProfileDefaults injected("fixed");
    auto store = Store::make(injected);
    // Forgetting saves even when the map is already empty, which is enough to show which suite is
    // written.
    store->forgetRememberedChoices();
    EXPECT_TRUE(stored("fixed", Store::overridesKey));
    EXPECT_FALSE(stored("default", Store::overridesKey));
}

// Fills only the id, source and title; the catalogue and series fields stay unset for the test to
// add one at a time.
TrackOverrideContent content(foundation::UUID id, std::optional<foundation::UUID> source, std::string title) {
    TrackOverrideContent c;
    c.id = id;
    c.sourceId = source;
    c.title = std::move(title);
    return c;
}

TEST(TrackOverrideKeyTest, KeysFromIdentifiersAndTitles) {
    // An empty item id counts as missing, and a series id alone makes no key.
    EXPECT_FALSE(TrackOverrideKey::make(std::string(), std::string("s")));
    EXPECT_FALSE(TrackOverrideKey::make(std::nullopt, std::string("s")));
    // An empty series id is dropped without failing the key.
    EXPECT_EQ(TrackOverrideKey::make("a", ""), (TrackOverrideKey{"item:a", std::nullopt}));
    EXPECT_EQ(TrackOverrideKey::make("a", "b"), (TrackOverrideKey{"item:a", "series:b"}));

    const auto source = foundation::UUID::fromString("11111111-2222-3333-4444-555555555555").value();
    const auto otherSource = foundation::UUID::fromString("66666666-2222-3333-4444-555555555555").value();
    const auto id = foundation::UUID::fromString("AAAAAAAA-2222-3333-4444-555555555555").value();
    const auto series = foundation::UUID::fromString("BBBBBBBB-2222-3333-4444-555555555555").value();

    auto film = content(id, source, "Heat");
    // A catalogue id wins even though the film also has a source.
    film.imdbId = "tt0113277";
    EXPECT_EQ(TrackOverrideKey::make(film), (TrackOverrideKey{"item:tt0113277", std::nullopt}));
    film.imdbId.reset();
    film.plexRatingKey = "4711";
    EXPECT_EQ(TrackOverrideKey::make(film)->itemScope, "item:4711");

    // Without catalogue ids, two titles that share a name in different sources stay apart.
    film.plexRatingKey.reset();
    // Both the id and the name equal the film's; the source part alone keeps the keys apart.
    auto sameName = content(id, otherSource, "Heat");
    EXPECT_EQ(TrackOverrideKey::make(film)->itemScope, "item:11111111-2222-3333-4444-555555555555/" + id.uuidString());
    EXPECT_NE(TrackOverrideKey::make(film), TrackOverrideKey::make(sameName));
    // Without a source the title's own id is not used either, and the display title becomes the
    // identifier.
    auto sourceless = content(id, std::nullopt, "Heat");
    EXPECT_EQ(TrackOverrideKey::make(sourceless)->itemScope, "item:Heat");

    auto episode = content(id, std::nullopt, "Pilot");
    episode.seasonNumber = 1;
    episode.episodeNumber = 2;
    episode.seriesTitle = "Show";
    // With neither source nor catalogue id, the item falls back to the numbered display title and
    // the series to its name.
    EXPECT_EQ(TrackOverrideKey::make(episode), (TrackOverrideKey{"item:S01E02 - Pilot", "series:Show"}));
    episode.sourceId = source;
    episode.seriesId = series;
    EXPECT_EQ(TrackOverrideKey::make(episode)->seriesScope,
              "series:" + source.uuidString() + "/" + series.uuidString());
    // The catalogue id now replaces the source pair in both scopes, which then differ only by
    // prefix.
    episode.tmdbId = "1399";
    EXPECT_EQ(TrackOverrideKey::make(episode), (TrackOverrideKey{"item:1399", "series:1399"}));
}

}  // namespace
}  // namespace orvane
