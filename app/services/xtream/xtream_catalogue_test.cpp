/*
 * Exercises the catalogue calls of XtreamCodesClient against a scripted portal. A test queues
 * replies under the action name, builds a client through the fixture and drives the returned
 * coroutine to its end on a test clock. It then checks the result together with the traces the
 * call left: log lines, tracked jobs, portal queries and favourites calls. The migration flag
 * lives in process-wide user defaults, so the fixture resets them around each test; otherwise one
 * test's migration would suppress the next one's.
 */
#include <gtest/gtest.h>

#include "app/services/foundation/iptv_error.h"
#include "app/services/xtream/xtream_fake_portal.h"
#include "app/services/xtream/xtream_test_support.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using testing::FakePortal;
using testing::identityOf;
using testing::jsonResponse;
using testing::runToEnd;
using testing::statusResponse;

// Repeats the key that the client keeps private to its own source. The two strings must stay
// equal, since the tests read the flag straight from the store.
constexpr const char* kFlag = "XtreamEpgIdFallbackMigrationV1Done";

// Records the calls and whether they came on the main thread.
class MainThreadFavourites final : public FavouriteChannelIdMigration {
public:
    // Adds one entry to each vector per call, so the same index in both describes the same call.
    // The executor is checked inside the call because that is the moment that counts.
    void migrateFavouriteChannelIds(const std::map<foundation::UUID, foundation::UUID>& map) override {
        calls.push_back(map);
        onMain.push_back(dispatch::mainExecutor().isCurrent());
    }
    std::vector<std::map<foundation::UUID, foundation::UUID>> calls;
    std::vector<bool> onMain;
};

class XtreamCatalogueTest : public ::testing::Test {
protected:
    // Clears a flag left by earlier code and declares the test thread to be the main one, so that
    // the hop to the main executor can be recognised by the favourites recorder.
    XtreamCatalogueTest() : root(directory.path()) {
        foundation::UserDefaults::resetForTesting();
        dispatch::mainExecutor().makeCurrentThreadMain();
    }
    // Removes the flag a test may have set, so that it doesn't leak into later tests.
    ~XtreamCatalogueTest() override { foundation::UserDefaults::resetForTesting(); }

    // The credentials "u" and "p" reappear in live() and in the expected queries, so they have to
    // change together. The recorder replaces the environment's favourites, which lets a test see
    // the migration map.
    std::shared_ptr<XtreamCodesClient> makeClient() {
        auto environment = fakes.environment();
        environment.favourites = favourites;
        return std::make_shared<XtreamCodesClient>(XtreamCredentials(portal.serverURL(), "u", "p"),
                                                   testing::newSession(), environment);
    }

    // Takes a callable that returns a task rather than the task itself, and gives back the task's
    // result. Exceptions from the task come through, which the EXPECT_THROW checks rely on.
    template <class F>
    auto run(F&& body) {
        return runToEnd(clock, std::forward<F>(body));
    }

    // With the default format no preference is passed, so each item's own container extension
    // decides its URL.
    std::vector<Channel> loadChannels(const std::shared_ptr<XtreamCodesClient>& client, XtreamCategoryMap map = {},
                                      std::optional<XtreamOutputFormat> format = std::nullopt) {
        return run([client, map, format]() -> dispatch::Task<std::vector<Channel>> {
            co_return co_await client->loadChannels(map, format);
        });
    }

    // Spells out the expected stream URL instead of asking the client for it: id 11 with "ts"
    // gives the server URL followed by /live/u/p/11.ts.
    std::string live(std::int64_t id, std::string_view extension) const {
        return portal.serverURL() + "/live/u/p/" + std::to_string(id) + "." + std::string(extension);
    }

    // Has to be declared before root, which is built from its path. Members are destroyed in
    // reverse order, so root also goes first.
    foundation::TemporaryDirectory directory;
    foundation::ScopedFileRoot root;
    dispatch::TestClock clock;  // one clock for every executor: the client actor's jobs run on this thread
    oslog::CaptureScope capture;
    testing::Fakes fakes;
    std::shared_ptr<MainThreadFavourites> favourites = std::make_shared<MainThreadFavourites>();
    FakePortal portal;
};

// The items cover both spellings of a stream id, the string "11" and the number 13. The second
// item has an empty name and is the one to be dropped.
TEST_F(XtreamCatalogueTest, LiveChannelsAreConvertedInReplyOrderSkippingInvalidItems) {
    portal.script("get_live_categories", {jsonResponse(R"([{"category_id":"1","category_name":"News"}])")});
    portal.script("get_live_streams", {jsonResponse(R"([
        {"num":1,"name":"One","stream_id":"11","epg_channel_id":"one.tv","category_id":"1"},
        {"num":2,"name":"","stream_id":"12"},
        {"num":3,"name":"Three","stream_id":13,"epg_channel_id":"three.tv","category_name":"Other","container_extension":"mp4"}])")});
    auto client = makeClient();
    auto categories = run([client]() { return client->loadCategories(); });
    XtreamCategoryMap map;
    // The first channel names its category only by id "1", so "News" can come only from this map.
    // The third carries its own category name, "Other", and needs no entry.
    for (const auto& c : categories) map[c.category_id] = c.category_name;

    auto channels = loadChannels(client, map);
    ASSERT_EQ(channels.size(), 2u);
    EXPECT_EQ(channels[0].name, "One");
    EXPECT_EQ(channels[0].number, 1);
    EXPECT_EQ(channels[0].category, "News");
    EXPECT_EQ(channels[0].id, identityOf("One", live(11, "ts"), "one.tv"));
    EXPECT_EQ(channels[1].number, 3);  // positions count the skipped item
    // No format was preferred, so the item's "mp4" ends up in the URL; the first channel names no
    // container and falls back to "ts".
    EXPECT_EQ(channels[1].streamUrl, live(13, "mp4"));
    EXPECT_EQ(channels[1].category, "Other");

    for (const char* line : {"Loading categories from Xtream Codes", "Loaded 1 categories from Xtream server",
                             "Loading channels from Xtream Codes (preferredFormat: default)",
                             "Received 3 channels from Xtream server", "Successfully converted 2 Xtream channels"})
        EXPECT_TRUE(capture.contains(line)) << line;

    auto jobs = fakes.jobs->jobs();
    // The category load ran as well but opens no job, so just the channel load is counted.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].name, "Xtream Load Channels");
    EXPECT_TRUE(jobs[0].metadata.empty());
    EXPECT_TRUE(jobs[0].ended);
}

// Stream 21 is listed under categories 1 and 2 with the same name, URL and guide id, so both
// entries derive the same id. The first must keep it and the later one must get another, while
// both stay in the list.
TEST_F(XtreamCatalogueTest, OneChannelListedInTwoCategoriesGetsTwoIds) {
    const char* body = R"([
        {"num":1,"name":"News 24","stream_id":"21","epg_channel_id":"news24.tv","category_id":"1"},
        {"num":2,"name":"Sport","stream_id":"22","epg_channel_id":"sport.tv","category_id":"2"},
        {"num":3,"name":"News 24","stream_id":"21","epg_channel_id":"news24.tv","category_id":"2"}])";
    XtreamCategoryMap map{{"1", "News"}, {"2", "Featured"}};

    portal.script("get_live_streams", {jsonResponse(body)});
    auto channels = loadChannels(makeClient(), map);
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[0].id, identityOf("News 24", live(21, "ts"), "news24.tv"));
    EXPECT_EQ(channels[1].id, identityOf("Sport", live(22, "ts"), "sport.tv"));
    EXPECT_NE(channels[2].id, channels[0].id);
    EXPECT_EQ(channels[2].category, "Featured");

    // With the real identity: the ids are SHA-256 prefixes of "news24.tv|News 24" and of
    // "<that id>#2" (computed with python3's hashlib), the same on every load.
    auto environment = fakes.environment();
    environment.favourites = favourites;
    // Takes the derivation that a default environment is completed with, in place of the one
    // supplied by the fakes.
    environment.channelIdentity = XtreamClientEnvironment{}.completed().channelIdentity;
    auto real = std::make_shared<XtreamCodesClient>(XtreamCredentials(portal.serverURL(), "u", "p"),
                                                    testing::newSession(), environment);
    portal.script("get_live_streams", {jsonResponse(body)});
    auto first = loadChannels(real, map);
    portal.script("get_live_streams", {jsonResponse(body)});
    auto again = loadChannels(real, map);
    ASSERT_EQ(first.size(), 3u);
    // Literal values pin the derivation itself. Favourites refer to channels by these ids, so a
    // changed formula would lose them even if two loads still agreed with each other.
    EXPECT_EQ(first[0].id.uuidString(), "108E3063-0601-AA53-E498-4D8B699F00DC");
    EXPECT_EQ(first[2].id.uuidString(), "50EE2139-CA5A-CBDF-1910-185DA1DC89EC");
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(again[i].id, first[i].id);
}

// Two of the five items qualify: Bare has an empty guide id and NullGuide a null one. Guided has a
// real guide id, NoId lacks a stream id and the last has an empty name.
TEST_F(XtreamCatalogueTest, FavouritesMigrateOnceForItemsWithoutGuideId) {
    portal.script("get_live_streams", {jsonResponse(R"([
        {"name":"Guided","stream_id":1,"epg_channel_id":"g.tv"},
        {"name":"Bare","stream_id":2,"epg_channel_id":""},
        {"name":"NullGuide","stream_id":3,"epg_channel_id":null,"container_extension":"m3u8"},
        {"name":"NoId"},
        {"name":"","stream_id":5}])")});
    auto client = makeClient();
    loadChannels(client);

    ASSERT_EQ(favourites->calls.size(), 1u);
    EXPECT_EQ(favourites->onMain, (std::vector<bool>{true}));
    // Maps old id to new id. The URL is the same on both sides of a pair and only the guide id
    // changes, from none to the stream id. NullGuide uses "m3u8" because its own container says
    // so.
    std::map<foundation::UUID, foundation::UUID> expected{
        {identityOf("Bare", live(2, "ts"), std::nullopt), identityOf("Bare", live(2, "ts"), "2")},
        {identityOf("NullGuide", live(3, "m3u8"), std::nullopt), identityOf("NullGuide", live(3, "m3u8"), "3")},
    };
    EXPECT_EQ(favourites->calls[0], expected);
    EXPECT_TRUE(
        capture.contains("XtreamCodesClient: Migrating 2 favourite channel UUID(s) due to epgId fallback change"));
    // The client wrote to the standard store, the one the fixture resets.
    EXPECT_TRUE(foundation::UserDefaults::standard().boolValue(kFlag));

    // Once done, never again.
    loadChannels(client);
    EXPECT_EQ(favourites->calls.size(), 1u);
}

TEST_F(XtreamCatalogueTest, MigrationUsesThePreferredFormatsExtension) {
    portal.script("get_live_streams", {jsonResponse(R"([{"name":"Bare","stream_id":2,"container_extension":"ts"}])")});
    loadChannels(makeClient(), {}, XtreamOutputFormat::m3u8);
    ASSERT_EQ(favourites->calls.size(), 1u);
    // Reading the first entry is fine here because the client makes no favourites call with an
    // empty map.
    EXPECT_EQ(favourites->calls[0].begin()->first, identityOf("Bare", live(2, "m3u8"), std::nullopt));
    EXPECT_TRUE(capture.contains("Loading channels from Xtream Codes (preferredFormat: m3u8)"));
}

// The only item has a guide id, so the map stays empty and the flag is set without a call to the
// favourites.
TEST_F(XtreamCatalogueTest, NoSelectedItemSetsTheFlagWithoutTouchingFavourites) {
    portal.script("get_live_streams", {jsonResponse(R"([{"name":"Guided","stream_id":1,"epg_channel_id":"g.tv"}])")});
    loadChannels(makeClient());
    EXPECT_TRUE(favourites->calls.empty());
    EXPECT_TRUE(foundation::UserDefaults::standard().boolValue(kFlag));
}

// The request throws before the migration is reached, so the flag stays unset and a later
// successful load can still migrate.
TEST_F(XtreamCatalogueTest, FailedLiveLoadRunsNoMigrationAndEndsItsJob) {
    portal.script("get_live_streams", {statusResponse(404)});
    auto client = makeClient();
    EXPECT_THROW(loadChannels(client), IPTVError);
    EXPECT_TRUE(favourites->calls.empty());
    // Asks for the stored object rather than its boolean value, so a stored false would fail the
    // check too.
    EXPECT_FALSE(foundation::UserDefaults::standard().object(kFlag));
    auto jobs = fakes.jobs->jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_TRUE(jobs[0].ended);
}

TEST_F(XtreamCatalogueTest, ListQueriesAndJobMetadata) {
    portal.script("get_vod_streams", {jsonResponse(R"([{"name":"Film","stream_id":"9"}])")});
    portal.script("get_series", {jsonResponse(R"([{"name":"Show","series_id":"4"}])")});
    auto client = makeClient();
    using Items = std::vector<foundation::URLQueryItem>;
    // The extra items are the query parameters expected after the login and the action; metadata
    // is the category expected in the job record.
    struct Case {
        std::optional<std::string> category;
        std::optional<std::int64_t> limit;
        std::optional<std::int64_t> offset;
        Items extra;
        std::string metadata;
    };
    // The first row shows that a category drops limit and offset, the second that an empty
    // category is still sent and recorded as empty. The others cover paging with both values, with
    // an offset alone and with neither.
    const std::vector<Case> cases = {
        {"5", 10, 20, {{"category_id", "5"}}, "5"},
        {"", std::nullopt, std::nullopt, {{"category_id", ""}}, ""},
        {std::nullopt, 50, 100, {{"limit", "50"}, {"offset", "100"}}, "all"},
        {std::nullopt, std::nullopt, 100, {{"offset", "100"}}, "all"},
        {std::nullopt, std::nullopt, std::nullopt, {}, "all"},
    };
    for (const auto& c : cases) {
        // Leaves only this round's two requests in the portal's record, the movie list first and
        // the series list second.
        portal.clearRequests();
        auto movies = run([client, c]() { return client->loadVOD(c.category, c.limit, c.offset); });
        ASSERT_EQ(movies.size(), 1u);
        EXPECT_EQ(movies[0].stream_id, 9);
        auto series = run([client, c]() { return client->loadSeries(c.category, c.limit, c.offset); });
        ASSERT_EQ(series.size(), 1u);
        auto queries = portal.queries();
        ASSERT_EQ(queries.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            // The vectors are compared in order, so this also fixes the sequence: login, action,
            // then the optional parameters.
            Items expected{{"username", "u"}, {"password", "p"}, {"action", i == 0 ? "get_vod_streams" : "get_series"}};
            expected.insert(expected.end(), c.extra.begin(), c.extra.end());
            EXPECT_EQ(queries[i], expected);
        }
        auto jobs = fakes.jobs->jobs();
        ASSERT_GE(jobs.size(), 2u);
        // The portal's record is cleared each round but the jobs pile up, two per round, so the
        // checks look at the last two instead of the total.
        EXPECT_EQ(jobs[jobs.size() - 2].name, "Xtream Load VOD");
        EXPECT_EQ(jobs.back().name, "Xtream Load Series");
        EXPECT_EQ(jobs.back().metadata, (std::map<std::string, std::string>{{"category", c.metadata}}));
        EXPECT_TRUE(jobs.back().ended);
    }
    EXPECT_TRUE(capture.contains("Loading VOD for category: "));
    EXPECT_TRUE(capture.contains("Loading series for category: 5"));
    EXPECT_TRUE(capture.contains("Loaded 1 VOD items from Xtream server"));
    EXPECT_TRUE(capture.contains("Loaded 1 series items from Xtream server"));
}

// The request throws, and loadTrackedList must close the job before passing the exception on.
TEST_F(XtreamCatalogueTest, AFailingMovieListStillEndsItsJob) {
    portal.script("get_vod_streams", {statusResponse(451)});
    auto client = makeClient();
    EXPECT_THROW(run([client]() { return client->loadVOD(); }), IPTVError);
    auto jobs = fakes.jobs->jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].name, "Xtream Load VOD");
    EXPECT_TRUE(jobs[0].ended);
}

// The two movie replies are used in turn, one with details and one without, to reach both log
// texts. The series reply has an empty array where the details belong, which must count as no
// details, and one category id is a number that must arrive as "2".
TEST_F(XtreamCatalogueTest, DetailsAndCategoryLists) {
    portal.script("get_vod_info", {jsonResponse(R"({"info":{"name":"Film"},"movie_data":{"stream_id":42}})"),
                                   jsonResponse(R"({"movie_data":{"stream_id":42}})")});
    portal.script("get_series_info", {jsonResponse(R"({"info":[],"episodes":{"1":[{"id":"7"}]}})")});
    portal.script("get_vod_categories", {jsonResponse(R"([{"category_id":"1","category_name":"Films"}])")});
    portal.script("get_series_categories", {jsonResponse(R"([{"category_id":2,"category_name":"Shows"}])")});
    auto client = makeClient();

    auto movie = run([client]() { return client->loadVODInfo(42); });
    EXPECT_EQ(movie.movie_data->stream_id, 42);
    // Takes the second reply; its result is dropped because only the "Unknown" log line is of
    // interest.
    run([client]() { return client->loadVODInfo(42); });
    auto show = run([client]() { return client->loadSeriesInfo(8); });
    EXPECT_EQ(show.episodes->at("1")[0].id, "7");
    EXPECT_EQ(run([client]() { return client->loadVODCategories(); })[0].category_name, "Films");
    EXPECT_EQ(run([client]() { return client->loadSeriesCategories(); })[0].category_id, "2");

    for (const char* line :
         {"Loading VOD info for ID: 42", "Loaded VOD info for: Film", "Loaded VOD info for: Unknown",
          "Loading series info for ID: 8", "Loaded series info for: Unknown",
          "Loading VOD categories from Xtream Codes", "Loaded 1 VOD categories from Xtream server",
          "Loading series categories from Xtream Codes", "Loaded 1 series categories from Xtream server"})
        EXPECT_TRUE(capture.contains(line)) << line;
    auto queries = portal.queries();
    // The id parameter comes last in the query, after the action. Index 1 is the repeated movie
    // request, so the series request is at index 2.
    EXPECT_EQ(queries[0].back(), (foundation::URLQueryItem{"vod_id", "42"}));
    EXPECT_EQ(queries[2].back(), (foundation::URLQueryItem{"series_id", "8"}));
    // Details and category lists are loaded without a tracked job.
    EXPECT_TRUE(fakes.jobs->jobs().empty());
}

}  // namespace
}  // namespace orvane
