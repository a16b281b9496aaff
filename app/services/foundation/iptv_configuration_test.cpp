/*
 * Exercises loading, saving, strict and lenient decoding and the validity rule of the settings
 * record. The fixture clears the cached copy and the defaults store around each of its tests, and
 * tests that load several documents clear the cache in between, because a cached copy would hide
 * the newly stored one. Many cases start from one full document and change a single key, so a
 * different outcome points to that key. What was saved is parsed again and compared as JSON
 * values, not as text.
 */
#include "app/services/foundation/iptv_configuration.h"

#include <gtest/gtest.h>

#include "platform/foundation/file_locations.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using foundation::Data;
using foundation::JSONValue;
using foundation::UserDefaults;

// A stored document as the app writes it, every value away from its default.
constexpr const char* kFullDocument = R"({
  "m3uUrl": "http://example.com/list.m3u",
  "epgUrl": "http://example.com/guide.xml",
  "xtreamUrl": "http://portal.example:8080",
  "xtreamUsername": "alice",
  "xtreamPassword": "pw",
  "autoRefreshInterval": 7200,
  "cacheEnabled": false,
  "maxCacheSize": 1048576,
  "epgEnabled": false,
  "epgAutoRefresh": false,
  "epgRefreshInterval": 43200,
  "epgShowPastPrograms": true,
  "playlistRefreshInterval": 3600,
  "playlistRefreshOnAppOpenRaw": true,
  "bufferDuration": 2.5,
  "maxBufferDuration": 60,
  "connectionTimeout": 20,
  "readTimeout": 12,
  "maxRetryAttempts": 5,
  "preferredVideoCodec": "h265",
  "preferredAudioCodec": "ac3",
  "hardwareDecodingEnabled": false,
  "deinterlacingEnabled": false,
  "asynchronousDecompressionEnabled": true,
  "videoDecodeModeRaw": "asynchronousHardware",
  "matchFramerateEnabled": false,
  "hdrEnabled": false,
  "imageCacheEnabled": false,
  "imageCacheSize": 2048,
  "epgCacheEnabled": false,
  "epgCacheSize": 4096,
  "cacheExpirationDays": 30
})";

// Has to match kFullDocument field by field. Since no value equals its default, a field dropped
// from the coding list shows up as a mismatch.
IPTVConfiguration fullConfiguration() {
    IPTVConfiguration c;
    c.m3uUrl = "http://example.com/list.m3u";
    c.epgUrl = "http://example.com/guide.xml";
    c.xtreamUrl = "http://portal.example:8080";
    c.xtreamUsername = "alice";
    c.xtreamPassword = "pw";
    c.autoRefreshInterval = 7200;
    c.cacheEnabled = false;
    c.maxCacheSize = 1048576;
    c.epgEnabled = false;
    c.epgAutoRefresh = false;
    c.epgRefreshInterval = 43200;
    c.epgShowPastPrograms = true;
    c.playlistRefreshInterval = 3600;
    c.playlistRefreshOnAppOpenRaw = true;
    c.bufferDuration = 2.5;
    c.maxBufferDuration = 60;
    c.connectionTimeout = 20;
    c.readTimeout = 12;
    c.maxRetryAttempts = 5;
    c.preferredVideoCodec = VideoCodec::h265;
    c.preferredAudioCodec = AudioCodec::ac3;
    c.hardwareDecodingEnabled = false;
    c.deinterlacingEnabled = false;
    c.asynchronousDecompressionEnabled = true;
    c.videoDecodeModeRaw = VideoDecodeMode::asynchronousHardware;
    c.matchFramerateEnabled = false;
    c.hdrEnabled = false;
    c.imageCacheEnabled = false;
    c.imageCacheSize = 2048;
    c.epgCacheEnabled = false;
    c.epgCacheSize = 4096;
    c.cacheExpirationDays = 30;
    return c;
}

// The full document with one key changed (or removed when `value` is absent).
std::string documentWith(std::string_view key, std::optional<JSONValue> value) {
    // Parsed anew on each call, so a change made for one row does not leak into the next.
    JSONValue doc = JSONValue::parse(kFullDocument);
    if (value)
        doc.objectValue()->set(key, *value);
    else
        doc.objectValue()->erase(key);
    return doc.serialize();
}

// Gives each test a temporary file root, an empty store, an empty cache and a log capture.
class IPTVConfigurationTest : public ::testing::Test {
protected:
    IPTVConfigurationTest() : root(dir.path()) {
        // The members are already built when this body runs, so the resets take place with the
        // temporary root in use.
        UserDefaults::resetForTesting();
        IPTVConfiguration::resetCacheForTesting();
    }
    ~IPTVConfigurationTest() override {
        // A destructor body runs before the members are destroyed, so these resets still happen
        // under the temporary root.
        IPTVConfiguration::resetCacheForTesting();
        UserDefaults::resetForTesting();
    }

    // Writes behind the cache: a load() that already has a cached copy will not see this text.
    void store(std::string_view text) { UserDefaults::standard().set("IPTVConfiguration", Data(text)); }
    // Reads the store and not the cache, so a test sees what save() really wrote; nullopt means
    // nothing is stored.
    std::optional<JSONValue> stored() const {
        auto data = UserDefaults::standard().data("IPTVConfiguration");
        if (!data) return std::nullopt;
        return JSONValue::parse(data->view());
    }

    // The order matters: `root` is initialised from `dir`, and members are built in declaration
    // order and destroyed in reverse, so the directory outlives the root that uses it.
    foundation::TemporaryDirectory dir;
    foundation::ScopedFileRoot root;
    oslog::CaptureScope capture;
};

TEST_F(IPTVConfigurationTest, FreshInstallLoadsDefaultsAndStoresNothing) {
    IPTVConfiguration c = IPTVConfiguration::load();
    EXPECT_EQ(c, IPTVConfiguration());
    EXPECT_EQ(c.epgRefreshInterval, 86400);
    EXPECT_EQ(c.maxCacheSize, 524288000);
    EXPECT_EQ(c.playlistRefreshInterval, 129600);
    EXPECT_FALSE(c.playlistRefreshOnAppOpenRaw);
    EXPECT_FALSE(c.videoDecodeModeRaw);
    EXPECT_EQ(c.preferredVideoCodec, VideoCodec::auto_);
    // load() caches the defaults but must not write them to the store.
    EXPECT_FALSE(UserDefaults::standard().object("IPTVConfiguration"));
}

TEST_F(IPTVConfigurationTest, StoredDocumentDecodesAndEncodesBackToTheSameDocument) {
    store(kFullDocument);
    IPTVConfiguration loaded = IPTVConfiguration::load();
    EXPECT_EQ(loaded, fullConfiguration());
    EXPECT_EQ(foundation::JSONEncoder().encodeToJSONValue(loaded), JSONValue::parse(kFullDocument));

    // Defaults leave the two optionals out.
    JSONValue defaults = foundation::JSONEncoder().encodeToJSONValue(IPTVConfiguration());
    // The 32 listed fields less the two empty optionals.
    EXPECT_EQ(defaults.size(), 30u);
    EXPECT_FALSE(defaults.objectValue()->contains("playlistRefreshOnAppOpenRaw"));
    EXPECT_FALSE(defaults.objectValue()->contains("videoDecodeModeRaw"));
    EXPECT_EQ(*defaults["preferredVideoCodec"].stringValue(), "auto");
}

TEST_F(IPTVConfigurationTest, OneUnreadableValueKeepsEveryOtherSetting) {
    struct Row {
        std::string key;
        std::optional<JSONValue> value;  // absent: key removed
    };
    // Codec names match exactly, so "AAC" fails although "aac" is valid; 2.5 is no integer, and
    // null does not count as a string. Two rows remove the key instead, one required and one
    // optional.
    const Row rows[] = {
        {"cacheExpirationDays", std::nullopt},     {"preferredVideoCodec", JSONValue("hevc")},
        {"preferredAudioCodec", JSONValue("AAC")}, {"cacheEnabled", JSONValue("yes")},
        {"maxRetryAttempts", JSONValue(2.5)},      {"m3uUrl", JSONValue(nullptr)},
        {"videoDecodeModeRaw", JSONValue("gpu")},  {"playlistRefreshOnAppOpenRaw", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        IPTVConfiguration::resetCacheForTesting();
        std::vector<std::string> unreadable;
        auto decoded =
            IPTVConfiguration::decodeKeepingReadableKeys(Data(documentWith(row.key, row.value)), &unreadable);
        ASSERT_TRUE(decoded);
        // Only the broken key falls back to its default.
        IPTVConfiguration expected = fullConfiguration();
        IPTVConfiguration defaults;
        JSONValue expectedJSON = foundation::JSONEncoder().encodeToJSONValue(expected);
        JSONValue defaultJSON = foundation::JSONEncoder().encodeToJSONValue(defaults);
        // The default's JSON is put into the full document. For "videoDecodeModeRaw" the default
        // has no key at all, so the expected document loses it and has 31 keys.
        if (const JSONValue* d = defaultJSON.objectValue()->find(row.key))
            expectedJSON.objectValue()->set(row.key, *d);
        else
            expectedJSON.objectValue()->erase(row.key);
        EXPECT_EQ(foundation::JSONEncoder().encodeToJSONValue(*decoded), expectedJSON);
        // Only a key that is present but fails to decode is listed; a removed key takes its
        // default silently.
        EXPECT_EQ(unreadable.size(), row.value ? 1u : 0u);
    }
}

TEST_F(IPTVConfigurationTest, UnreadableValueIsLoggedAndTheNextSaveKeepsTheUsersOtherSettings) {
    store(documentWith("preferredVideoCodec", JSONValue("hevc")));
    IPTVConfiguration c = IPTVConfiguration::load();
    EXPECT_EQ(c.m3uUrl, "http://example.com/list.m3u");
    EXPECT_EQ(c.preferredVideoCodec, VideoCodec::auto_);
    EXPECT_TRUE(
        capture.contains("⚠️ IPTVConfiguration: kept defaults for unreadable settings: preferredVideoCodec"));

    // Changing an unrelated field shows that the save writes the loaded values and not the
    // defaults: cacheExpirationDays must stay 30, where the default is 7.
    c.readTimeout = 99;
    c.save();
    JSONValue saved = *stored();
    EXPECT_EQ(*saved["m3uUrl"].stringValue(), "http://example.com/list.m3u");
    EXPECT_EQ(saved["cacheExpirationDays"].int64Value(), 30);
    EXPECT_EQ(saved["readTimeout"].doubleValue(), 99);
}

// A value a newer version wrote in a form this one cannot read survives a save that did not touch
// that setting; a save that changed it writes the new value.
TEST_F(IPTVConfigurationTest, SaveKeepsANewerVersionsValueUnlessTheUserChangedIt) {
    struct Row {
        std::string key;
        JSONValue newer;
    };
    // Two required and two optional fields, because save() detects "unchanged" differently for
    // them: equal JSON for the required ones, absent on both sides for the optionals.
    const Row rows[] = {
        {"preferredVideoCodec", JSONValue("hevc")},
        {"bufferDuration", JSONValue("auto")},
        {"videoDecodeModeRaw", JSONValue("gpu")},
        {"playlistRefreshOnAppOpenRaw", JSONValue("onlyOnWiFi")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        // The save in the previous round filled the cache, so without this reset load() would
        // return that record and ignore the new document.
        IPTVConfiguration::resetCacheForTesting();
        store(documentWith(row.key, row.newer));
        IPTVConfiguration c = IPTVConfiguration::load();
        c.readTimeout = 99;
        c.save();
        JSONValue saved = *stored();
        EXPECT_EQ(saved[row.key], row.newer);
        EXPECT_EQ(saved["readTimeout"].doubleValue(), 99);
        // For the two optional rows the typed record has no value, so the count would be 31 if the
        // raw one were not put back.
        EXPECT_EQ(saved.size(), 32u);
    }

    IPTVConfiguration::resetCacheForTesting();
    store(documentWith("preferredVideoCodec", JSONValue("hevc")));
    IPTVConfiguration c = IPTVConfiguration::load();
    // The field now encodes as "h264" while the loaded default encodes as "auto", so save() sees a
    // change and lets go of "hevc".
    c.preferredVideoCodec = VideoCodec::h264;
    c.save();
    EXPECT_EQ((*stored())["preferredVideoCodec"],
              foundation::JSONEncoder().encodeToJSONValue(c)["preferredVideoCodec"]);
    EXPECT_NE((*stored())["preferredVideoCodec"], JSONValue("hevc"));
}

TEST_F(IPTVConfigurationTest, DocumentsThatAreNotObjectsLoadAsDefaults) {
    // Valid JSON of the wrong kind is handled like text that does not parse: the lenient read
    // returns nullopt and load() keeps the defaults.
    for (const char* text : {"not json", "[1,2]", "\"text\"", ""}) {
        SCOPED_TRACE(text);
        IPTVConfiguration::resetCacheForTesting();
        store(text);
        EXPECT_EQ(IPTVConfiguration::load(), IPTVConfiguration());
    }
}

TEST_F(IPTVConfigurationTest, SaveKeepsKeysOfANewerVersion) {
    store(documentWith("futureSwitch", JSONValue(true)));
    IPTVConfiguration c = IPTVConfiguration::load();
    // Clearing a readable optional has to remove its key, so save() must not bring it back from
    // the old document along with the unknown keys.
    c.videoDecodeModeRaw.reset();
    c.save();
    JSONValue saved = *stored();
    EXPECT_EQ(saved["futureSwitch"].boolValue(), true);
    EXPECT_FALSE(saved.objectValue()->contains("videoDecodeModeRaw"));
    // 32 known keys plus futureSwitch make 33, less the cleared optional.
    EXPECT_EQ(saved.size(), 32u);
}

TEST_F(IPTVConfigurationTest, GuideIntervalFloorOnLoad) {
    // 1800 is half the floor of 3600, so load() raises it and prints a warning.
    store(documentWith("epgRefreshInterval", JSONValue(1800)));
    IPTVConfiguration c = IPTVConfiguration::load();
    EXPECT_EQ(c.epgRefreshInterval, 3600);
    EXPECT_TRUE(
        capture.contains("[EPG] ⚠️ EPG refresh interval 1800.0 is below minimum (3600.0), enforcing minimum"));
    // The floor warning goes through oslog::print, which the capture marks as printed.
    EXPECT_EQ(capture.lines()[0].printed, true);
    // The raised value is not written back.
    EXPECT_EQ((*stored())["epgRefreshInterval"].doubleValue(), 1800);

    // Drops the first warning, so the emptiness check below covers the second load alone.
    capture.clear();
    IPTVConfiguration::resetCacheForTesting();
    // The boundary itself: a value equal to the floor is accepted silently.
    store(documentWith("epgRefreshInterval", JSONValue(3600)));
    EXPECT_EQ(IPTVConfiguration::load().epgRefreshInterval, 3600);
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(IPTVConfigurationTest, SaveRaisesTheStoredCopyOnly) {
    IPTVConfiguration c;
    c.epgRefreshInterval = 600;
    c.m3uUrl = "http://x/list.m3u";
    c.save();
    // save() works on a copy, so the caller still sees 600 although 3600 is stored.
    EXPECT_EQ(c.epgRefreshInterval, 600);
    EXPECT_TRUE(capture.contains(
        "[EPG] ⚠️ Attempting to save EPG refresh interval 600.0 below minimum (3600.0), enforcing minimum"));
    EXPECT_EQ((*stored())["epgRefreshInterval"].doubleValue(), 3600);

    // What was stored reads back equal to the raised copy.
    IPTVConfiguration raised = c;
    raised.epgRefreshInterval = 3600;
    // The strict decoder is used here on purpose: it would throw if save() had left out a required
    // key.
    auto decoded =
        foundation::JSONDecoder().decode<IPTVConfiguration>(*UserDefaults::standard().data("IPTVConfiguration"));
    EXPECT_EQ(decoded, raised);

    // The cached copy answers from now on, whatever the store holds.
    store(kFullDocument);
    EXPECT_EQ(IPTVConfiguration::load(), raised);
}

TEST_F(IPTVConfigurationTest, StrictDecodingNeedsEveryRequiredKey) {
    // hdrEnabled is a required key, so its absence throws; videoDecodeModeRaw below is optional
    // and may be missing.
    EXPECT_THROW(foundation::JSONDecoder().decode<IPTVConfiguration>(documentWith("hdrEnabled", std::nullopt)),
                 foundation::DecodingError);
    EXPECT_NO_THROW(
        foundation::JSONDecoder().decode<IPTVConfiguration>(documentWith("videoDecodeModeRaw", std::nullopt)));
}

// Needs no fixture, since isValid() looks only at the object's own members.
TEST(IPTVConfigurationValidityTest, Table) {
    struct Row {
        std::string m3u, epg, url, user, password;
        bool valid;
    };
    // A guide address alone is no playlist source, and each row with just two of the three Xtream
    // fields is invalid.
    const Row rows[] = {
        {"", "", "", "", "", false},
        {"", "http://guide", "", "", "", false},
        {"http://list", "", "", "", "", true},
        {"", "", "http://portal", "u", "", false},
        {"", "", "http://portal", "", "p", false},
        {"", "", "", "u", "p", false},
        {"", "", "http://portal", "u", "p", true},
        {"", "", " ", " ", " ", true},  // untrimmed lengths
    };
    for (const auto& row : rows) {
        IPTVConfiguration c;
        c.m3uUrl = row.m3u;
        c.epgUrl = row.epg;
        c.xtreamUrl = row.url;
        c.xtreamUsername = row.user;
        c.xtreamPassword = row.password;
        EXPECT_EQ(c.isValid(), row.valid) << row.m3u << "|" << row.url << "|" << row.user << "|" << row.password;
        EXPECT_EQ(c.hasPlaylistSource(), row.valid);
    }
}

TEST(IPTVConfigurationEnumTest, RawValuesAreExact) {
    EXPECT_EQ(fromRaw<VideoDecodeMode>("software"), VideoDecodeMode::software);
    // Matching is case-sensitive.
    EXPECT_EQ(fromRaw<VideoDecodeMode>("Software"), std::nullopt);
    EXPECT_EQ(toRaw(VideoCodec::auto_), "auto");
    EXPECT_EQ(fromRaw<AudioCodec>("mp3"), AudioCodec::mp3);
    // An unlisted name yields no value instead of falling back to a default case.
    EXPECT_EQ(fromRaw<VideoCodec>("hevc"), std::nullopt);
}

}  // namespace
}  // namespace orvane
