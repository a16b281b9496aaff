// Stored forms of channels and the values inside them.

#include <gtest/gtest.h>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/model_test_support.h"

namespace orvane {
namespace {

using foundation::DecodingError;
using foundation::JSONObject;
using foundation::JSONValue;
using namespace orvane::testing;
using Kind = DecodingError::Kind;

// Compares the written document with the stored one, which catches a key that is dropped or
// renamed on one side. The values checked in between catch a mistake that encode and decode share
// and that would cancel out in the round trip.
TEST(ChannelCodingTest, FullFixtureRoundTripsExactly) {
    JSONValue stored = fixture("channel_full.json");
    Channel ch = foundation::decodeFromJSONValue<Channel>(stored);
    EXPECT_EQ(ch.id.uuidString(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    // C3 A9 is é in UTF-8. The m after it is not a hex digit, so the escape ends where it should.
    EXPECT_EQ(ch.name, "Cin\xC3\xA9ma Un");
    EXPECT_EQ(ch.metadata.quality, StreamQuality::fullHD);
    ASSERT_EQ(ch.metadata.audioTracks.size(), 2u);
    // The second track has no channel count, and it must read as absent, not as zero.
    EXPECT_EQ(ch.metadata.audioTracks[1].channels, std::nullopt);
    EXPECT_EQ(ch.logo.remoteURL->absoluteString(), "https://img.example.com/logos/cinema-1.png");
    EXPECT_EQ(ch.streamId, 4711);
    EXPECT_EQ(ch.effectiveCatchupDays(), 5);
    // The -> calls below do not check for presence, so the test has to stop here if either
    // programme is missing.
    ASSERT_TRUE(ch.currentProgram && ch.nextProgram);
    EXPECT_EQ(ch.currentProgram->startTime.timeIntervalSinceReferenceDate(), 721598400);
    // The end lies 7200.5 seconds after the start, so this also shows that fractions of a second
    // survive.
    EXPECT_EQ(ch.currentProgram->endTime.timeIntervalSinceReferenceDate(), 721605600.5);
    EXPECT_EQ(ch.currentProgram->rating->system, ContentRating::RatingSystem::csa);
    EXPECT_EQ(ch.currentProgram->catchupId, " 98765 ");  // stored texts are kept as they are
    EXPECT_EQ(ch.currentProgram->images[0].type, ProgramImage::ImageType::poster);
    EXPECT_EQ(ch.currentProgram->episodeInfo->originalAirDate,
              foundation::Date::fromTimeIntervalSinceReferenceDate(600000000));

    JSONValue written = encodeJSON(ch);
    EXPECT_EQ(written, stored) << written.serialize({.prettyPrinted = true});
    // Pins the key order as well as the set of keys; with this fixture all nineteen are written.
    EXPECT_EQ(keysOf(written),
              (std::vector<std::string>{"id", "number", "name", "logo", "category", "streamUrl", "epgId", "metadata",
                                        "supportsCatchup", "catchupDays", "streamId", "timeshift", "catchup", "tvgRec",
                                        "epgParams", "httpHeaders", "isAdult", "currentProgram", "nextProgram"}));
    Channel again = foundation::decodeFromJSONValue<Channel>(written);
    EXPECT_EQ(again, ch);
    EXPECT_EQ(std::hash<Channel>{}(again), std::hash<Channel>{}(ch));
}

// Values that decoding fills in are written back, so the output has a fixture of its own instead
// of being compared with the input.
TEST(ChannelCodingTest, MissingDefaultsDecodeAndAreAlwaysWritten) {
    Channel ch = foundation::decodeFromJSONValue<Channel>(fixture("channel_minimal.json"));
    EXPECT_FALSE(ch.supportsCatchup);
    EXPECT_EQ(ch.catchupDays, 0);
    EXPECT_FALSE(ch.isAdult);
    EXPECT_FALSE(ch.epgId || ch.timeshift || ch.catchup || ch.tvgRec || ch.epgParams || ch.httpHeaders ||
                 ch.currentProgram || ch.nextProgram || ch.streamId);
    EXPECT_EQ(encodeJSON(ch), fixture("channel_minimal_encoded.json"));  // UUID upper-cased on write
}

// One valid channel document with one member replaced (or removed, for a null JSON text).
std::string channelWith(const std::string& path, const char* replacement) {
    // The fixture is loaded anew on each call, so one case cannot affect the next. The pointer
    // taken from it below points into this local document.
    JSONValue doc = fixture("channel_minimal.json");
    JSONObject* obj = doc.objectValue();
    std::string key = path;
    // Only the first dot splits the path: "metadata.quality" changes quality inside metadata,
    // while "name" changes the top level. The part before the dot must name an object, since the
    // pointer is used unchecked.
    if (auto dot = path.find('.'); dot != std::string::npos) {
        obj = (*obj)[path.substr(0, dot)].objectValue();
        key = path.substr(dot + 1);
    }
    // A null pointer removes the key, while the text "null" stores a JSON null; the cases below
    // use both.
    if (replacement)
        obj->set(key, JSONValue::parse(replacement));
    else
        obj->erase(key);
    return doc.serialize();
}

TEST(ChannelCodingTest, RequiredValuesAndWrongTypesFail) {
    struct Case {
        const char* path;
        const char* replacement;   // null removes the key
        std::optional<Kind> kind;  // nullopt: decodes
    };
    // The expected kinds separate three failures: keyNotFound for a missing key, typeMismatch for
    // the wrong JSON type, and dataCorrupted for the right type with unusable content, such as 1.5
    // for a whole number. Quality names must match exactly, so "FullHD" fails while "4K UHD"
    // decodes.
    const Case cases[] = {
        {"logo", nullptr, Kind::keyNotFound},
        {"metadata", nullptr, Kind::keyNotFound},
        {"metadata.audioTracks", nullptr, Kind::keyNotFound},
        {"metadata.subtitleTracks", nullptr, Kind::keyNotFound},
        {"metadata.quality", "\"full hd\"", Kind::dataCorrupted},
        {"metadata.quality", "\"FullHD\"", Kind::dataCorrupted},
        {"metadata.quality", "\"4K UHD\"", std::nullopt},
        {"id", "\"not-a-uuid\"", Kind::dataCorrupted},
        {"logo.remoteURL", "\"http://bad host/x.png\"", Kind::dataCorrupted},
        {"supportsCatchup", "\"yes\"", Kind::typeMismatch},
        {"supportsCatchup", "null", std::nullopt},
        {"catchupDays", "1.5", Kind::dataCorrupted},
        {"isAdult", "null", std::nullopt},
        {"number", "\"7\"", Kind::typeMismatch},
        {"name", nullptr, Kind::keyNotFound},
        {"streamId", "null", std::nullopt},
    };
    for (const auto& c : cases) {
        auto error = decodeFailure<Channel>(channelWith(c.path, c.replacement));
        if (!c.kind) {
            // The streamed text is evaluated only when the expectation fails, and then there is an
            // error to describe.
            EXPECT_FALSE(error) << c.path << ": " << error->description();
        } else {
            // Ends the whole test if the document decodes after all, because the next line
            // dereferences the error.
            ASSERT_TRUE(error) << c.path;
            EXPECT_EQ(error->kind(), *c.kind) << c.path << ": " << error->description();
        }
    }
}

// One bad element fails the list; it is not skipped. The index in the path counts from zero, and
// the path ends at the object that lacks the key, so audioTracks itself does not appear in it.
TEST(ChannelCodingTest, ChannelListFailsAsAWhole) {
    std::string good = fixture("channel_minimal.json").serialize();
    std::string bad = channelWith("metadata.audioTracks", nullptr);
    EXPECT_EQ(decodeJSON<std::vector<Channel>>("[" + good + "," + good + "]").size(), 2u);
    auto error = decodeFailure<std::vector<Channel>>("[" + good + "," + bad + "]");
    ASSERT_TRUE(error);
    EXPECT_EQ(foundation::codingPathText(error->codingPath()), "Index 1.metadata");
}

TEST(TrackCodingTest, SubtitleFlagsAreRequiredAudioDetailsOptional) {
    // One flag is given and that is not enough: a flag left out is an error and does not default
    // to false.
    EXPECT_TRUE(decodeFailure<SubtitleTrack>(R"({"id":"s","language":"en","isForced":false})"));
    auto audio = decodeJSON<AudioTrack>(R"({"id":"a","language":"en","codec":"ac3"})");
    EXPECT_EQ(audio.channels, std::nullopt);
    // An absent channel count leaves no key behind, not even a null.
    EXPECT_EQ(keysOf(encodeJSON(audio)), (std::vector<std::string>{"id", "language", "codec"}));
    EXPECT_TRUE(decodeFailure<AudioTrack>(R"({"id":"a"})"));
    // A numeric id is not converted to text.
    EXPECT_TRUE(decodeFailure<AudioTrack>(R"({"id":1,"language":"en"})"));
}

// Guide programmes are more lenient than channels about the id: a missing, malformed or wrongly
// typed one does not fail the decode, whereas a malformed channel id does.
TEST(ProgramCodingTest, GuideProgrammeRules) {
    const char* noId = R"({"title":"News","startTime":0,"endTime":60})";
    auto a = decodeJSON<EPGProgram>(noId);
    auto b = decodeJSON<EPGProgram>(noId);
    EXPECT_NE(a.id, b.id);  // each gets a fresh id
    // The generated id takes part in equality, so decoding the same text twice gives unequal
    // programmes.
    EXPECT_NE(a, b);
    EXPECT_NO_THROW(decodeJSON<EPGProgram>(R"({"id":"nope","title":"x","startTime":0,"endTime":1})"));
    EXPECT_NO_THROW(decodeJSON<EPGProgram>(R"({"id":17,"title":"x","startTime":0,"endTime":1})"));

    JSONValue written = encodeJSON(a);
    // Members with a default are written even when the document lacked them, while absent optional
    // parts such as the rating leave no key.
    EXPECT_EQ(keysOf(written), (std::vector<std::string>{"id", "channelId", "title", "startTime", "endTime", "images",
                                                         "isLive", "isNew"}));
    EXPECT_EQ(written["channelId"], JSONValue(""));
    EXPECT_EQ(written["images"], JSONValue::array());
    EXPECT_EQ(written["isLive"], JSONValue(false));

    // The first three documents each lack one required key. The rest show that a flawed nested
    // part fails the whole programme, and that channelId may be missing but not have the wrong
    // type.
    for (const char* bad : {
             R"({"startTime":0,"endTime":60})",
             R"({"title":"x","endTime":60})",
             R"({"title":"x","startTime":0})",
             R"({"title":"x","startTime":0,"endTime":1,"rating":{"system":"tv","value":"PG"}})",
             R"({"title":"x","startTime":0,"endTime":1,"credits":{"actors":["a"]}})",
             R"({"title":"x","startTime":0,"endTime":1,"images":[{"type":"poster","url":"https://i/1.jpg"}]})",
             R"({"title":"x","startTime":0,"endTime":1,"channelId":5})",
         })
        EXPECT_TRUE(decodeFailure<EPGProgram>(bad)) << bad;
    // Differs from the rejected rating above only in the case of "TV", so the system name is
    // matched with case.
    auto rated =
        decodeJSON<EPGProgram>(R"({"title":"x","startTime":0,"endTime":1,"rating":{"system":"TV","value":"PG"}})");
    EXPECT_EQ(rated.rating->system, ContentRating::RatingSystem::tvRating);
}

}  // namespace
}  // namespace orvane
