/*
 * Fixes the JSON form of stored playlist records and the text form of their credentials. The
 * record tests decode fixtures or small inline documents, or encode configurations built in code,
 * and compare the result with tables; describe() flattens connection details into one line for
 * that. They share a fixture with isolated files, because reading and writing a record consults
 * the saved settings for its refresh interval. The credentials test at the end works on plain text
 * and needs no fixture.
 */
#include "app/services/playlist/public_playlist_configuration.h"

#include <gtest/gtest.h>

#include "app/services/playlist/playlist_credentials.h"
#include "app/services/playlist/playlist_store_test_support.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/json_coder.h"

namespace orvane {
namespace {

using foundation::DecodingError;
using foundation::JSONDecoder;
using foundation::JSONEncoder;
using foundation::JSONValue;
using testing::IsolatedFiles;
using testing::readFixture;
using testing::sameJSON;
using Stored = PublicPlaylistConfiguration;
using Details = PublicPlaylistConnectionDetails;

// The result is dereferenced unchecked, so the text must be a valid UUID.
foundation::UUID uuid(const char* text) { return *foundation::UUID::fromString(text); }

// A short text of the stored details, for tables.
std::string describe(const Details& d) {
    if (auto m = d.get<Details::M3U>()) return "m3u " + m->url;
    // An unset format shows as "-", which keeps it apart from an explicit ts.
    if (auto x = d.get<Details::XtreamCodes>())
        return "xtream " + x->serverUrl + " " + (x->outputFormat ? std::string(toRaw(*x->outputFormat)) : "-");
    // Brackets keep the ids apart: "1" and "4" give "[1][4]". An empty list gives nothing, which
    // is why some expected texts end in a space.
    auto libs = [](const std::vector<std::string>& ids) {
        std::string out;
        for (const auto& id : ids) out += "[" + id + "]";
        return out;
    };
    if (auto p = d.get<PublicPlexConnectionDetails>())
        return "plex " + p->serverUrl + " " + libs(p->selectedLibraryIds);
    if (auto e = d.get<PublicEmbyConnectionDetails>())
        return "emby " + e->serverUrl + " user=" + e->userId + " " + libs(e->selectedLibraryIds);
    if (auto s = d.get<Details::Stremio>()) return "stremio " + s->manifestUrl;
    // The one case left after the five above, so the pointer is used without a check.
    auto j = d.get<PublicJellyfinConnectionDetails>();
    return "jellyfin " + j->serverUrl + " user=" + j->userId + " " + libs(j->selectedLibraryIds);
}

class StoredFormatTest : public ::testing::Test {
protected:
    // Lives as long as the test object, and GoogleTest makes a new one for each test, so it is in
    // place before the body saves settings or decodes a record.
    IsolatedFiles files;
};

TEST_F(StoredFormatTest, HandWrittenDocumentLoadsAndWritesBackTheSame) {
    const std::string text = readFixture("stored_configurations.json");
    const auto stored = JSONDecoder().decode<std::vector<Stored>>(text);
    // Must be an ASSERT: the loop below indexes a table of six, and the later checks use fixed
    // positions in the vector.
    ASSERT_EQ(stored.size(), 6u);

    // Listed in the order of the fixture. "user=" followed by a space is an empty user id, and a
    // space at the end is an empty library list.
    const char* expected[] = {
        "m3u https://lists.example.org/home.m3u",
        "xtream http://portal.example.net:8080 m3u8",
        "plex http://192.168.1.20:32400 [1][4]",
        "emby https://emby.example.com user=u-42 ",
        "jellyfin https://silo.example.com user= [movies]",
        "stremio orvane://stremio-addons",
    };
    for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(describe(stored[i].connectionDetails), expected[i]);

    EXPECT_EQ(stored[0].epgUrl, "https://lists.example.org/guide.xml");
    EXPECT_FALSE(stored[0].autoRefresh);
    // The fractions .5 and .25 are exact in binary, so the dates can be compared for equality
    // without a tolerance.
    EXPECT_EQ(stored[0].createdAt.timeIntervalSinceReferenceDate(), 700000000.5);
    EXPECT_EQ(stored[0].editorPreferences.hiddenCategoryKeys, std::vector<std::string>{"cat:c3BvcnRz"});
    EXPECT_EQ(stored[0].editorPreferences.channelOrderByCategory.at("cat:bmV3cw"),
              (std::vector<std::string>{"sid:12", "sid:7"}));
    EXPECT_FALSE(stored[1].isActive);
    EXPECT_TRUE(stored[1].isResellerManaged);
    // Stops the test if the statistics are missing, since the next line dereferences them.
    ASSERT_TRUE(stored[1].statistics);
    EXPECT_EQ(stored[1].statistics->movieCount, 3400);
    EXPECT_EQ(stored[1].lastUpdated->timeIntervalSinceReferenceDate(), 720000000.25);
    // Silo has a type of its own but shares the Jellyfin details, so this same record is described
    // as "jellyfin" above.
    EXPECT_EQ(stored[4].type, MultiPlaylistSourceType::silo);

    // Compares the whole document, so a key that is dropped, added or changed on the way through
    // fails here even if no check above names it. The interval is written from the settings, so
    // the fixture has to hold the value in force during this test.
    EXPECT_TRUE(sameJSON(JSONEncoder().encodeToJSONValue(stored), JSONValue::parse(text)));
}

TEST_F(StoredFormatTest, OlderShapesAndMissingKeysRead) {
    IPTVConfiguration settings;
    settings.playlistRefreshInterval = 7200;
    // Has to be saved before decoding, which reads the settings. 7200 differs from both the 3600
    // in the fixture and the 129600 that applies when nothing is saved, so finding it proves where
    // it came from.
    IsolatedFiles::saveSettings(settings);

    // The two times enclose the decoding. A missing createdAt is filled with the current time, so
    // it must fall between them.
    const auto before = foundation::Date::now();
    const auto stored = JSONDecoder().decode<std::vector<Stored>>(readFixture("older_shapes.json"));
    const auto after = foundation::Date::now();
    ASSERT_EQ(stored.size(), 6u);

    // Shows what each bare string turns into: the Xtream address gains the format ts, and the Emby
    // and Jellyfin ones get an empty user id and no libraries.
    const char* expected[] = {
        "m3u http://old.example.org/list.m3u",
        "xtream http://old-portal.example.net ts",
        "plex http://plex.local:32400 ",
        "emby http://emby.local user= ",
        "stremio https://addon.example.com/manifest.json",
        "jellyfin http://jf.local:8096 user= ",
    };
    for (std::size_t i = 0; i < stored.size(); ++i) {
        // Adds the index to a failure message, since the checks below are the same for each
        // record.
        SCOPED_TRACE(i);
        const auto& s = stored[i];
        EXPECT_EQ(describe(s.connectionDetails), expected[i]);
        // Defaults of the missing keys; the stored 3600 gives way to the app-wide interval.
        EXPECT_TRUE(s.isActive);
        EXPECT_TRUE(s.autoRefresh);
        EXPECT_FALSE(s.isResellerManaged);
        EXPECT_EQ(s.refreshInterval, 7200);
        EXPECT_GE(s.createdAt, before);
        EXPECT_LE(s.createdAt, after);
        EXPECT_FALSE(s.lastUpdated);
        EXPECT_FALSE(s.statistics);
        EXPECT_TRUE(s.editorPreferences.isEmpty());
    }
    // A record can be picked by position because decoding an array keeps its order.
    EXPECT_EQ(stored[0].id, uuid("0A1B2C3D-0000-4000-8000-0000000000A1"));

    // The stored form keeps the untrimmed texts; the rebuilt configuration does not.
    EXPECT_EQ(stored[0].name, "  Old M3U\n");
    const auto m3u = stored[0].makeConfiguration(std::nullopt);
    EXPECT_EQ(m3u.name, "Old M3U");
    const auto jellyfin = stored[5].makeConfiguration(std::nullopt);
    EXPECT_EQ(jellyfin.epgUrl, "http://guide.local/x.xml");
    EXPECT_EQ(jellyfin.refreshInterval, 7200);

    // Written again, the record carries the app-wide interval.
    const JSONValue written = JSONEncoder().encodeToJSONValue(stored[1]);
    EXPECT_EQ(written["refreshInterval"], JSONValue(7200));
}

TEST_F(StoredFormatTest, ConnectionDetailsReadingRules) {
    struct Case {
        const char* details;
        const char* expected;  // describe() of the result, or the error text
        // Unset when the document must read. When it is set and `expected` is null, only the kind
        // is checked, because the text then comes from the general decoder and not from the
        // connection details.
        std::optional<DecodingError::Kind> error;
    };
    using K = DecodingError::Kind;
    // The row with both plex and m3u shows that the fixed case order decides and not the order in
    // the document. "M3U8" giving ts shows that format names are case-sensitive. {"plex": 5} is a
    // type mismatch and not corrupted data, because the media-server cases end in a plain string
    // read.
    const Case cases[] = {
        {R"({"xtreamCodes": {"serverUrl": "http://s"}})", "xtream http://s ts", {}},
        {R"({"xtreamCodes": {"serverUrl": "http://s", "outputFormat": "M3U8"}})", "xtream http://s ts", {}},
        {R"({"xtreamCodes": {"serverUrl": "http://s", "outputFormat": "mkv"}})", "xtream http://s ts", {}},
        {R"({"xtreamCodes": {"serverUrl": "http://s", "outputFormat": 5}})", "xtream http://s ts", {}},
        {R"({"xtreamCodes": {"serverUrl": "http://s", "outputFormat": "m3u8"}})", "xtream http://s m3u8", {}},
        {R"({"xtreamCodes": {"serverUrl": 3}})", "Unable to decode Xtream connection details", K::dataCorrupted},
        {R"({"xtreamCodes": 7})", "Unable to decode Xtream connection details", K::dataCorrupted},
        {R"({"m3u": {}})", "Unable to decode M3U connection details", K::dataCorrupted},
        {R"({"m3u": null, "plex": "http://p"})", "Unable to decode M3U connection details", K::dataCorrupted},
        {R"({"plex": {"serverUrl": "http://p"}, "m3u": {"url": "http://u"}})", "m3u http://u", {}},
        {R"({"plex": 5})", nullptr, K::typeMismatch},
        {R"({"plex": {"serverUrl": "http://p", "selectedLibraryIds": null}})", "plex http://p ", {}},
        {R"({"emby": {"serverUrl": "http://e"}})", "emby http://e user= ", {}},
        {R"({"emby": {"userId": "x"}})", nullptr, K::typeMismatch},
        {R"({"jellyfin": {"serverUrl": "http://j", "userId": null, "selectedLibraryIds": ["a"]}})",
         "jellyfin http://j user= [a]",
         {}},
        {R"({"stremio": {}})", "Unable to decode Stremio connection details", K::dataCorrupted},
        {R"({"stremio": {"manifestUrl": "https://a/manifest.json"}})", "stremio https://a/manifest.json", {}},
        {R"({})", "Unknown playlist connection details", K::dataCorrupted},
        {R"({"something": {"url": "x"}})", "Unknown playlist connection details", K::dataCorrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.details);
        // Everything but the details is a fixed, valid record, so only the details can make it
        // fail. The type stays "m3u" in each row, as the reader does not compare it with the case
        // of the details.
        const std::string document = std::string(R"({"id": "0A1B2C3D-0000-4000-8000-000000000001", "name": "n",)") +
                                     R"( "type": "m3u", "connectionDetails": )" + c.details + "}";
        if (!c.error) {
            EXPECT_EQ(describe(JSONDecoder().decode<Stored>(document).connectionDetails), c.expected);
            continue;
        }
        try {
            (void)JSONDecoder().decode<Stored>(document);
            // Reached only when decoding did not throw. ADD_FAILURE() records the failure and does
            // not itself raise a DecodingError.
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), *c.error);
            if (c.expected) {
                // The path stops at "connectionDetails", without the case key, because these
                // errors are raised on the outer decoder. The underlying error is empty because
                // the failed inner reads were swallowed before the new error was made.
                EXPECT_EQ(e.debugDescription(), c.expected);
                EXPECT_EQ(foundation::codingPathText(e.codingPath()), "connectionDetails");
                EXPECT_TRUE(e.underlyingError().empty());
            }
        }
    }
}

TEST_F(StoredFormatTest, FieldsThatFailTheRecordAndOnesThatDoNot) {
    struct Case {
        // One complete JSON member without a comma; it is appended to an otherwise valid record.
        const char* extra;
        bool reads;
    };
    // A null reads like a missing key, while a wrong type fails the record even for an optional
    // field. The interval follows this rule although its value is then ignored. Only
    // editorPreferences may be malformed, since its errors are caught and it falls back to empty.
    const Case cases[] = {
        {R"("refreshInterval": "daily")", false},
        {R"("refreshInterval": null)", true},
        {R"("createdAt": "yesterday")", false},
        {R"("lastUpdated": true)", false},
        {R"("statistics": {"channelCount": 1})", false},
        {R"("isActive": "yes")", false},
        {R"("editorPreferences": "hidden")", true},
        {R"("editorPreferences": {"hiddenCategoryKeys": 5})", true},
        {R"("epgUrl": null)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        const std::string document = std::string(R"({"id": "0A1B2C3D-0000-4000-8000-000000000001", "name": "n",)") +
                                     R"( "type": "m3u", "connectionDetails": {"m3u": {"url": "u"}}, )" + c.extra + "}";
        // A flag instead of EXPECT_THROW, because some rows must read. An exception of another
        // type is not caught here and fails the test.
        bool read = true;
        try {
            (void)JSONDecoder().decode<Stored>(document);
        } catch (const DecodingError&) {
            read = false;
        }
        EXPECT_EQ(read, c.reads);
    }
    // Required fields and the kind's raw text.
    for (
        const char* document : {
            R"({"name": "n", "type": "m3u", "connectionDetails": {"m3u": {"url": "u"}}})",
            R"({"id": "0A1B2C3D-0000-4000-8000-000000000001", "type": "m3u", "connectionDetails": {"m3u": {"url": "u"}}})",
            R"({"id": "0A1B2C3D-0000-4000-8000-000000000001", "name": "n", "type": "xtream", "connectionDetails": {"m3u": {"url": "u"}}})",
            R"({"id": "0A1B2C3D-0000-4000-8000-000000000001", "name": "n", "type": "m3u"})",
        }) {
        // Three of the documents lack id, name or connectionDetails in turn. The remaining one
        // spells the type "xtream", which is rejected because the stored text is "xtream_codes".
        SCOPED_TRACE(document);
        EXPECT_THROW((void)JSONDecoder().decode<Stored>(document), DecodingError);
    }
}

// The type and the details are passed on as given, without being matched, so a caller may combine
// them freely. The id is the same on each call.
MultiPlaylistConfiguration configuration(MultiPlaylistSourceType type, PlaylistConnectionDetails details) {
    return MultiPlaylistConfiguration(uuid("0A1B2C3D-0000-4000-8000-000000000009"), "Name", type, details);
}

TEST_F(StoredFormatTest, SecretsStayOutOfTheStoredRecord) {
    using D = PlaylistConnectionDetails;
    // `credentials` is what PlaylistCredentials::from() must take out of the same configuration;
    // unset means that the source has none to keep.
    struct Case {
        MultiPlaylistConfiguration config;
        std::optional<PlaylistCredentials> credentials;
    };
    // Each secret contains the text SECRET, so one search finds any that leaks. The user ids do
    // not, because the record keeps them. Emby and Silo credentials carry the user id as username,
    // while Plex leaves it empty.
    const Case cases[] = {
        {configuration(MultiPlaylistSourceType::xtreamCodes,
                       D::xtreamCodes("http://x.example", "SECRET-USER", "SECRET-PASS", XtreamOutputFormat::m3u8)),
         PlaylistCredentials{"SECRET-USER", "SECRET-PASS"}},
        {configuration(MultiPlaylistSourceType::plex, D::plex("http://p.example", "SECRET-TOKEN", {"1"})),
         PlaylistCredentials{"", "SECRET-TOKEN"}},
        {configuration(MultiPlaylistSourceType::emby, D::emby("http://e.example", "SECRET-TOKEN", "user-1")),
         PlaylistCredentials{"user-1", "SECRET-TOKEN"}},
        {configuration(MultiPlaylistSourceType::silo, D::jellyfin("http://j.example", "SECRET-TOKEN", "user-2")),
         PlaylistCredentials{"user-2", "SECRET-TOKEN"}},
        {configuration(MultiPlaylistSourceType::m3u, D::m3u("http://m.example/list.m3u")), std::nullopt},
        {configuration(MultiPlaylistSourceType::stremio, D::stremio("https://a.example/manifest.json")), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.config.connectionDetails.caseName()));
        EXPECT_EQ(PlaylistCredentials::from(c.config.connectionDetails), c.credentials);
        const std::string text = JSONEncoder().encodeToString(Stored(c.config));
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
        // Looks for the key names too, which would catch a secret's key written with an empty
        // value. The quotes restrict the first three to whole JSON strings.
        for (const char* key : {"\"password\"", "\"token\"", "\"username\"", "embeddedEpgUrl", "lastLoadError"})
            EXPECT_EQ(text.find(key), std::string::npos) << key << " in " << text;
    }
}

TEST_F(StoredFormatTest, WrittenShapeOfOptionalParts) {
    using D = PlaylistConnectionDetails;
    // Built without libraries, guide address or statistics, so the checks below see which keys
    // disappear when there is nothing to write.
    auto plex = configuration(MultiPlaylistSourceType::plex, D::plex("http://p", "t"));
    plex.refreshInterval = 60;  // not what is written
    plex.embeddedEpgUrl = "http://embedded";
    const JSONValue p = JSONEncoder().encodeToJSONValue(Stored(plex));
    // The empty library list leaves no key behind, not an empty array.
    EXPECT_TRUE(sameJSON(p["connectionDetails"], JSONValue::parse(R"({"plex": {"serverUrl": "http://p"}})")));
    // No settings are saved in this test, so this is the app-wide interval in force, and the 60
    // set above does not show.
    EXPECT_EQ(p["refreshInterval"], JSONValue(129600));
    // embeddedEpgUrl is absent although it was set above, because the record has no field for it.
    // The other three are absent because they are unset.
    for (const char* absent : {"epgUrl", "lastUpdated", "statistics", "embeddedEpgUrl"})
        EXPECT_FALSE(p.objectValue()->contains(absent)) << absent;
    // Written even when there is no editor state, unlike the optional fields above.
    EXPECT_TRUE(p.objectValue()->contains("editorPreferences"));

    const JSONValue e = JSONEncoder().encodeToJSONValue(
        Stored(configuration(MultiPlaylistSourceType::emby, D::emby("http://e", "t", ""))));
    // An empty user id is written as "", whereas an empty library list is left out.
    EXPECT_TRUE(
        sameJSON(e["connectionDetails"], JSONValue::parse(R"({"emby": {"serverUrl": "http://e", "userId": ""}})")));

    const JSONValue x = JSONEncoder().encodeToJSONValue(
        Stored(configuration(MultiPlaylistSourceType::xtreamCodes, D::xtreamCodes("http://x", "u", "p"))));
    // No output format was given, so its key is missing here. Reading this record back would give
    // ts.
    EXPECT_TRUE(sameJSON(x["connectionDetails"], JSONValue::parse(R"({"xtreamCodes": {"serverUrl": "http://x"}})")));
    EXPECT_EQ(x["type"], JSONValue("xtream_codes"));
}

TEST_F(StoredFormatTest, RebuildingPutsTheCredentialsBack) {
    using D = PlaylistConnectionDetails;
    struct Case {
        const char* label;
        // The details before storing. Any secrets in them must not reappear after the rebuild,
        // which is why they differ from those in `credentials`.
        PlaylistConnectionDetails details;
        std::optional<PlaylistCredentials> credentials;
        PlaylistConnectionDetails expected;
    };
    // " tok " comes back as "tok" because the configuration's constructor trims. The Plex username
    // "ignored" and the Emby username "other" have no effect: Plex uses only the password, and
    // Emby keeps the user id of the record. In "xtream without", both secrets end up empty and the
    // unset format returns as ts, since the JSON has no key for it.
    const Case cases[] = {
        {"plex with credentials", D::plex(" http://p ", "old", {"1"}), PlaylistCredentials{"ignored", " tok "},
         D::plex("http://p", "tok", {"1"})},
        {"plex without", D::plex("http://p", "old"), std::nullopt, D::plex("http://p", "")},
        {"emby keeps stored user id", D::emby("http://e", "old", "stored-user"), PlaylistCredentials{"other", "tok"},
         D::emby("http://e", "tok", "stored-user")},
        {"xtream empty password", D::xtreamCodes("http://x", "", "", XtreamOutputFormat::m3u8),
         PlaylistCredentials{"bob", ""}, D::xtreamCodes("http://x", "bob", "", XtreamOutputFormat::m3u8)},
        {"xtream without", D::xtreamCodes("http://x", "a", "b"), std::nullopt,
         D::xtreamCodes("http://x", "", "", XtreamOutputFormat::ts)},
        {"m3u ignores", D::m3u("http://m"), PlaylistCredentials{"a", "b"}, D::m3u("http://m")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The type is m3u for each row, whatever the details are: makeConfiguration() chooses by
        // the case held in the details and not by the type.
        auto config = configuration(MultiPlaylistSourceType::m3u, c.details);
        // Through the stored JSON, as the store reads it.
        const auto stored = JSONDecoder().decode<Stored>(JSONEncoder().encodeToString(Stored(config)));
        const auto rebuilt = stored.makeConfiguration(c.credentials);
        EXPECT_EQ(rebuilt.connectionDetails, c.expected);
        EXPECT_FALSE(rebuilt.embeddedEpgUrl);
        EXPECT_FALSE(rebuilt.lastLoadError);
        EXPECT_EQ(rebuilt.id, config.id);
        // Holds only if the creation date passes through the JSON text without losing precision.
        EXPECT_EQ(rebuilt.createdAt, config.createdAt);
    }
}

TEST(PlaylistCredentialsTest, KeychainTextIsBase64OfTheJSONObject) {
    // Expected values from python3: base64.b64encode(json.dumps({...}, separators=(',', ':'))).
    EXPECT_EQ((PlaylistCredentials{"alice", "s3cret pass"}.keychainText()),
              "eyJ1c2VybmFtZSI6ImFsaWNlIiwicGFzc3dvcmQiOiJzM2NyZXQgcGFzcyJ9");
    // An empty username is valid: Plex credentials have only a token, kept as the password.
    EXPECT_EQ((PlaylistCredentials{"", "tok"}.keychainText()), "eyA1b6FryeAxILS7PyUdHwXzp7I7x0GaOvqelO6gWg6=");

    // Reading has three outcomes, checked in turn: credentials for good text, nothing for text
    // that is not strict Base64, and an exception for valid Base64 whose JSON lacks a member. A
    // line break within the text is enough to make it not strict.
    EXPECT_EQ(PlaylistCredentials::fromKeychainText("eyA1b6FryeAxILS7PyUdHwXzp7I7x0GaOvqelO6gWg6="),
              (PlaylistCredentials{"", "tok"}));
    // Not strict Base64: treated as no item.
    EXPECT_FALSE(PlaylistCredentials::fromKeychainText("eyA1b6FryeAxILS7PyUdHwXz\np7I7x0GaOvqelO6gWg6="));
    EXPECT_FALSE(PlaylistCredentials::fromKeychainText("not base64!"));
    // Base64 of something else: an error the store reports.
    EXPECT_THROW(PlaylistCredentials::fromKeychainText("eyS8c2BsyyBbVAC1GtLjnV=="), DecodingError);  // {"username":"a"}
    // The id is given in lower case and appears in upper case, so the key does not depend on how
    // the id was spelled.
    EXPECT_EQ(playlistCredentialsKey(uuid("0a1b2c3d-0000-4000-8000-00000000000f")),
              "playlist_credentials_0A1B2C3D-0000-4000-8000-00000000000F");
}

}  // namespace
}  // namespace orvane
