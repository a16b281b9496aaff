/*
 * Pins down the JSON forms of the guide values and the derived ids. The first test checks which
 * keys are required, which may be absent and what equality covers. The second passes credits,
 * episode details and images through the database's own writer, then reads the text with both the
 * fast readers and the general decoder, which have to agree.
 */
#include "app/services/guide/xmltv_model.h"

#include <gtest/gtest.h>

#include "app/services/guide/epg_database.h"
#include "app/services/guide/guide_json.h"
#include "platform/foundation/json_coder.h"

namespace orvane {
namespace {

TEST(XMLTVModel, StrictCodingOfProgrammesAndSources) {
    foundation::JSONDecoder decoder;
    // Has no braces, so that each case can add its own remaining keys.
    const std::string base =
        R"("id":"a_1","channelId":"a","title":"T","startTime":1,"endTime":0,"createdAt":0,"updatedAt":0)";
    // isLive is missing, and its default in the struct does not stand in for it.
    EXPECT_THROW(decoder.decode<XMLTVProgram>("{" + base + R"(,"images":[],"isNew":false})"),
                 foundation::DecodingError);
    // Keys match by exact case: "subtitle" is an unknown key like "extra", so it is ignored and
    // subTitle stays empty.
    auto p = decoder.decode<XMLTVProgram>("{" + base +
                                          R"(,"images":[],"isLive":false,"isNew":false,"subtitle":"x","extra":1})");
    EXPECT_FALSE(p.subTitle);
    EXPECT_LT(p.endTime, p.startTime);  // a valid value; only the reader orders them
    std::string json = foundation::JSONEncoder().encodeToString(p);
    EXPECT_EQ(json.find("subTitle"), std::string::npos);
    EXPECT_NE(json.find("\"images\":[]"), std::string::npos);

    const std::string source =
        R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"n","url":"http://g.example/a.xml","isEnabled":true,"priority":0,"createdAt":0)";
    // The one required key still missing is allowInsecureSSL.
    EXPECT_THROW(decoder.decode<EPGSourceConfig>(source + "}"), foundation::DecodingError);
    auto s = decoder.decode<EPGSourceConfig>(source + R"(,"allowInsecureSSL":false})");
    EXPECT_FALSE(s.userAgent || s.lastUpdated || s.lastError);

    XMLTVChannel a{"x",
                   "X",
                   std::nullopt,
                   std::nullopt,
                   foundation::Date::fromTimeIntervalSince1970(1),
                   foundation::Date::fromTimeIntervalSince1970(1)};
    auto b = a;
    // Equality covers the timestamps too, so the same channel with a later update compares as
    // different.
    b.updatedAt = foundation::Date::fromTimeIntervalSince1970(2);
    EXPECT_NE(a, b);
}

TEST(XMLTVModel, StableIdsAndTheStoresJSONColumns) {
    EXPECT_EQ(stableSourceID("http://g.example/a.xml"), stableSourceID("http://g.example/a.xml"));
    EXPECT_NE(stableSourceID("http://g.example/a.xml"), stableSourceID("http://g.example/b.xml"));
    // Index 14 is the version digit: eight characters, a dash, four more and a second dash come
    // before it.
    EXPECT_EQ(stableProgramID("a_1_X").uuidString()[14], '5');
    // The store's own writer and the fast readers agree with the general JSON coder.
    ProgramCredits c{{"D \"q\" \\ \n"}, {"Ä ctor", "😀"}, {}, {}, {}, {"g"}};
    auto text = EPGDatabase::creditsJSON(c);
    EXPECT_EQ(foundation::JSONDecoder().decode<ProgramCredits>(text), c);
    EXPECT_EQ(guidejson::readCredits(text), c);
    // The escapes d83d and de00 are a surrogate pair that has to be joined into one character.
    EXPECT_EQ(
        guidejson::readCredits(
            R"({"directors":[],"actors":["\u00c4\ud83d\ude00"],"writers":[],"producers":[],"presenters":[],"guests":[]})")
            ->actors[0],
        "Ä😀");
    EXPECT_FALSE(guidejson::readCredits(R"({"actors":["a"]})"));  // lists are required
    // The half second in 12.5 shows that fractions of a date survive the round trip.
    EpisodeInfo e{"S", 2, 5, 10, foundation::Date::fromTimeIntervalSinceReferenceDate(12.5), 1999};
    EXPECT_EQ(guidejson::readEpisodeInfo(EPGDatabase::episodeInfoJSON(e)), e);
    EXPECT_EQ(foundation::JSONDecoder().decode<EpisodeInfo>(EPGDatabase::episodeInfoJSON(e)), e);
    std::vector<ProgramImage> images{{foundation::UUID::random(), ProgramImage::ImageType::poster,
                                      *foundation::URL::fromString("http://i.example/a.png?x=1&y=2"), 1, 2, "/c"}};
    EXPECT_EQ(guidejson::readImages(EPGDatabase::imagesJSON(images)), images);
    EXPECT_EQ(foundation::JSONDecoder().decode<std::vector<ProgramImage>>(EPGDatabase::imagesJSON(images)), images);
    EXPECT_FALSE(guidejson::readImages(R"([{"type":"logo","url":"http://a.example/"}])"));  // an image needs its id
}

}  // namespace
}  // namespace orvane
