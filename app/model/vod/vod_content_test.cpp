/*
 * Checks the request headers, the shown title and the catch-up item of on-demand content. The
 * catch-up test fills a channel and a programme, fixes the time zone, builds items and compares
 * them field by field, then does the same with nearly empty input. The zone stays overridden until
 * it is cleared, so a scope guard does both.
 */
#include "app/model/vod/vod_content.h"

#include <gtest/gtest.h>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/epg_program.h"
#include "platform/foundation/time_zone.h"

namespace orvane {
namespace {

using foundation::Date;
using foundation::URL;

// Overrides the current time zone for one scope. The destructor clears the override and does not
// put back an earlier one, so after an inner guard ends no override is left, even while an outer
// guard still lives. Checks that depend on the zone belong before that point or need a guard of
// their own.
struct ZoneOverride {
    explicit ZoneOverride(const char* id) {
        foundation::TimeZone::setCurrentOverride(foundation::TimeZone::fromIdentifier(id));
    }
    ~ZoneOverride() { foundation::TimeZone::setCurrentOverride(std::nullopt); }
};

TEST(VODHTTPHeadersTest, HeaderFieldsAndWhetherAnyValueIsSet) {
    struct Case {
        const char* name;
        VODHTTPHeaders headers;
        // The expected answer of both hasAnyValue and hasHeaders, which must agree.
        bool any;
        std::unordered_map<std::string, std::string> fields;
    };
    const Case cases[] = {
        {"nothing", {}, false, {}},
        {"empty texts and no extras", {"", "", "", std::unordered_map<std::string, std::string>{}}, false, {}},
        {"referrer",
         {"http://r.example/", std::nullopt, std::nullopt, std::nullopt},
         true,
         {{"Referer", "http://r.example/"}}},
        {"origin only",
         {std::nullopt, std::nullopt, "http://o.example", std::nullopt},
         true,
         {{"Origin", "http://o.example"}}},
        {"an extra replaces the named value of exactly its name",
         {std::nullopt, "A", std::nullopt, std::unordered_map<std::string, std::string>{{"User-Agent", "B"}}},
         true,
         {{"User-Agent", "B"}}},
        {"another case is another header",
         {std::nullopt, "A", std::nullopt, std::unordered_map<std::string, std::string>{{"user-agent", "B"}}},
         true,
         {{"User-Agent", "A"}, {"user-agent", "B"}}},
        {"an extra alone",
         {"", std::nullopt, std::nullopt, std::unordered_map<std::string, std::string>{{"X-T", "1"}}},
         true,
         {{"X-T", "1"}}},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, as all rows share the same three checks.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.headers.hasAnyValue(), c.any);
        EXPECT_EQ(c.headers.hasHeaders(), c.any);
        // Unordered maps compare by content, so the order of the headers plays no part.
        EXPECT_EQ(c.headers.headerFields(), c.fields);
    }
}

TEST(VODContentTest, DisplayTitleNumbersOnlyEpisodesWithBothNumbers) {
    VODContent item;
    item.title = "Pilot";
    item.type = VODType::episode;
    item.seasonNumber = 1;
    item.episodeNumber = 5;
    EXPECT_EQ(item.displayTitle(), "S01E05 - Pilot");
    // 100 is wider than the two-digit padding and must come out whole.
    item.seasonNumber = 10;
    item.episodeNumber = 100;
    EXPECT_EQ(item.displayTitle(), "S10E100 - Pilot");
    // One missing number removes the whole prefix; the season is not shown alone.
    item.episodeNumber.reset();
    EXPECT_EQ(item.displayTitle(), "Pilot");
    // Both numbers are present again, so only the type can drop the prefix now.
    item.episodeNumber = 2;
    item.type = VODType::movie;
    EXPECT_EQ(item.displayTitle(), "Pilot");
}

TEST(VODContentTest, TheCatchupItemOfAProgrammeTakesItsStreamAndHeadersFromTheChannel) {
    // 2023-12-31T23:30:00Z: still 2023 in London, already 2024 in Berlin.
    const Date start = Date::fromTimeIntervalSinceReferenceDate(725758200);
    Channel channel;
    channel.name = "News";
    channel.category = "World";
    channel.streamUrl = "http://s.example/live/u/p/42.ts";
    // Starts with "?" because catchup appends it to the stream address as it stands.
    channel.epgParams = "?utc=1704065400&lutc=1704070000";
    channel.streamId = 42;
    channel.logo.remoteURL = *URL::fromString("http://img.example/logo.png");
    channel.httpHeaders = ChannelHTTPHeaders{"http://r.example/", "Agent/1", std::nullopt};
    channel.metadata.language = "en";
    channel.metadata.country = "GB";
    EPGProgram programme;
    programme.title = "Late News";
    programme.description = "The day's news.";
    programme.startTime = start;
    programme.endTime = start + 1800;
    programme.category = "News";
    // The first list holds the directors and the second the actors, as the checks of director and
    // cast below confirm.
    programme.credits = ProgramCredits{{"D1", "D2"}, {"A1", "A2"}, {}, {}, {}, {}};
    ProgramImage image;
    image.url = *URL::fromString("http://img.example/still.jpg");
    programme.images = {image};

    // The reference date is 2001-01-01 UTC. 8400 days later, at 725760000 seconds, 2024 begins;
    // the start is 1800 seconds before that. Berlin is an hour ahead of UTC in winter, so its
    // clocks show 00:30 on 1 January 2024.
    ZoneOverride berlin("Europe/Berlin");
    const VODContent item = VODContent::catchup(channel, programme);
    // Built from the same input, to show that the id does not derive from the channel or the
    // programme.
    const VODContent again = VODContent::catchup(channel, programme);
    EXPECT_NE(item.id, again.id) << "each item is new";
    EXPECT_EQ(item.title, "Late News");
    EXPECT_EQ(item.type, VODType::episode);
    EXPECT_EQ(item.category, "World");
    EXPECT_EQ(item.streamUrl, "http://s.example/live/u/p/42.ts?utc=1704065400&lutc=1704070000");
    // Both a logo and a still exist, so this shows that the logo wins as the poster, while the
    // still goes to the backdrop.
    EXPECT_EQ(item.posterURL, URL::fromString("http://img.example/logo.png"));
    EXPECT_EQ(item.parentPosterURL, URL::fromString("http://img.example/logo.png"));
    EXPECT_EQ(item.backdropURL, URL::fromString("http://img.example/still.jpg"));
    EXPECT_EQ(item.xtreamId, 42);
    EXPECT_EQ(item.catchUp, true);
    // Tests whether the optional holds a value, so a stored false would fail here too.
    EXPECT_FALSE(item.adult);
    EXPECT_FALSE(item.sourceId || item.logoURL || item.parentBackdropURL || item.seriesId || item.seasonNumber);
    // Ends the test if there are no headers, as the next line dereferences them.
    ASSERT_TRUE(item.httpHeaders);
    EXPECT_EQ(*item.httpHeaders, (VODHTTPHeaders{"http://r.example/", "Agent/1", std::nullopt, std::nullopt}));
    EXPECT_EQ(item.metadata.description, "The day's news.");
    EXPECT_EQ(item.metadata.plot, "The day's news.");
    EXPECT_EQ(item.metadata.releaseDate, start);
    EXPECT_EQ(item.metadata.duration, 1800.0);
    EXPECT_EQ(item.metadata.genre, std::vector<std::string>{"News"});
    EXPECT_EQ(item.metadata.cast, (std::vector<std::string>{"A1", "A2"}));
    // The field holds one name, so "D2" is left out.
    EXPECT_EQ(item.metadata.director, "D1");
    EXPECT_EQ(item.metadata.language, "en");
    EXPECT_EQ(item.metadata.country, "GB");
    EXPECT_EQ(item.metadata.year, 2024);
    {
        // London keeps UTC in winter, so the same start reads 23:30 on 31 December 2023.
        ZoneOverride london("Europe/London");
        EXPECT_EQ(VODContent::catchup(channel, programme).metadata.year, 2023);
    }

    // Without logo, images, headers, guide parameters or credits.
    Channel bare;
    bare.streamUrl = "http://s.example/1.ts";
    EPGProgram plain;
    plain.startTime = start;
    // The end lies 60 seconds before the start, on purpose.
    plain.endTime = start - 60;
    const VODContent empty = VODContent::catchup(bare, plain);
    EXPECT_EQ(empty.streamUrl, "http://s.example/1.ts");
    EXPECT_FALSE(empty.posterURL || empty.backdropURL || empty.parentPosterURL || empty.httpHeaders);
    EXPECT_EQ(empty.metadata.duration, -60.0) << "kept even when negative";
    // An absent category must leave the genre list empty, not holding one empty text.
    EXPECT_TRUE(empty.metadata.genre.empty() && empty.metadata.cast.empty());
    EXPECT_FALSE(empty.metadata.director);
}

}  // namespace
}  // namespace orvane
