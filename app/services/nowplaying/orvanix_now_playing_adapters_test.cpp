/*
 * Drives the live and VOD adapters through a NowPlayingCentre and checks what arrives at the far
 * end. The centre's factory builds capturing publishers that share one record owned by the
 * fixture, so a test can read the last item, playback and commands after an update and see them
 * vanish after an end. Time comes from a test clock and guide answers from an in-memory table, so
 * the tests neither wait nor reach the network. An adapter gets begin before update, and where a
 * guide answer is expected the clock has to run before the result is checked.
 */
#include "app/services/nowplaying/orvanix_now_playing_adapters.h"

#include <gtest/gtest.h>

#include "app/services/nowplaying/now_playing_artwork_cache.h"
#include "app/services/nowplaying/now_playing_centre.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/notification_center.h"

namespace orvane {
namespace {

using State = NowPlayingPlayback::State;

// Keeps what reached the publisher last.
class CapturingPublisher final : public NowPlayingPublishing {
public:
    // Kept apart from the publisher because the centre creates publishers through its factory; the
    // fixture owns this record and reads it without holding a publisher.
    struct Seen {
        std::optional<NowPlayingItem> item;
        std::optional<NowPlayingPlayback> playback;
        std::optional<NowPlayingCommands> commands;
        // Counts begin calls and item updates. Playback and command updates leave it alone, so one
        // full refresh of an open session adds exactly 1.
        int publications = 0;
    };
    explicit CapturingPublisher(Seen& seen) : seen_(seen) {}
    void begin(const NowPlayingItem& i, const NowPlayingPlayback& p, const NowPlayingCommands& c) override {
        seen_.item = i, seen_.playback = p, seen_.commands = c, ++seen_.publications;
    }
    void update(const NowPlayingItem& i) override { seen_.item = i, ++seen_.publications; }
    void update(const NowPlayingPlayback& p) override { seen_.playback = p; }
    void update(const NowPlayingCommands& c) override { seen_.commands = c; }
    // Wipes the whole record, the count included, so a filled item after an end proves that a
    // later publication took place.
    void end() override { seen_ = Seen(); }
    std::string_view typeName() const override { return "CapturingPublisher"; }

private:
    Seen& seen_;
};

// Dereferences the parse result unchecked, so pass it well-formed addresses.
foundation::URL url(const std::string& s) { return *foundation::URL::fromString(s); }

// Builds a programme of exactly one hour that ends at `end`: with an end 600 s from now it began
// 3000 s ago and is airing. An end more than an hour ahead gives one that has not started yet.
EPGProgram programme(std::string title, foundation::Date end, std::vector<ProgramImage> images = {}) {
    EPGProgram p;
    p.title = std::move(title);
    p.category = "News";
    p.startTime = end - 3600;
    p.endTime = end;
    p.images = std::move(images);
    return p;
}

ProgramImage image(ProgramImage::ImageType type, const std::string& address) {
    ProgramImage i;
    i.type = type;
    i.url = url(address);
    return i;
}

struct AdapterFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the clock, the record and the guide table outlive
    // the centre and the adapter whose callbacks refer to them.
    dispatch::TestClock clock;
    CapturingPublisher::Seen seen;
    // Finds no picture for any address, so artwork is compared by its id and URL and no image data
    // is needed.
    std::shared_ptr<NowPlayingArtworkCache> cache = NowPlayingArtworkCache::make(
        [](foundation::URL) -> dispatch::Task<std::optional<foundation::Data>> { co_return std::nullopt; });
    NowPlayingCentre centre{[this] { return std::make_shared<CapturingPublisher>(seen); }, cache};

    // The guide answers from this table, by guide id; lookups are counted.
    std::map<std::string, std::optional<EPGProgram>> guide;
    int lookups = 0;
    // Looks up by guide id alone and ignores the name, category and alternate ids. An id missing
    // from the table is inserted as an empty entry and answers "no programme"; the second half of
    // the pair, the programme after, is left empty throughout.
    NowAndNextLookup lookup = [this](std::string epgId, std::string, std::string, std::vector<std::string>)
        -> dispatch::Task<std::pair<std::optional<EPGProgram>, std::optional<EPGProgram>>> {
        ++lookups;
        co_return std::pair{guide[epgId], std::optional<EPGProgram>()};
    };
    std::shared_ptr<OrvanixLiveNowPlaying> live = std::make_shared<OrvanixLiveNowPlaying>(lookup, &centre);

    // The id is random, so two calls give two different channels even under the same name. To tune
    // to the same channel again, copy an existing one.
    Channel channel(std::string name, std::optional<std::string> epgId = std::nullopt, std::string category = "UK") {
        Channel c;
        c.id = foundation::UUID::random();
        c.name = std::move(name);
        c.category = std::move(category);
        c.epgId = std::move(epgId);
        return c;
    }
    foundation::Date now() const { return clock.wallNow(); }
};

// Checks how the recording flag, window and delay turn into a duration, a position and commands. A
// 47 s window is published as 45 s, and 12 s behind live gives 45 - 12 = 33 s elapsed. At 60 s
// behind a 45 s window the position stops at 0, while the date still goes back the full 60 s. A 29
// s window gives no duration, position or date, and its shape differs from the 47 s row in the
// seventh flag alone.
TEST_F(AdapterFixture, LiveTimeshiftWindowTable) {
    struct Case {
        const char* name;
        bool recording;
        bool acceptsTransport;
        double window, behind;
        std::optional<double> duration, elapsed;
        std::optional<double> behindDate;
        NowPlayingCommands::Shape shape;
    };
    const std::vector<Case> cases = {
        {"no timeshift",
         false,
         false,
         0,
         0,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {false, false, false, false, true, true, false, false, {10}, {30}}},
        {"no timeshift, toggle accepted",
         false,
         true,
         0,
         0,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {false, false, true, false, true, true, false, false, {10}, {30}}},
        {"47 s window, 12 s behind",
         true,
         false,
         47,
         12,
         45,
         33,
         12,
         {true, true, true, false, true, true, true, true, {30}, {30}}},
        {"29 s window",
         true,
         false,
         29,
         5,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {true, true, true, false, true, true, false, true, {30}, {30}}},
        {"60 s behind a 45 s window",
         true,
         false,
         45,
         60,
         45,
         0,
         60,
         {true, true, true, false, true, true, true, true, {30}, {30}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new adapter per row keeps the window and on-screen state of one case out of the next.
        auto adapter = std::make_shared<OrvanixLiveNowPlaying>(lookup, &centre);
        adapter->acceptsTransportWithoutRecording = c.acceptsTransport;
        adapter->begin(channel("BBC One"));
        adapter->update(State::playing(), c.recording, c.window, c.behind);
        ASSERT_TRUE(seen.item);
        EXPECT_EQ(seen.item->duration, c.duration);
        EXPECT_EQ(seen.playback->elapsed, c.elapsed);
        if (c.behindDate) {
            // Exact equality works because the test clock stands still between the update and this
            // check.
            EXPECT_EQ(seen.playback->currentDate, now() - *c.behindDate);
        } else {
            EXPECT_EQ(seen.playback->currentDate, std::nullopt);
        }
        EXPECT_EQ(seen.commands->shape(), c.shape);
        EXPECT_EQ(seen.commands->scanInterval, 15);
        // Clears the record, so the next row's check for an item cannot pass on this row's
        // leftovers.
        adapter->end();
    }
}

TEST_F(AdapterFixture, LiveItemFields) {
    auto ch = channel("BBC One", "bbc1.uk", "  UK News ");
    ch.logo.remoteURL = url("https://logos.test/bbc1.png");
    live->begin(ch);
    auto item = live->item();
    EXPECT_EQ(item.id, "orvanix.channel." + ch.id.uuidString());
    EXPECT_EQ(item.kind, NowPlayingItem::Kind::channel("BBC One"));
    EXPECT_EQ(item.title, "BBC One");
    EXPECT_EQ(item.subtitle, "  UK News ");  // stored untrimmed once the trimmed test passes
    EXPECT_EQ(item.genre, "  UK News ");
    EXPECT_EQ(item.collectionID, "bbc1.uk");
    EXPECT_EQ(item.serviceName, "  UK News ");
    EXPECT_EQ(item.artwork, (NowPlayingArtwork{"https://logos.test/bbc1.png", url("https://logos.test/bbc1.png")}));
    EXPECT_TRUE(item.isLive);

    // With a programme: its title, the channel as subtitle, its category, its best picture.
    ch.currentProgram = programme("Evening News", now() + 600,
                                  {image(ProgramImage::ImageType::logo, "https://img.test/logo.png"),
                                   image(ProgramImage::ImageType::poster, "https://img.test/poster.png")});
    // The same channel begun again, now carrying a programme: the item must follow the new value
    // instead of keeping what the first begin stored.
    live->begin(ch);
    item = live->item();
    EXPECT_EQ(item.title, "Evening News");
    EXPECT_EQ(item.subtitle, "BBC One");
    EXPECT_EQ(item.genre, "News");
    // The logo comes first in the list, yet the poster wins: the choice goes by image type, not by
    // position.
    EXPECT_EQ(item.artwork->id, "https://img.test/poster.png");

    // A blank category counts as none.
    auto blank = channel("Local", std::nullopt, " \n");
    live->begin(blank);
    item = live->item();
    EXPECT_EQ(item.subtitle, std::nullopt);
    EXPECT_EQ(item.collectionID, std::nullopt);
    EXPECT_EQ(item.serviceName, std::nullopt);
    EXPECT_EQ(item.artwork, std::nullopt);

    // With no channel, item() still returns a value, with a fixed id and an empty title. The VOD
    // adapter returns nullopt in the same situation.
    live->end();
    EXPECT_EQ(live->item().id, "orvanix.live");
    EXPECT_EQ(live->item().title, "");
}

// Buffering before the first picture opens nothing; the first paused or playing state does. From
// then on buffering is published too, since the session is already open.
TEST_F(AdapterFixture, LivePublishesOnlyOnceOnScreen) {
    live->begin(channel("BBC One"));
    live->update(State::buffering(), false, 0, 0);
    EXPECT_FALSE(centre.isOpen());
    live->update(State::paused(), false, 0, 0);
    EXPECT_TRUE(centre.isOwnedBy(live.get()));
    int before = seen.publications;
    live->update(State::buffering(), false, 0, 0);
    // One more publication, not two: the refresh passes through a single counted call.
    EXPECT_EQ(seen.publications, before + 1);

    // The same channel again keeps the on-screen flag; another one starts over.
    auto same = *live->channel();
    // Changes the name but keeps the id, which shows that sameness is judged by the id.
    same.name = "BBC One HD";
    live->begin(same);
    EXPECT_TRUE(live->isOnScreen());
    live->begin(channel("ITV"));
    EXPECT_FALSE(live->isOnScreen());

    // end() from an adapter that does not own the session leaves it open.
    auto other = std::make_shared<OrvanixLiveNowPlaying>(lookup, &centre);
    // This adapter gets no update, so it never takes the session over, and its end() must leave
    // the one held by `live` alone.
    other->begin(channel("Sky"));
    other->end();
    EXPECT_TRUE(centre.isOpen());
    // `live` still owns the session although its new channel has not been on screen, so its end()
    // closes it.
    live->end();
    EXPECT_FALSE(centre.isOpen());
}

TEST_F(AdapterFixture, StepCommandsPostTheChannelOffset) {
    std::vector<int> offsets;
    // std::any_cast<int> throws unless the stored value is exactly an int, so posting the offset
    // as another number type would fail here.
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(kNowPlayingStepChannelNotification),
        [&](const foundation::Notification& n) { offsets.push_back(std::any_cast<int>(n.userInfo.at("offset"))); });
    live->begin(channel("BBC One"));
    // The commands can be built right after begin; no update or open session is needed.
    auto c = live->commands();
    c.next();
    c.previous();
    EXPECT_EQ(offsets, (std::vector<int>{1, -1}));

    // Transport handlers reach the adapter's current property, and nothing once it is gone.
    int toggles = 0;
    live->acceptsTransportWithoutRecording = true;
    // Taken before a handler is assigned. The call after the assignment must still reach it, so
    // the published closure has to read the property when it is called, not when it is built.
    c = live->commands();
    c.togglePlayPause();  // no handler yet: nothing
    live->onTogglePlayPause = [&] { ++toggles; };
    c.togglePlayPause();
    // Drops the last reference while `c` still holds the closures. They must not keep the adapter
    // alive, so the third call does nothing and the count stays at 1.
    live.reset();
    c.togglePlayPause();
    EXPECT_EQ(toggles, 1);
}

TEST_F(AdapterFixture, GuideRefreshKeepsTheProgrammeCurrent) {
    // The four cases in turn: no programme gives 300; 10 + 5 = 15 is raised to 30; 100 + 5 = 105
    // lies within the limits; 7200 + 5 = 7205 is cut to 3600.
    EXPECT_EQ(liveGuideRefreshDelay(std::nullopt, now()), 300);
    EXPECT_EQ(liveGuideRefreshDelay(programme("a", now() + 10), now()), 30);
    EXPECT_EQ(liveGuideRefreshDelay(programme("a", now() + 100), now()), 105);
    EXPECT_EQ(liveGuideRefreshDelay(programme("a", now() + 7200), now()), 3600);

    std::vector<std::string> changes;
    live->onProgrammeChanged = [&](const std::optional<EPGProgram>& p) { changes.push_back(p ? p->title : "-"); };
    guide["bbc1.uk"] = programme("News at Six", now() + 100);
    live->begin(channel("BBC One", "bbc1.uk"));
    clock.runUntilIdle();
    EXPECT_EQ(lookups, 1);
    EXPECT_EQ(live->programme()->title, "News at Six");
    live->update(State::playing(), false, 0, 0);
    EXPECT_EQ(seen.item->title, "News at Six");

    guide["bbc1.uk"] = programme("The One Show", now() + 3000);
    // Counting from begin, the second lookup is due at 105 s. Stopping at 104 s shows that it does
    // not come early.
    clock.advance(std::chrono::seconds(104));
    EXPECT_EQ(lookups, 1);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(lookups, 2);
    EXPECT_EQ(seen.item->title, "The One Show");  // published while on screen
    guide["bbc1.uk"] = std::nullopt;
    // The One Show ends 3000 s after begin, so the third lookup falls at 3005 s and finds nothing.
    // The clock then stands at 3110 s, and the 300 s retry is due at 3305 s, which the later
    // advance crosses for the fourth lookup.
    clock.advance(std::chrono::seconds(3005));
    EXPECT_EQ(live->programme(), std::nullopt);
    EXPECT_EQ(changes, (std::vector<std::string>{"News at Six", "The One Show", "-"}));
    clock.advance(std::chrono::seconds(300));
    EXPECT_EQ(lookups, 4);

    // An empty guide id: no lookup, and the carried programme stays.
    auto local = channel("Local", std::string());
    local.currentProgram = programme("Carried", now() + 50);
    live->begin(local);
    EXPECT_FALSE(live->hasGuideRefresh());
    // Passes both the carried programme's end and the moment the previous channel's next lookup
    // was due. The count staying at 4 shows that begin stopped the old refresh.
    clock.advance(std::chrono::seconds(600));
    EXPECT_EQ(lookups, 4);
    EXPECT_EQ(live->programme()->title, "Carried");
    // An empty guide id is passed on as an empty string, whereas a channel with no guide id has no
    // collection id at all.
    EXPECT_EQ(live->item().collectionID, "");
}

TEST_F(AdapterFixture, ALateLookupDoesNotTouchTheNextChannel) {
    // The first lookup waits on a continuation the test resumes after tuning away.
    std::optional<dispatch::Continuation<int>> pending;
    NowAndNextLookup slow = [&](std::string, std::string, std::string, std::vector<std::string>)
        -> dispatch::Task<std::pair<std::optional<EPGProgram>, std::optional<EPGProgram>>> {
        co_await dispatch::withCheckedContinuation<int>([&](dispatch::Continuation<int> c) { pending = c; });
        co_return std::pair{std::optional<EPGProgram>(programme("Stale", now() + 100)), std::optional<EPGProgram>()};
    };
    auto adapter = std::make_shared<OrvanixLiveNowPlaying>(slow, &centre);
    adapter->begin(channel("A", "a.id"));
    clock.runUntilIdle();
    // Makes sure the first lookup has started and is waiting; otherwise the rest would pass
    // without testing anything.
    ASSERT_TRUE(pending);
    auto second = channel("B");
    second.currentProgram = programme("Fresh", now() + 100);
    adapter->begin(second);
    pending->resume(0);
    // Lets the resumed lookup run to its end. Without this, "Fresh" would hold simply because the
    // stale answer had not arrived.
    clock.runUntilIdle();
    EXPECT_EQ(adapter->programme()->title, "Fresh");
}

// Has neither a duration nor a poster of its own, so tests can watch the duration being learned
// and the artwork fall back to the metadata poster.
VODNowPlayingContent movie() {
    VODNowPlayingContent c;
    c.id = foundation::UUID::random();
    c.title = "The Film";
    c.type = VODType::movie;
    c.category = "Films";
    c.metadata.year = 2019;
    c.metadata.certificationText = "PG-13";
    c.metadata.genre = {"Drama", "Crime"};
    c.metadata.imdbId = "tt0111161";
    c.metadata.tmdbId = "278";
    c.metadata.posterURL = url("https://img.test/meta-poster.jpg");
    return c;
}

TEST_F(AdapterFixture, VODItems) {
    auto adapter = std::make_shared<OrvanixVODNowPlaying>(&centre);
    auto film = movie();
    adapter->begin(film);
    auto item = *adapter->item();
    EXPECT_EQ(item.id, "orvanix.vod." + film.id.uuidString());
    EXPECT_EQ(item.kind, NowPlayingItem::Kind::movie());
    // Year, certification and the first genre are joined; the second genre, Crime, is left out.
    EXPECT_EQ(item.subtitle, "2019 · PG-13 · Drama");
    EXPECT_EQ(item.genre, "Drama");
    // The title carries two outside ids, and the IMDb one is used for both the content and the
    // collection.
    EXPECT_EQ(item.externalContentID, "tt0111161");
    EXPECT_EQ(item.collectionID, "tt0111161");
    EXPECT_EQ(item.serviceName, "Films");
    EXPECT_EQ(item.artwork->id, "https://img.test/meta-poster.jpg");
    EXPECT_EQ(item.duration, std::nullopt);
    EXPECT_FALSE(adapter->commands().seek);  // no duration: no seek

    // An episode without a series title: its category names the show; nothing for a subtitle.
    VODNowPlayingContent episode;
    episode.id = foundation::UUID::random();
    episode.type = VODType::episode;
    episode.title = "Pilot";
    episode.category = "Drama Series";
    episode.seasonNumber = 1;
    episode.episodeNumber = 2;
    episode.seriesId = foundation::UUID::random();
    episode.backdropURL = url("https://img.test/backdrop.jpg");
    episode.parentPosterURL = url("https://img.test/show.jpg");
    adapter->begin(episode);
    item = *adapter->item();
    EXPECT_EQ(item.kind, NowPlayingItem::Kind::episode("Drama Series"));
    EXPECT_EQ(item.subtitle, std::nullopt);
    // The episode's own backdrop is chosen ahead of the show's poster.
    EXPECT_EQ(item.artwork->id, "https://img.test/backdrop.jpg");
    EXPECT_EQ(item.collectionID, episode.seriesId->uuidString());
    EXPECT_EQ(item.seasonNumber, 1);
    EXPECT_EQ(item.episodeNumber, 2);
    episode.seriesTitle = "The Show";
    adapter->begin(episode);
    EXPECT_EQ(adapter->item()->subtitle, "The Show");
    EXPECT_EQ(adapter->item()->kind, NowPlayingItem::Kind::episode("The Show"));
}

TEST_F(AdapterFixture, VODPublishesWithDurationAndCommands) {
    auto adapter = std::make_shared<OrvanixVODNowPlaying>(&centre);
    adapter->begin(movie());
    adapter->update(State::buffering(), 0, 0);
    EXPECT_FALSE(centre.isOpen());
    adapter->update(State::playing(), 12, 0);  // zero durations never replace a known one
    ASSERT_TRUE(seen.item);
    EXPECT_EQ(seen.item->duration, std::nullopt);
    EXPECT_FALSE(seen.commands->seek);
    EXPECT_FALSE(seen.commands->next);
    EXPECT_EQ(seen.playback->elapsed, 12);

    // Assigned after the session opened, so the next command appears with the following update.
    adapter->onNextEpisode = [] {};
    adapter->update(State::playing(), 13, 5400);
    EXPECT_EQ(seen.item->duration, 5400);
    auto shape = seen.commands->shape();
    EXPECT_EQ(shape, (NowPlayingCommands::Shape{true, true, true, false, true, false, true, true, {10}, {30}}));
    // A player may report 0 again after the length is known; the 5400 s must survive that.
    adapter->update(State::paused(), 13, 0);
    EXPECT_EQ(adapter->duration(), 5400);

    adapter->end();
    EXPECT_FALSE(centre.isOpen());
    EXPECT_EQ(adapter->item(), std::nullopt);
}

}  // namespace
}  // namespace orvane
