/*
 * Runs the guide service against a real database file in a temporary directory, with a virtual
 * clock in place of waiting. The fixture's store() fills the database, then syncWait() drives the
 * service's coroutines to their end. The tests cover opening and its announcement, current and
 * next programmes, fallback from quality suffixes, ids outside ASCII and a store that cannot be
 * opened; the first one checks the derived ids alone.
 */
#include "app/services/guide/fast_epg_service.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/services/guide/channel_id_fallback.h"
#include "app/services/guide/guide_test_support.h"
#include "platform/foundation/notification_center.h"

namespace orvane {
namespace {

using namespace orvane::testing;
using dispatch::syncWait;

// The id itself comes first, followed by the stripped form if there is one. Several marks go at
// once, as in "Sport UHD 5.1", and an ending such as ".uk" survives. "HD" alone and "HD News" stay
// whole, and an empty id has no candidates.
TEST(ChannelIdFallback, Candidates) {
    struct Case {
        const char* id;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"News 24 HD", {"News 24 HD", "News 24"}},
        {"news24-fhd", {"news24-fhd", "news24"}},
        {"Sport UHD 5.1", {"Sport UHD 5.1", "Sport"}},
        {"Cinema HD.uk", {"Cinema HD.uk", "Cinema.uk"}},
        {"Cinema.HD", {"Cinema.HD"}},
        {"Cinema.4k", {"Cinema.4k", "Cinema"}},
        {"HD", {"HD"}},
        {"4K", {"4K"}},
        {"HD News", {"HD News"}},
        {"PlanetSD", {"PlanetSD", "Planet"}},
        {"Télé HD.fr", {"Télé HD.fr", "Télé.fr"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(fallbackChannelIds(c.id), c.expected) << c.id;
}

class FastEPGServiceTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the database needs the directory
    // and the service needs the database.
    dispatch::ScopedVirtualClock clock;
    TempDir dir;
    std::shared_ptr<EPGDatabase> db = std::make_shared<EPGDatabase>(dir / "epg.sqlite");
    FastEPGService service{db};

    // Opens the database directly, so a service used afterwards finds it open and takes the path
    // without an announcement.
    void store(std::vector<XMLTVChannel> channels, std::vector<XMLTVProgram> programs) {
        syncWait(db->openDatabase());
        syncWait(db->insertChannels(std::move(channels)));
        syncWait(db->insertPrograms(std::move(programs), std::nullopt));
    }
};

TEST_F(FastEPGServiceTest, OpensOnFirstUseAndAnnouncesReadinessOnce) {
    int posted = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(epgServiceReadyNotification), [&](const foundation::Notification&) { ++posted; });
    syncWait(service.initialize(*foundation::URL::fromString("http://guide.example/a.xml")));
    EXPECT_TRUE(syncWait(service.isInitialized()));
    // The announcement is queued on the main executor, so the count is read only after draining
    // it.
    dispatch::mainExecutor().drain();
    EXPECT_EQ(posted, 1);
    FastEPGService second{db};  // the store is open already: no second announcement
    syncWait(second.ensureInitialized());
    dispatch::mainExecutor().drain();
    EXPECT_EQ(posted, 1);
}

TEST_F(FastEPGServiceTest, CurrentAndNextAndStableIdentity) {
    auto withRating = program("c1", t0 - 600, t0 + 600, "on air");
    withRating.rating = "PG";
    store({channel("c1")},
          {withRating, program("c1", t0 + 600, t0 + 1200, "after"), program("c1", t0 + 1200, t0 + 1800, "later")});
    // Asked as "C1" but stored as "c1": the lookup ignores ASCII case.
    auto a = syncWait(service.currentAndNext("C1"));
    ASSERT_TRUE(a.current && a.next);
    EXPECT_EQ(a.current->title, "on air");
    EXPECT_EQ(a.current->description, "");
    EXPECT_EQ(a.current->rating->system, ContentRating::RatingSystem::tvRating);
    EXPECT_EQ(a.next->title, "after");
    // The same programme read twice has the same id, so a reminder finds it again.
    auto b = syncWait(service.currentAndNext("c1"));
    EXPECT_EQ(a.current->id, b.current->id);
    auto batch = syncWait(service.batchCurrentAndNext({"c1"}));
    EXPECT_EQ(batch["c1"].current->id, a.current->id);
    // Moves the clock exactly onto the boundary at t0 + 600, where "on air" has ended and "after"
    // counts as current.
    clock.advance(std::chrono::seconds(600));
    auto c = syncWait(service.currentAndNext("c1"));
    EXPECT_EQ(c.current->title, "after");
    EXPECT_EQ(c.next->title, "later");
}

TEST_F(FastEPGServiceTest, QualitySuffixFallbackServesEveryRequestingChannel) {
    store({channel("News"), channel("Sport")},
          {program("News", t0 - 60, t0 + 60, "news"), program("Sport", t0 - 60, t0 + 60, "sport")});
    // "News HD" and "News FHD" both lead to "News", "Sport" matches directly, and "Other HD" leads
    // to an id that is not stored.
    auto r = syncWait(service.batchCurrentAndNext({"News HD", "News FHD", "Sport", "Other HD"}));
    EXPECT_EQ(r["News HD"].current->title, "news");
    EXPECT_EQ(r["News FHD"].current->title, "news");
    EXPECT_EQ(r["Sport"].current->title, "sport");
    EXPECT_FALSE(r["Other HD"].current);
    auto range = syncWait(service.rangePrograms({"News HD", "news fhd"}, at(t0 - 3600), at(t0 + 3600)));
    EXPECT_EQ(range["News HD"].size(), 1u);
    EXPECT_EQ(range["news fhd"].size(), 1u);
}

TEST_F(FastEPGServiceTest, NonASCIIChannelIdsAreNotLostBetweenQueryAndGrouping) {
    store({channel("ÉCOLE TV"), channel("Ünï")},
          {program("ÉCOLE TV", t0 - 60, t0 + 60, "école"), program("Ünï", t0, t0 + 60, "u")});
    // ASCII folding turns "ÉCOLE TV" into "École tv", keeping the capital É, so it cannot equal
    // "école tv".
    auto range = syncWait(service.rangePrograms({"ÉCOLE TV", "école tv"}, at(t0 - 3600), at(t0 + 3600)));
    ASSERT_EQ(range["ÉCOLE TV"].size(), 1u);
    EXPECT_EQ(range["ÉCOLE TV"][0].title, "école");
    // A fold that SQLite does not apply cannot match either (é vs É): no programmes, nothing lost.
    EXPECT_EQ(range.count("école tv"), 0u);
    // batchPrograms() keeps an entry for the id without a match, so the list is empty and not
    // absent.
    auto batch = syncWait(service.batchPrograms({"ünï", "Ünï"}, at(t0 - 3600), at(t0 + 3600)));
    EXPECT_TRUE(batch["ünï"].empty());
    EXPECT_EQ(batch["Ünï"].size(), 1u);
}

TEST_F(FastEPGServiceTest, AnUnopenableStoreGivesEmptyResults) {
    TempDir other;
    // A regular file stands where the database's directory should be, so opening fails on any
    // machine.
    auto blocked = other / "file";
    std::ofstream(blocked) << "x";
    FastEPGService broken{std::make_shared<EPGDatabase>(blocked / "epg.sqlite")};
    EXPECT_TRUE(syncWait(broken.batchCurrentAndNext({"a"})).empty());
    EXPECT_FALSE(syncWait(broken.currentAndNext("a")).current);
    EXPECT_FALSE(syncWait(broken.isInitialized()));
}

}  // namespace
}  // namespace orvane
