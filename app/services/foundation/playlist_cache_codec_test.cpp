/*
 * Checks the playlist cache codec against the general JSON coder, which serves as the reference
 * throughout. Sample playlists are encoded both ways and compared byte for byte, then read both
 * ways and compared field by field. Hand-edited texts show where the codec answers false and
 * whether the JSON decoder then takes the text or throws. The closing test runs the same cases
 * through a cache on disk, where the choice between the two readers is made. Edited texts are
 * found by searching the encoder's output, so a change to the sample data or to the written form
 * can break those searches.
 */
#include "app/services/foundation/playlist_cache_codec.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/model/playlist/playlist_source.h"
#include "app/services/foundation/cache_manager.h"
#include "app/services/foundation/iptv_logger.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/json_coder.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using Entry = CacheEntry<PlaylistData>;

// The parsed result is dereferenced without a check, so `text` must be a well-formed UUID.
foundation::UUID uuid(const char* text) { return *foundation::UUID::fromString(text); }
foundation::Date at(double seconds) { return foundation::Date::fromTimeIntervalSinceReferenceDate(seconds); }

// Channels that use every field the cache keeps, and texts the JSON writer must escape.
PlaylistData richPlaylist() {
    // Channel order matters to the tests: index 0 has few fields set, index 1 nearly all of them,
    // and index 2 has malformed bytes. Several edits replace the first match in the encoded text
    // and count on hitting channel 0.
    PlaylistData data;
    Channel plain;
    plain.id = uuid("6F1C2B4A-0D3E-4F5A-8B9C-1D2E3F4A5B6C");
    plain.number = 1;
    plain.name = "News / 24 \"live\"";
    plain.category = "News";
    plain.streamUrl = "http://tv.example:8080/live/u/p/1.ts";
    data.channels.push_back(plain);

    Channel full;
    full.id = uuid("0B0C0D0E-1111-4222-8333-444455556666");
    full.number = -42;
    // Mixes two-byte and four-byte UTF-8, the short escapes for tab and newline, a control
    // character without a short escape (\x01), a backslash, and \x7F, which JSON allows unescaped.
    full.name = "Caf\xC3\xA9 \xF0\x9F\x93\xBA tab\there\nnew \x01 bell\x7F back\\slash";
    full.logo.systemImage = "tv";
    full.logo.remoteURL = *foundation::URL::fromString("https://img.example/logos/caf%C3%A9.png?s=64&t=1");
    full.logo.cachedImagePath = "/var/cache/logo.png";
    full.category = "Divertissement \xE2\x80\x94 \xC3\xA9t\xC3\xA9";
    full.streamUrl = "https://cdn.example/hls/master.m3u8?token=a/b";
    full.epgId = "cafe.fr";
    full.metadata.language = "fr";
    full.metadata.country = "FR";
    full.metadata.quality = StreamQuality::fullHD;
    full.metadata.codec = "h264";
    full.metadata.aspectRatio = "16:9";
    // The first track sets each optional field and the second sets none, so both the written and
    // the left-out form of each are compared.
    full.metadata.audioTracks = {AudioTrack{"a1", "fra", std::string("aac"), 2, 128000},
                                 AudioTrack{"a2", "eng", std::nullopt, std::nullopt, std::nullopt}};
    full.metadata.subtitleTracks = {SubtitleTrack{"s1", "fra", std::string("webvtt"), true, false}};
    full.supportsCatchup = true;
    full.catchupDays = 7;
    // This is 2^53 + 1, which a double cannot hold; a reader that went through floating point
    // would return 9007199254740992.
    full.streamId = 9007199254740993;
    full.timeshift = "3";
    full.catchup = CatchupInfo{std::string("append"), std::string("?utc={utc}"), std::string("7"), std::nullopt};
    full.tvgRec = "7";
    full.epgParams = "utc=1&lutc=2";
    full.httpHeaders =
        ChannelHTTPHeaders{std::string("https://ref.example/"), std::string("Mozilla/5.0"), std::nullopt};
    full.isAdult = true;
    EPGProgram now;
    now.id = uuid("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    now.channelId = "cafe.fr";
    now.title = "Le Journal";
    now.startTime = at(788918400.5);
    now.endTime = at(788920200);
    now.isLive = true;
    full.currentProgram = now;
    // Starts as a copy, so the channel id and the live flag carry over and only the fields
    // assigned below differ.
    EPGProgram next = now;
    next.id = uuid("12345678-90AB-4CDE-8F01-234567890ABC");
    next.title = "M\xC3\xA9t\xC3\xA9o";
    next.description = "Pr\xC3\xA9visions";
    next.startTime = at(788920200);
    next.endTime = at(788921000.25);
    full.nextProgram = next;
    data.channels.push_back(full);

    // Bytes that are not UTF-8: the JSON writer puts U+FFFD in their place.
    Channel latin;
    latin.id = uuid("FFFFFFFF-0000-4000-8000-000000000001");
    // The literal is split because a hex escape takes in every hex digit that follows: written in
    // one piece, \xE7 would swallow the "a" of "ais". The final \xC3 announces a two-byte
    // character whose second byte never comes.
    latin.name =
        "Fran\xE7"
        "ais \xC3";
    // These three bytes would decode to U+D800, a surrogate, which UTF-8 does not allow.
    latin.category = "\xED\xA0\x80surrogate";
    latin.streamUrl = "rtmp://x";
    data.channels.push_back(latin);

    data.categories = {"News", "Divertissement \xE2\x80\x94 \xC3\xA9t\xC3\xA9", ""};
    data.source = "M3U";
    data.epgUrl = "http://guide.example/epg.xml.gz";
    // This fraction has no exact binary form, so the written digits must be enough to give back
    // the same double.
    data.lastUpdated = at(788918400.123456);
    return data;
}

// Wraps a playlist with fixed times 604800 seconds (seven days) apart. The .75 is exact in binary,
// and leaving out the checksum tests that the key is then not written.
Entry entryOf(PlaylistData data, std::optional<std::string> checksum = std::nullopt) {
    return Entry{std::move(data), at(788918400.75), at(789523200.75), "1.0", std::move(checksum)};
}

std::string codecText(const Entry& e) {
    return PlaylistCacheCodec::encode(e.data, e.timestamp, e.expiresAt, e.version, e.checksum);
}

// Adapts the codec's reader, which fills a playlist through a pointer, to an optional cache entry.
// The playlist is local, so whatever a failed read leaves in it is dropped here, and a caller sees
// either a whole entry or nothing.
std::optional<Entry> codecRead(std::string_view text) {
    PlaylistData data;
    PlaylistCacheCodec::Entry read;
    read.data = &data;
    if (!PlaylistCacheCodec::decode(text, read)) return std::nullopt;
    return Entry{std::move(data), read.timestamp, read.expiresAt, read.version, read.checksum};
}

// Compares each part without stopping at the first difference, so one run reports all that differ.
// Dates are compared exactly, with no tolerance.
void expectSameEntry(const Entry& a, const Entry& b) {
    EXPECT_TRUE(a.data.channels == b.data.channels);
    EXPECT_EQ(a.data.categories, b.data.categories);
    EXPECT_EQ(a.data.source, b.data.source);
    EXPECT_EQ(a.data.epgUrl, b.data.epgUrl);
    EXPECT_EQ(a.data.lastUpdated, b.data.lastUpdated);
    EXPECT_EQ(a.data.version, b.data.version);
    EXPECT_EQ(a.timestamp, b.timestamp);
    EXPECT_EQ(a.expiresAt, b.expiresAt);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.checksum, b.checksum);
}

TEST(PlaylistCacheCodecTest, WritesExactlyTheTextOfTheJSONEncoder) {
    // Covers an entry without a checksum, one with a checksum holding a slash, which the encoder
    // writes as \/, and a default playlist.
    for (auto entry : {entryOf(richPlaylist()), entryOf(richPlaylist(), std::string("abc/123")), entryOf({})}) {
        const std::string expected = foundation::JSONEncoder().encodeToString(entry);
        EXPECT_EQ(codecText(entry), expected);
    }
}

TEST(PlaylistCacheCodecTest, ReadsWhatTheJSONDecoderReads) {
    const Entry entry = entryOf(richPlaylist(), std::string("sum"));
    const std::string text = foundation::JSONEncoder().encodeToString(entry);
    auto read = codecRead(text);
    ASSERT_TRUE(read);
    // The reference is the decoder's result and not richPlaylist(), because encoding has already
    // replaced the malformed bytes of the third channel.
    expectSameEntry(*read, foundation::JSONDecoder().decode<Entry>(text));
    // The text that reads back is the text written: nothing is lost on the way.
    EXPECT_EQ(codecText(*read), text);
    EXPECT_EQ(read->data.channels[1].nextProgram->title, "M\xC3\xA9t\xC3\xA9o");
    // Each malformed sequence has become one U+FFFD (EF BF BD): one for the lone \xE7 and one for
    // the cut-off \xC3.
    EXPECT_EQ(read->data.channels[2].name,
              "Fran\xEF\xBF\xBD"
              "ais \xEF\xBF\xBD");
}

// A file as an older version wrote it: no catch-up or adult flags yet, nulls for absent values,
// keys it no longer writes, other key order and white space.
constexpr const char* olderFile = R"({
  "version" : "1.0",
  "timestamp" : 788918400,
  "expiresAt" : 789523200.5,
  "legacy" : {"a" : [1, {"b" : null}]},
  "data" : {
    "version" : "1.0",
    "source" : "M3U",
    "categories" : ["Sports"],
    "epgUrl" : null,
    "lastUpdated" : 788918400,
    "channels" : [
      {
        "name" : "Sport 1", "number" : 7, "category" : "Sports",
        "id" : "c2f1b8a4-4e0b-4c53-9e83-7b3f0f4d9a10",
        "streamUrl" : "http:\/\/s.example\/1.ts",
        "logo" : {"systemImage" : "sportscourt", "remoteURL" : null, "unused" : 3},
        "metadata" : {"audioTracks" : [], "subtitleTracks" : [], "quality" : "HD", "language" : null},
        "epgId" : null, "streamId" : null, "catchup" : null, "currentProgram" : null,
        "favourite" : true
      }
    ]
  }
})";

TEST(PlaylistCacheCodecTest, ReadsFilesOfEarlierVersions) {
    auto read = codecRead(olderFile);
    ASSERT_TRUE(read);
    const Entry expected = foundation::JSONDecoder().decode<Entry>(olderFile);
    expectSameEntry(*read, expected);
    const Channel& c = read->data.channels.at(0);
    // The file holds this id in lower case; letter case must not affect the parsed value.
    EXPECT_EQ(c.id, uuid("C2F1B8A4-4E0B-4C53-9E83-7B3F0F4D9A10"));
    EXPECT_EQ(c.streamUrl, "http://s.example/1.ts");
    EXPECT_EQ(c.metadata.quality, StreamQuality::hd);
    // The file has no keys for the catch-up and adult fields, so these lines pin the values a
    // channel gets when they are missing. `epgId` is there as null, which must read as absent.
    EXPECT_FALSE(c.supportsCatchup);
    EXPECT_EQ(c.catchupDays, 0);
    EXPECT_FALSE(c.isAdult);
    EXPECT_FALSE(c.epgId);
    EXPECT_EQ(read->expiresAt, at(789523200.5));
}

// Texts the codec leaves to the JSON decoder, which takes some and refuses the others.
TEST(PlaylistCacheCodecTest, LeavesEveryOtherShapeToTheJSONDecoder) {
    const std::string good = foundation::JSONEncoder().encodeToString(entryOf(richPlaylist()));
    // Edits the first match only. `from` must be spelled as the encoder writes it, with a slash as
    // \/ for instance. If it is not found, the check names it and `replace` then throws
    // std::out_of_range.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        // `replace` returns a reference to the local string, but the lambda's deduced return type
        // is a plain std::string, so the caller receives a copy.
        return text.replace(at, from.size(), to);
    };
    struct Row {
        std::string what;
        std::string text;
        bool decoderTakesIt;
    };
    // Only the first row is a text the decoder accepts: 1.0 is a whole number to it, while the
    // codec declines the fraction. In the programme row the added "x" key takes over the original
    // object, so the text stays well-formed JSON and only the type of `currentProgram` is wrong.
    const std::vector<Row> rows = {
        {"a whole number written with a fraction", replaced("\"number\":1,", "\"number\":1.0,"), true},
        {"a missing name", replaced("\"name\":\"News \\/ 24 \\\"live\\\"\",", ""), false},
        {"a logo that is not an object", replaced("\"logo\":{\"systemImage\":\"\"}", "\"logo\":[]"), false},
        {"a track list that is not a list", replaced("\"subtitleTracks\":[]", "\"subtitleTracks\":{}"), false},
        {"a programme that is not an object", replaced("\"currentProgram\":{", "\"currentProgram\":7,\"x\":{"), false},
        {"an id that is not a UUID", replaced("6F1C2B4A-0D3E-4F5A-8B9C-1D2E3F4A5B6C", "channel-1"), false},
        {"an unknown quality", replaced("\"quality\":\"Full HD\"", "\"quality\":\"8K+\""), false},
        {"a number as text", replaced("\"number\":1,", "\"number\":\"1\","), false},
        {"cut short", good.substr(0, good.size() / 2), false},
        {"more after the end", good + " {}", false},
        {"not an object", "[" + good + "]", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FALSE(codecRead(row.text));
        // Cleared only by a DecodingError; an exception of another type leaves the loop and fails
        // the test.
        bool taken = true;
        try {
            (void)foundation::JSONDecoder().decode<Entry>(row.text);
        } catch (const foundation::DecodingError&) {
            taken = false;
        }
        EXPECT_EQ(taken, row.decoderTakesIt);
    }
}

// The scanner is a JSON reader of its own: it takes what the JSON reader takes and refuses what it
// refuses, here inside one channel's name, number and the category list.
TEST(PlaylistCacheCodecTest, ScansJSONAsStrictlyAsTheJSONReader) {
    PlaylistData one;
    Channel c;
    c.id = uuid("6F1C2B4A-0D3E-4F5A-8B9C-1D2E3F4A5B6C");
    c.number = 3;
    // The upper-case placeholders cannot match the lower-case keys, so a search for NAME or CAT
    // lands on the value.
    c.name = "NAME";
    one.channels.push_back(c);
    one.categories = {"CAT"};
    const std::string base = foundation::JSONEncoder().encodeToString(entryOf(one));
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = base;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Row {
        std::string text;
        bool codecReads;
        std::string name;  // when read
    };
    const std::vector<Row> rows = {
        {with("NAME", "caf\\u00e9 \\u00E9"), true, "caf\xC3\xA9 \xC3\xA9"},
        {with("NAME", "tv \\ud83d\\udcfa"), true, "tv \xF0\x9F\x93\xBA"},
        {with("NAME", "\\\"q\\\" \\\\ \\/ \\b\\f\\n\\r\\t \\u0001"), true, "\"q\" \\ / \b\f\n\r\t \x01"},
        {with("NAME", "\xE2\x82\xAC euro"), true, "\xE2\x82\xAC euro"},
        {with("\"name\":\"NAME\"", " \"name\" :\n\t\"spaced\" "), true, "spaced"},
        {with("NAME", "lone \\ud83d"), false, ""},
        {with("NAME", "lone \\udcfa"), false, ""},
        {with("NAME", "bad \\x escape"), false, ""},
        {with("NAME", "short \\u12"), false, ""},
        {with("NAME", "raw\ttab"), false, ""},
        {with("NAME", "byte \xFF"), false, ""},
        {with("NAME", "overlong \xC0\xAF"), false, ""},
        {with("\"number\":3", "\"number\":03"), false, ""},
        {with("\"number\":3", "\"number\":-"), false, ""},
        {with("\"number\":3", "\"number\":-7"), true, "NAME"},
        {with("\"number\":3", "\"number\":1e2"), false, ""},
        {with("\"number\":3", "\"number\":9223372036854775808"), false, ""},
        {with("[\"CAT\"]", "[\"CAT\",]"), false, ""},
        {with("[\"CAT\"]", "[ ]"), true, "NAME"},
        {with("\"number\":3", "\"number\":tru"), false, ""},
        // A key given twice: the last one counts, whole.
        {with("\"number\":3", "\"number\":3,\"streamId\":5,\"streamId\":null"), true, "NAME"},
        {with("\"metadata\":{",
              "\"metadata\":{\"quality\":\"HD\",\"audioTracks\":[],\"subtitleTracks\":[]},"
              "\"metadata\":{"),
         true, "NAME"},
    };
    for (const auto& row : rows) {
        // Each row is a whole cache file, so the trace is cut to its first 220 characters.
        SCOPED_TRACE(row.text.substr(0, 220));
        auto read = codecRead(row.text);
        EXPECT_EQ(read.has_value(), row.codecReads);
        if (!read) continue;
        EXPECT_EQ(read->data.channels.at(0).name, row.name);
        // What the scanner reads, the JSON decoder reads the same way.
        expectSameEntry(*read, foundation::JSONDecoder().decode<Entry>(row.text));
    }
    EXPECT_EQ(codecRead(with("\"number\":3", "\"number\":-7"))->data.channels[0].number, -7);
    // Text the JSON reader refuses is refused here too.
    for (const auto& row : rows)
        if (!foundation::JSONValue::parseIfValid(row.text)) EXPECT_FALSE(codecRead(row.text)) << row.text;
}

// Through the cache: the stored file is the JSON encoder's text, files the codec does not read are
// read by the JSON decoder, and one that neither reads is deleted with its error raised.
TEST(PlaylistCacheCodecTest, TheCacheStoresAndReadsPlaylistsThroughIt) {
    // With the clock fixed, the expiry can be checked exactly as store time plus 3600 seconds.
    dispatch::ScopedVirtualClock clock;
    clock.setWallSecondsSinceReferenceDate(788918400);
    oslog::CaptureScope quiet{oslog::CaptureOptions{.silence = true}};
    foundation::TemporaryDirectory temp;
    // Declared before the cache, which is given its address, so that it is destroyed after it.
    IPTVLogger logger(false);
    CacheManager cache(temp.path(), &logger);

    PlaylistData data = richPlaylist();
    dispatch::syncWait(cache.store(data, "playlist_A", CacheType::playlist, 3600));
    const auto path = temp.path() / "OrvaneCache" / "Playlists" / CacheManager::entryFileName("playlist_A");
    std::string stored;
    {
        std::ifstream in(path, std::ios::binary);
        stored.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The fields the cache fills in itself are not known here, so the expected text is built by
    // decoding the stored file and encoding it again.
    const Entry written = foundation::JSONDecoder().decode<Entry>(stored);
    EXPECT_EQ(stored, foundation::JSONEncoder().encodeToString(written));
    EXPECT_EQ(written.expiresAt, at(788918400 + 3600));
    auto back = dispatch::syncWait(cache.retrieve<PlaylistData>("playlist_A", CacheType::playlist));
    ASSERT_TRUE(back);
    // Compared with the decoded file and not with `data`, whose malformed bytes were replaced when
    // it was stored.
    EXPECT_TRUE(back->channels == written.data.channels);

    // The temporary stream closes at the end of the statement, so the text is fully written before
    // the next retrieve.
    auto put = [&](const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; };
    // A whole number with a fraction: the JSON decoder reads it.
    std::string fraction = stored;
    // 11 is the length of "number":1, with its quotes and comma.
    fraction.replace(fraction.find("\"number\":1,"), 11, "\"number\":1.0,");
    put(fraction);
    back = dispatch::syncWait(cache.retrieve<PlaylistData>("playlist_A", CacheType::playlist));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->channels.at(0).number, 1);

    // A third of the file is not complete JSON, so both readers refuse it; the same retrieve must
    // raise the error and remove the file.
    put(stored.substr(0, stored.size() / 3));
    EXPECT_THROW(dispatch::syncWait(cache.retrieve<PlaylistData>("playlist_A", CacheType::playlist)),
                 foundation::DecodingError);
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace orvane
