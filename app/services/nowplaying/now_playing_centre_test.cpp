/*
 * Checks the session rules of the centre by recording what reaches its publishers. The fixture's
 * factory makes numbered fake publishers that write to one shared journal, so the order of calls
 * across two sessions can be read from a single list. Time comes from two sources: timestamps
 * inside the playback values drive the thinning, and the test clock drives the measured step
 * durations. Most tests publish, clear the journal and publish again, so that only the later calls
 * are compared.
 */
#include "app/services/nowplaying/now_playing_centre.h"

#include <gtest/gtest.h>

#include "app/services/nowplaying/now_playing_artwork_cache.h"
#include "platform/dispatch/test_clock.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using State = NowPlayingPlayback::State;

struct Journal {
    std::vector<std::string> calls;
};

// Writes each call as "number:call", for example "1:begin Film". The number tells which session a
// call went to, and so whether a session was updated or replaced. It holds the journal by
// reference, so the journal must outlive it.
class FakePublisher final : public NowPlayingPublishing {
public:
    FakePublisher(Journal& journal, int number, std::function<void()> onBegin)
        : journal_(journal), number_(number), onBegin_(std::move(onBegin)) {}
    void begin(const NowPlayingItem& item, const NowPlayingPlayback&, const NowPlayingCommands&) override {
        // Runs inside begin(), so any time the hook lets pass is counted in the centre's "begin"
        // step.
        if (onBegin_) onBegin_();
        log("begin " + item.title);
    }
    void update(const NowPlayingItem&) override { log("item"); }
    void update(const NowPlayingPlayback& p) override { log("playback " + p.state.description()); }
    void update(const NowPlayingCommands&) override { log("commands"); }
    void end() override { log("end"); }
    std::string_view typeName() const override { return "FakePublisher"; }

private:
    void log(const std::string& what) { journal_.calls.push_back(std::to_string(number_) + ":" + what); }
    Journal& journal_;
    int number_;
    std::function<void()> onBegin_;
};

// The order of the members matters: the centre's initializer copies cache, so cache has to be
// declared before it. The journal also comes first, because the publisher held by the centre
// refers to it.
struct CentreFixture : ::testing::Test {
    dispatch::TestClock clock;
    Journal journal;
    int made = 0;
    std::function<void()> slowBegin;
    std::shared_ptr<NowPlayingArtworkCache> cache = NowPlayingArtworkCache::make(
        [](foundation::URL) -> dispatch::Task<std::optional<foundation::Data>> { co_return foundation::Data("x"); });
    // The factory reads slowBegin and raises made each time a session opens, so a test can set the
    // hook after construction, and made equals the number of sessions so far.
    NowPlayingCentre centre{[this] { return std::make_shared<FakePublisher>(journal, ++made, slowBegin); }, cache};
    std::vector<std::string> diagnostics;
    std::shared_ptr<int> owner = std::make_shared<int>(1);
    std::shared_ptr<int> other = std::make_shared<int>(2);

    NowPlayingItem item(std::string title = "Film") {
        NowPlayingItem i;
        i.id = "vod";
        i.kind = NowPlayingItem::Kind::movie();
        i.title = std::move(title);
        return i;
    }
    // The timestamp is a fixed base of 1000 plus the given seconds, so only differences matter and
    // a test needs no real waiting.
    NowPlayingPlayback at(double secondsFromStart, std::optional<double> elapsed, State state = State::playing()) {
        return NowPlayingPlayback{state, elapsed,
                                  foundation::Date::fromTimeIntervalSinceReferenceDate(1000 + secondsFromStart),
                                  std::nullopt};
    }
    // Two calls with the same argument give different closures but the same shape; changing seek
    // changes the shape.
    NowPlayingCommands withSeek(bool seek) {
        NowPlayingCommands c;
        c.play = [] {};
        if (seek) c.seek = [](double) {};
        return c;
    }
    template <class T>
    T run(dispatch::Task<T> task) {
        return dispatch::spawn(dispatch::mainExecutor(), std::move(task)).wait();
    }
    void SetUp() override {
        centre.diagnostic = [this](const std::string& line) { diagnostics.push_back(line); };
    }
};

TEST_F(CentreFixture, BufferingOpensNothingOtherStatesOpenWithBeginAlone) {
    // Not even the diagnostic line appears, since buffering returns before the centre announces
    // that it is opening.
    centre.publish(item(), at(0, 0, State::buffering()), NowPlayingCommands(), owner);
    EXPECT_FALSE(centre.isOpen());
    EXPECT_TRUE(journal.calls.empty());
    EXPECT_TRUE(diagnostics.empty());

    oslog::CaptureScope capture;
    centre.publish(item(), at(0, 0, State::paused()), NowPlayingCommands(), owner);
    // begin() carries the item, playback and commands together, so no separate updates may follow
    // it in the journal.
    EXPECT_EQ(journal.calls, std::vector<std::string>{"1:begin Film"});
    EXPECT_EQ(diagnostics, (std::vector<std::string>{"now playing: opening for Film · audio session inactive",
                                                     "now playing: published by FakePublisher"}));
    EXPECT_TRUE(capture.contains("publishing Film"));
    EXPECT_TRUE(centre.isOwnedBy(owner.get()));
}

// Each case opens a session with first, publishes the later values in turn and compares which of
// them reached the publisher as playback.
TEST_F(CentreFixture, PlaybackUpdatesAreThinned) {
    struct Case {
        const char* name;
        NowPlayingPlayback first;
        std::vector<NowPlayingPlayback> later;
        std::vector<bool> sent;
    };
    // Live-style playback with no elapsed position, only a date that moves by whole hours.
    auto dated = [this](double t, double hours) {
        auto p = at(t, std::nullopt);
        p.currentDate = foundation::Date::fromTimeIntervalSinceReferenceDate(5000 + hours * 3600);
        return p;
    };
    // Each value is compared with the last one sent, not the last one published. In the first case
    // the update at 15 s goes out and becomes the new base, so 16 s is only 1 s later and is held
    // back. When paused, the unchanged position matches the prediction and only the 15 s interval
    // sends it. Dates an hour apart are ignored as long as both are present.
    const std::vector<Case> cases = {
        {"steady progress: only the 15 s heartbeat",
         at(0, 0),
         {at(1, 1), at(2, 2), at(14, 14), at(15, 15), at(16, 16)},
         {false, false, false, true, false}},
        {"a jump of 3 s goes at once, exactly 2 s does not", at(0, 10), {at(1, 13), at(2, 16)}, {false, true}},
        {"jump measured against the last sent", at(0, 10), {at(1, 14)}, {true}},
        {"paused predicts no movement",
         at(0, 10, State::paused()),
         {at(5, 10, State::paused()), at(15, 10, State::paused())},
         {false, true}},
        {"state change", at(0, 10), {at(1, 11, State::paused()), at(2, 11, State::playing(2.0))}, {true, true}},
        {"elapsed presence", at(0, 10), {at(1, std::nullopt)}, {true}},
        {"current date moves but only presence counts", dated(0, 0), {dated(1, 1), dated(15, 2)}, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh centre for each case, so the playback sent in one case cannot influence the
        // next.
        NowPlayingCentre local([this] { return std::make_shared<FakePublisher>(journal, 1, nullptr); }, cache);
        local.publish(item(), c.first, NowPlayingCommands(), owner);
        for (std::size_t i = 0; i < c.later.size(); ++i) {
            journal.calls.clear();
            local.publish(item(), c.later[i], NowPlayingCommands(), owner);
            ASSERT_FALSE(journal.calls.empty());
            EXPECT_EQ(journal.calls.front(), "1:item");  // every publication updates the item
            // Playback is the last thing publish() sends, so the final journal entry tells whether
            // it went out. The commands stay empty throughout and add no entries.
            bool sent = journal.calls.back().rfind("1:playback", 0) == 0;
            EXPECT_EQ(sent, c.sent[i]) << "publication " << i;
        }
    }
}

TEST_F(CentreFixture, CommandsAreSentWhenTheirShapeChanges) {
    centre.publish(item(), at(0, 0), withSeek(true), owner);
    journal.calls.clear();
    // The position moves on in step with the timestamps here, so no playback entry mixes with the
    // commands being tested.
    centre.publish(item(), at(1, 1), withSeek(true), owner);  // new closures, same shape
    EXPECT_EQ(journal.calls, std::vector<std::string>{"1:item"});
    journal.calls.clear();
    centre.publish(item(), at(2, 2), withSeek(false), owner);
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"1:item", "1:commands"}));
    journal.calls.clear();
    centre.publish(item(), at(3, 3), withSeek(false), owner);
    EXPECT_EQ(journal.calls, std::vector<std::string>{"1:item"});
}

TEST_F(CentreFixture, AnotherOwnerReplacesTheSessionAndOnlyTheOwnerEndsIt) {
    centre.publish(item("A"), at(0, 0), NowPlayingCommands(), owner);
    centre.publish(item("B"), at(0, 0), NowPlayingCommands(), other);
    // The end of session 1 stands before the beginning of session 2: the old entry is withdrawn
    // first.
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"1:begin A", "1:end", "2:begin B"}));
    centre.end(owner);  // not the owner any more
    EXPECT_TRUE(centre.isOpen());
    // The first player lost the session to the other one. Its buffering report does not win it
    // back, but its next playing report does, as session 3.
    centre.publish(item("A"), at(1, 1, State::buffering()), NowPlayingCommands(), owner);
    EXPECT_EQ(made, 2);  // buffering never takes a session over
    centre.publish(item("A"), at(2, 2), NowPlayingCommands(), owner);
    EXPECT_EQ(made, 3);
    EXPECT_TRUE(centre.isOwnedBy(owner.get()));

    // Puts a picture into the cache first, so that finding it empty after the close means
    // something.
    run(cache->data(NowPlayingArtwork{"kept", *foundation::URL::fromString("https://img.test/a")}));
    ASSERT_EQ(run(cache->keys()).size(), 1u);
    oslog::CaptureScope capture;
    diagnostics.clear();
    centre.end(other);
    EXPECT_TRUE(centre.isOpen());
    centre.end(owner);
    EXPECT_FALSE(centre.isOpen());
    EXPECT_EQ(journal.calls.back(), "3:end");
    EXPECT_TRUE(capture.contains("stopped publishing"));
    EXPECT_EQ(diagnostics, std::vector<std::string>{"now playing: session closed"});
    // Closing only spawns the emptying task, so the executor has to run before the keys are
    // checked.
    clock.runUntilIdle();
    EXPECT_TRUE(run(cache->keys()).empty());  // the artwork cache is emptied on close
    centre.end(owner);                        // nothing open: nothing happens
}

TEST_F(CentreFixture, SlowStepsAreReportedToTheDiagnosticLine) {
    // The hook advances the test clock by 140 ms within begin(), above the 100 ms from which a
    // step is named. The other steps take no test time and stay out of the line.
    slowBegin = [this] { clock.advance(std::chrono::milliseconds(140)); };
    centre.publish(item(), at(0, 0), NowPlayingCommands(), owner);
    EXPECT_EQ(diagnostics.back(), "now playing: published by FakePublisher — blocked the main thread in begin 140ms");

    // Without a diagnostic handler nothing is formatted, and the log lines still come.
    centre.diagnostic = nullptr;
    oslog::CaptureScope capture;
    centre.publish(item("Next"), at(0, 0), NowPlayingCommands(), other);
    EXPECT_TRUE(capture.contains("publishing Next"));
}

TEST_F(CentreFixture, AnOwnerThatIsGoneCanNoLongerEndItsSession) {
    centre.publish(item(), at(0, 0), NowPlayingCommands(), owner);
    // This was the only strong reference, and the centre holds just a weak one. The session stays
    // open because losing the owner triggers nothing by itself.
    owner.reset();
    EXPECT_TRUE(centre.isOpen());
    centre.publish(item("B"), at(0, 0), NowPlayingCommands(), other);
    // Another player can still replace the orphaned session, which is how it gets ended.
    EXPECT_EQ(made, 2);
}

TEST(NowPlayingCentreChoiceTest, EverySessionUsesTheInfoCentrePublisher) {
    EXPECT_EQ(NowPlayingCentre::makePublisher()->typeName(), "MediaPlayerNowPlayingPublisher");
}

}  // namespace
}  // namespace orvane
