// Stored forms of configured playlists, their parts and the flat source records.

#include <gtest/gtest.h>

#include "app/model/playlist/active_playlist_selection.h"
#include "app/model/playlist/model_test_support.h"
#include "app/model/playlist/multi_playlist_configuration.h"
#include "app/model/playlist/source_info.h"
#include "platform/foundation/json_coder.h"

namespace orvane {
namespace {

using foundation::DecodingError;
using foundation::JSONObject;
using foundation::JSONValue;
using namespace orvane::testing;
using D = PlaylistConnectionDetails;
using Kind = DecodingError::Kind;

// Replaces the app-wide refresh interval for one test and restores the default at the end of the
// scope. Unlike a plain guard it can change the value again through set(), which lets a test tell
// a stored interval from one read later.
struct RefreshIntervalGuard {
    explicit RefreshIntervalGuard(double value) { set(value); }
    void set(double value) {
        // The value is captured by copy, so the installed reader does not depend on the argument's
        // lifetime.
        setPlaylistRefreshIntervalReader([value] { return value; });
    }
    ~RefreshIntervalGuard() { setPlaylistRefreshIntervalReader(nullptr); }
};

// The fixture must already hold the form the encoder writes, with trimmed names and addresses, or
// decoding would change it and the comparison would fail. Since encoding writes the app-wide
// interval and no guard is set here, the intervals in the fixture must also equal the default.
TEST(ConfigurationCodingTest, FixturesRoundTripExactly) {
    JSONValue stored = fixture("playlist_configurations.json");
    auto playlists = foundation::decodeFromJSONValue<std::vector<MultiPlaylistConfiguration>>(stored);
    // An assertion that stops the test, because the checks below index up to playlists[6].
    ASSERT_EQ(playlists.size(), 7u);
    EXPECT_EQ(encodeJSON(playlists), stored) << encodeJSON(playlists).serialize({.prettyPrinted = true});

    const auto& m3u = playlists[0];
    EXPECT_EQ(m3u.connectionDetails, D::m3u("https://lists.example.com/family.m3u"));
    EXPECT_FALSE(m3u.autoRefresh);
    // Dates are stored as seconds counted from the start of 2001, so this is the plain number
    // 700000000 in the fixture.
    EXPECT_EQ(m3u.createdAt, foundation::Date::fromTimeIntervalSinceReferenceDate(700000000));
    EXPECT_EQ(m3u.statistics->loadingDuration, 3.5);
    EXPECT_EQ(m3u.lastLoadError, "  The request timed out.  ");  // not trimmed
    EXPECT_EQ(m3u.editorPreferences.channelOrderByCategory.at("cat:bmV3cw"),
              (std::vector<std::string>{"sid:2", "sid:1"}));
    EXPECT_FALSE(m3u.supportsVOD());  // 512 channels, no movies or shows

    EXPECT_EQ(playlists[1].connectionDetails,
              D::xtreamCodes("http://portal.example.com:8080", "alice", "s3cret", XtreamOutputFormat::m3u8));
    // A stored record without an output format keeps it absent. It is not filled with ts or m3u8.
    EXPECT_EQ(playlists[2].connectionDetails.get<D::XtreamCodes>()->outputFormat, std::nullopt);
    EXPECT_EQ(playlists[3].connectionDetails, D::plex("https://192.168.1.5:32400", "plex-token", {"1", "7"}));
    EXPECT_TRUE(playlists[5].isStremioAddonsPlaylist());
    EXPECT_EQ(playlists[6].type, MultiPlaylistSourceType::silo);
    EXPECT_EQ(playlists[6].sourceIdentityKey(), "silo|https://silo.example.com");

    // A second pass through the encoder must give equal playlists, and equal playlists must have
    // equal hashes for lookups in unordered containers to work.
    auto again = foundation::decodeFromJSONValue<std::vector<MultiPlaylistConfiguration>>(encodeJSON(playlists));
    EXPECT_EQ(again, playlists);
    EXPECT_EQ(std::hash<MultiPlaylistConfiguration>{}(again[0]), std::hash<MultiPlaylistConfiguration>{}(playlists[0]));
}

TEST(ConfigurationCodingTest, OnlyRequiredKeysGiveTheDefaults) {
    // The document has no creation date, so decoding uses the current time. The two readings
    // around the call bracket it, as the exact value cannot be known.
    auto before = foundation::Date::now();
    auto p = decodeJSON<MultiPlaylistConfiguration>(
        R"({"id":"C0FFEE00-0000-4000-8000-000000000001","name":"  Home\t","type":"m3u",)"
        R"("connectionDetails":{"m3u":{"url":" http://x.example/l.m3u\n"}},"epgUrl":"   ","lastUpdated":null})");
    auto after = foundation::Date::now();
    EXPECT_EQ(p.name, "Home");
    EXPECT_EQ(p.connectionDetails, D::m3u("http://x.example/l.m3u"));
    EXPECT_EQ(p.epgUrl, "");  // blanks trim to the empty text, not to absent
    EXPECT_TRUE(p.isActive);
    EXPECT_TRUE(p.autoRefresh);
    EXPECT_FALSE(p.isResellerManaged);
    EXPECT_GE(p.createdAt, before);
    EXPECT_LE(p.createdAt, after);
    EXPECT_EQ(p.editorPreferences, PlaylistEditorPreferences::empty());
    EXPECT_FALSE(p.statistics || p.embeddedEpgUrl || p.lastUpdated || p.lastLoadError);
    // The expected keys are in the order they are written. Absent optionals leave no key, and the
    // null lastUpdated is dropped too, but epgUrl is written because it holds an empty text and so
    // counts as present.
    EXPECT_EQ(keysOf(encodeJSON(p)),
              (std::vector<std::string>{"id", "name", "type", "connectionDetails", "epgUrl", "isActive", "autoRefresh",
                                        "isResellerManaged", "refreshInterval", "createdAt", "editorPreferences"}));
}

TEST(ConfigurationCodingTest, RefreshIntervalIsAlwaysTheAppWideOne) {
    RefreshIntervalGuard interval(86400);
    // The stored 7200 differs from the reader's 86400, so the check below shows that decoding
    // drops the stored number.
    const char* doc = R"({"id":"C0FFEE00-0000-4000-8000-000000000001","name":"x","type":"m3u",)"
                      R"("connectionDetails":{"m3u":{"url":"u"}},"refreshInterval":7200})";
    auto p = decodeJSON<MultiPlaylistConfiguration>(doc);
    EXPECT_EQ(p.refreshInterval, 86400);
    // Changing the reader after decoding separates the two paths: encoding asks the reader again
    // and writes 43200, while the field in p still holds the 86400 taken at decoding.
    interval.set(43200);
    EXPECT_EQ(encodeJSON(p)["refreshInterval"], JSONValue(43200));
    EXPECT_EQ(p.refreshInterval, 86400);

    // The stored interval is discarded, yet it must still have the right type: a text in its place
    // makes the whole record fail.
    auto error = decodeFailure<MultiPlaylistConfiguration>(
        R"({"id":"C0FFEE00-0000-4000-8000-000000000001","name":"x","type":"m3u",)"
        R"("connectionDetails":{"m3u":{"url":"u"}},"refreshInterval":"7200"})");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::typeMismatch);
}

TEST(ConfigurationCodingTest, RequiredKeysAndKinds) {
    // Closes the object that each row leaves open. The row that checks for missing connection
    // details does without it and closes itself.
    const std::string tail = R"(,"connectionDetails":{"m3u":{"url":"u"}}})";
    struct Case {
        std::string doc;
        Kind kind;
    };
    // A kind text that is not known is corrupt data, and "xtreamCodes" is such a text: it names
    // the case inside connectionDetails, while the type is stored as "xtream_codes". The number 1
    // is not taken for true. Statistics may be left out, but an empty object there counts as
    // present and fails for its missing counts.
    const Case cases[] = {
        {R"({"id":"C0FFEE00-0000-4000-8000-000000000001","name":"x","type":"xtreamCodes")" + tail, Kind::dataCorrupted},
        {R"({"id":"C0FFEE00-0000-4000-8000-000000000001","name":"x","type":"M3U")" + tail, Kind::dataCorrupted},
        {R"({"id":"C0FFEE00-0000-4000-8000-000000000001","type":"m3u")" + tail, Kind::keyNotFound},
        {R"({"id":"C0FFEE00-0000-4000-8000-000000000001","name":"x","type":"m3u"})", Kind::keyNotFound},
        {R"({"id":"C0FFEE00-0000-4000-8000-000000000001","name":"x","type":"m3u","isActive":1)" + tail,
         Kind::typeMismatch},
        {R"({"id":"C0FFEE00-0000-4000-8000-000000000001","name":"x","type":"m3u","statistics":{})" + tail,
         Kind::keyNotFound},
    };
    for (const auto& c : cases) {
        auto error = decodeFailure<MultiPlaylistConfiguration>(c.doc);
        // Stops here when decoding succeeds, since the next line reads the error.
        ASSERT_TRUE(error) << c.doc;
        EXPECT_EQ(error->kind(), c.kind) << error->description();
    }
}

TEST(ConnectionDetailsCodingTest, ExactlyOneCaseKey) {
    // Two known cases, one unknown case and an empty object fail alike with the same message,
    // because the count covers known case keys: 2, 0 and 0 instead of 1.
    for (const char* doc : {R"({"m3u":{"url":"a"},"plex":{"serverUrl":"b","token":"t","selectedLibraryIds":[]}})",
                            R"({"hls":{"url":"a"}})", R"({})"}) {
        auto error = decodeFailure<D>(doc);
        ASSERT_TRUE(error) << doc;
        EXPECT_EQ(error->kind(), Kind::typeMismatch);
        EXPECT_EQ(error->debugDescription(), "Invalid number of keys found, expected one.");
    }
    // An unknown key beside a known one is ignored, so this still counts as one case.
    EXPECT_EQ(decodeJSON<D>(R"({"m3u":{"url":"a"},"extra":{"x":1}})"), D::m3u("a"));
    EXPECT_TRUE(decodeFailure<D>(R"({"emby":{"serverUrl":"s","token":"t","selectedLibraryIds":[]}})"));  // no userId
    // The library list is required even when nothing is selected, so an empty selection has to be
    // stored as an empty list.
    EXPECT_TRUE(decodeFailure<D>(R"({"plex":{"serverUrl":"s","token":"t"}})"));
}

TEST(ConnectionDetailsCodingTest, OutputFormatIsReadLeniently) {
    struct Case {
        const char* format;  // JSON text of the member, or null for no member
        std::optional<XtreamOutputFormat> expected;
    };
    // Only the exact text "m3u8" gives m3u8. Other texts, including "M3U8" in capitals, become ts
    // instead of failing, so an unfamiliar value does not make the playlist unreadable. Null and a
    // missing member both mean that no format was chosen.
    const Case cases[] = {
        {R"("m3u8")", XtreamOutputFormat::m3u8},
        {R"("ts")", XtreamOutputFormat::ts},
        {R"("TS")", XtreamOutputFormat::ts},
        {R"("M3U8")", XtreamOutputFormat::ts},
        {R"("hls")", XtreamOutputFormat::ts},
        {"null", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string doc = R"({"xtreamCodes":{"serverUrl":"s","username":"u","password":"p")";
        // The member is added only when the row has text for it, which separates a missing member
        // from an explicit null.
        if (c.format) doc += std::string(R"(,"outputFormat":)") + c.format;
        doc += "}}";
        D details = decodeJSON<D>(doc);
        EXPECT_EQ(details.get<D::XtreamCodes>()->outputFormat, c.expected) << doc;
        JSONValue inner = encodeJSON(details)["xtreamCodes"];
        // An absent format must be left out when encoding, so a document that held null comes back
        // without the key.
        EXPECT_EQ(inner.objectValue()->contains("outputFormat"), c.expected.has_value()) << doc;
    }
    // Leniency covers texts only: a number in this place is still an error.
    EXPECT_TRUE(
        decodeFailure<D>(R"({"xtreamCodes":{"serverUrl":"s","username":"u","password":"p","outputFormat":1}})"));
    EXPECT_EQ(fromRaw<XtreamOutputFormat>("TS"), std::nullopt);  // building from a raw value is exact
}

TEST(EditorPreferencesCodingTest, MissingOrNullCollectionsAreEmpty) {
    auto empty = decodeJSON<PlaylistEditorPreferences>("{}");
    EXPECT_EQ(empty, PlaylistEditorPreferences::empty());
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(decodeJSON<PlaylistEditorPreferences>(R"({"hiddenChannelKeys":null})").hiddenChannelKeys.empty());
    // A missing or null collection is fine, but one of the wrong type is an error, both at the top
    // level and, as the next check shows, inside a map's values.
    auto error = decodeFailure<PlaylistEditorPreferences>(R"({"hiddenChannelKeys":"sid:1"})");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::typeMismatch);
    EXPECT_TRUE(decodeFailure<PlaylistEditorPreferences>(R"({"channelOrderByCategory":{"cat:a":"x"}})"));

    // Reading accepts missing collections, but writing puts out the eight of them even when empty.
    // An empty object therefore does not come back as an empty object.
    EXPECT_EQ(encodeJSON(PlaylistEditorPreferences::empty()),
              JSONValue::parse(R"({"hiddenCategoryKeys":[],"categoryOrderKeys":[],"hiddenChannelKeys":[],)"
                               R"("channelOrderByCategory":{},"categoryNameByKey":{},"channelNameByKey":{},)"
                               R"("channelEpgIdByKey":{},"channelStreamUrlByKey":{}})"));
    // Values are kept as they are.
    auto kept = decodeJSON<PlaylistEditorPreferences>(R"({"channelNameByKey":{"sid:1":"  One "}})");
    EXPECT_EQ(kept.channelNameByKey.at("sid:1"), "  One ");
}

TEST(StatisticsCodingTest, DurationIsTheOnlyOptionalKey) {
    const char* doc = R"({"channelCount":1,"movieCount":2,"tvShowCount":3,"categoryCount":4,)"
                      R"("lastUpdated":721598400,"hasErrors":false,"errorCount":0})";
    auto s = decodeJSON<MultiPlaylistStatistics>(doc);
    EXPECT_EQ(s.loadingDuration, std::nullopt);
    // Comparing with the same document also shows that the absent duration is not written as null.
    EXPECT_EQ(encodeJSON(s), JSONValue::parse(doc));
    // This document lacks errorCount. A count of zero must be stored, as it is not assumed when
    // missing.
    EXPECT_TRUE(decodeFailure<MultiPlaylistStatistics>(
        R"({"channelCount":1,"movieCount":2,"tvShowCount":3,"categoryCount":4,"lastUpdated":0,"hasErrors":false})"));

    auto later = s;
    // The date takes part in equality, so two loads with identical counts at different times are
    // different statistics.
    later.lastUpdated = later.lastUpdated + 1;
    EXPECT_NE(later, s);
    // The caller's date strategy applies; the default is seconds since 2001.
    foundation::EncodingOptions unix;
    // The stored number counts from 2001, and 978307200 seconds lie between the start of 1970 and
    // the start of 2001, so 721598400 is written as 1699905600.
    unix.dateEncodingStrategy = foundation::DateEncodingStrategy::secondsSince1970();
    EXPECT_EQ(encodeJSON(s, unix)["lastUpdated"], JSONValue(721598400 + 978307200));
}

TEST(PlaylistSourceCodingTest, FixturesRoundTripAndDecodingTrims) {
    JSONValue stored = fixture("playlist_sources.json");
    auto sources = foundation::decodeFromJSONValue<std::vector<PlaylistSource>>(stored);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(encodeJSON(sources), stored);
    EXPECT_EQ(sources[0].selectedLibraryIds, (std::vector<std::string>{"lib-1", "lib-2"}));
    // The address is present as an empty text, not absent, which is why "url" is among the five
    // keys written for this record below.
    EXPECT_EQ(sources[1].url, "");
    EXPECT_FALSE(sources[1].lastUpdated || sources[1].selectedLibraryIds || sources[1].epgUrl);
    EXPECT_EQ(keysOf(encodeJSON(sources[1])), (std::vector<std::string>{"id", "name", "type", "url", "isActive"}));
    // The credentials are put together from the record's url, username and password.
    EXPECT_EQ(sources[2].xtreamCredentials(), XtreamCredentials("http://portal.example.com:8080", "alice", "s3cret"));

    auto trimmedSource = decodeJSON<PlaylistSource>(
        R"({"id":"C0FFEE00-0000-4000-8000-000000000001","name":"  Home\n","type":"m3u","url":"   ",)"
        R"("username":" u ","isActive":true})");
    EXPECT_EQ(trimmedSource.name, "Home");
    // An address made of blanks trims to an empty text and is not an error.
    EXPECT_EQ(trimmedSource.url, "");
    EXPECT_EQ(trimmedSource.username, "u");

    EXPECT_TRUE(
        decodeFailure<PlaylistSource>(R"({"id":"C0FFEE00-0000-4000-8000-000000000001","name":"x","type":"m3u"})"));
    // The flat record uses the same stored kind texts as the playlist, so the enumerator's name is
    // rejected as corrupt data here too.
    auto badKind = decodeFailure<PlaylistSource>(
        R"({"id":"C0FFEE00-0000-4000-8000-000000000001","name":"x","type":"xtreamCodes","isActive":true})");
    ASSERT_TRUE(badKind);
    EXPECT_EQ(badKind->kind(), Kind::dataCorrupted);
}

TEST(CredentialsCodingTest, DecodingTrimsEncodingWritesAsStored) {
    auto x = decodeJSON<XtreamCredentials>(R"({"serverUrl":" http://p ","username":"u\t","password":" p"})");
    EXPECT_EQ(x, XtreamCredentials("http://p", "u", "p"));
    EXPECT_TRUE(decodeFailure<XtreamCredentials>(R"({"serverUrl":"s","username":"u"})"));
    auto plex = decodeJSON<PlexCredentials>(R"({"serverUrl":" https://plex ","token":" t "})");
    EXPECT_EQ(plex, (PlexCredentials{"https://plex", "t"}));
    EXPECT_TRUE(decodeFailure<PlexCredentials>(R"({"serverUrl":"s"})"));
    // Built directly, so the blanks stay in. Encoding writes them unchanged, which places the
    // trimming on the reading side: credentials made in code are stored with whatever blanks they
    // hold.
    PlexCredentials raw{" s ", " t "};
    EXPECT_EQ(encodeJSON(raw), JSONValue::parse(R"({"serverUrl":" s ","token":" t "})"));
}

TEST(PlaylistDataCodingTest, FixtureRoundTripsAndOnlyTheGuideAddressIsOptional) {
    JSONValue stored = fixture("playlist_data.json");
    auto data = foundation::decodeFromJSONValue<PlaylistData>(stored);
    EXPECT_EQ(data.channels.size(), 1u);
    EXPECT_EQ(data.version, "1.0");
    EXPECT_EQ(encodeJSON(data), stored);

    // Each variant starts from its own copy of the fixture, so removing one key does not affect
    // the next check.
    JSONValue noGuide = stored;
    noGuide.objectValue()->erase("epgUrl");
    auto without = foundation::decodeFromJSONValue<PlaylistData>(noGuide);
    EXPECT_FALSE(without.epgUrl);
    // Writing the data again must not bring the guide address back as null.
    EXPECT_EQ(encodeJSON(without), noGuide);

    JSONValue noVersion = stored;
    noVersion.objectValue()->erase("version");
    // A missing version is an error and not replaced by a default, so writers must include it.
    EXPECT_THROW(foundation::decodeFromJSONValue<PlaylistData>(noVersion), DecodingError);
}

TEST(SourceInfoCodingTest, FixtureRoundTripsAndKindsAreExact) {
    JSONValue stored = fixture("source_info.json");
    auto infos = foundation::decodeFromJSONValue<std::vector<SourceInfo>>(stored);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(encodeJSON(infos), stored);
    // Three parts add up to 29500 for the first entry. The second has no quality information and
    // scores 0 instead of failing.
    EXPECT_EQ(infos[0].qualityScore(), 4000 + 25000 + 500);
    EXPECT_EQ(infos[1].quality, std::nullopt);
    EXPECT_EQ(infos[1].qualityScore(), 0);

    auto withQuality = infos[1];
    // Quality information that is present but left at its defaults is not equal to none, so
    // presence itself is compared.
    withQuality.quality = QualityInfo{};
    EXPECT_NE(withQuality, infos[1]);

    JSONValue capital = stored[0];
    // Kind texts are matched with their letter case, so a capital first letter makes the entry
    // unreadable.
    capital.objectValue()->set("playlistType", "Plex");
    EXPECT_THROW(foundation::decodeFromJSONValue<SourceInfo>(capital), DecodingError);

    // A newly made UUID differs each time, so the entry's identity comes from its own id and not
    // from the source information it holds.
    AlternateSource a{foundation::UUID(), nullptr, infos[0]};
    AlternateSource b{foundation::UUID(), nullptr, infos[0]};
    EXPECT_NE(a.id, b.id);  // same copy, two entries
}

TEST(ActiveSelectionCodingTest, AbsentIdsAreLeftOut) {
    auto empty = decodeJSON<ActivePlaylistSelection>("{}");
    EXPECT_FALSE(empty.liveTVPlaylistId || empty.vodPlaylistId);
    EXPECT_EQ(encodeJSON(empty), JSONValue::object());

    ActivePlaylistSelection live;
    // The id is read from lower-case text and written in upper case, so stored ids should be
    // compared as UUIDs and not as raw text.
    live.liveTVPlaylistId = foundation::UUID::fromString("c0ffee00-0000-4000-8000-000000000001");
    EXPECT_EQ(encodeJSON(live), JSONValue::parse(R"({"liveTVPlaylistId":"C0FFEE00-0000-4000-8000-000000000001"})"));
    auto back = decodeJSON<ActivePlaylistSelection>(R"({"liveTVPlaylistId":"C0FFEE00-0000-4000-8000-000000000001",)"
                                                    R"("vodPlaylistId":null})");
    EXPECT_EQ(back.liveTVPlaylistId, live.liveTVPlaylistId);
    EXPECT_FALSE(back.vodPlaylistId);
    // An id that is present but not a UUID is an error. It is not treated like an absent one.
    EXPECT_TRUE(decodeFailure<ActivePlaylistSelection>(R"({"liveTVPlaylistId":"live"})"));

    // The bytes the playlist store keeps.
    foundation::JSONEncoder encoder;
    // These checks compare the text itself and not parsed values, so key spelling, letter case and
    // the lack of spaces are fixed as well.
    EXPECT_EQ(encoder.encodeToString(ActivePlaylistSelection{}), "{}");
    EXPECT_EQ(encoder.encodeToString(live), R"({"liveTVPlaylistId":"C0FFEE00-0000-4000-8000-000000000001"})");
    // Reads back from the encoder's bytes, covering the path that the checks on parsed values
    // above do not take.
    auto read = foundation::JSONDecoder().decode<ActivePlaylistSelection>(encoder.encode(live));
    EXPECT_EQ(read.liveTVPlaylistId, live.liveTVPlaylistId);
}

}  // namespace
}  // namespace orvane
