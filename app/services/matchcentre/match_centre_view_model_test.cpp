/*
 * Checks when the match centre model asks for channels and how it publishes the result. The loader
 * is a hand-driven one that suspends until the test answers, so the state can be inspected while a
 * load is under way. Tests that reach the loader spawn loadChannels, run the clock until idle so
 * that the call is pending, answer it, then wait for the task to end.
 */
#include "app/services/matchcentre/match_centre_view_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/continuation.h"
#include "platform/dispatch/test_clock.h"

namespace orvane {
namespace {

MatchedChannel channelNamed(std::string name) {
    MatchedChannel m;
    m.channel.name = std::move(name);
    return m;
}

std::vector<std::string> names(const std::vector<MatchedChannel>& channels) {
    std::vector<std::string> out;
    for (const auto& c : channels) out.push_back(c.channel.name);
    return out;
}

// A loader the test answers by hand, counting its calls.
struct ManualLoader {
    int calls = 0;
    std::optional<dispatch::Continuation<std::vector<MatchedChannel>>> pending;

    MatchCentreViewModel::ChannelLoader loader() {
        // Captures this, so the ManualLoader must outlive the models using it; here it belongs to
        // the fixture and the models are locals of each test.
        return [this]() -> dispatch::Task<std::vector<MatchedChannel>> {
            ++calls;
            co_return co_await dispatch::withCheckedContinuation<std::vector<MatchedChannel>>(
                [this](dispatch::Continuation<std::vector<MatchedChannel>> c) { pending = std::move(c); });
        };
    }
    // Needs a pending call. The slot is emptied before resuming, so a later check of pending can
    // only see a newer call.
    void answer(std::vector<MatchedChannel> channels) {
        auto c = std::move(*pending);
        pending.reset();
        c.resume(std::move(channels));
    }
};

// GoogleTest builds a new fixture for each test, so the call count starts at zero.
class MatchCentreTest : public ::testing::Test {
protected:
    dispatch::TestClock clock;
    ManualLoader manual;
};

TEST_F(MatchCentreTest, StatusesOfFinishedOrUnplayedMatchesSkipTheLoader) {
    // Covers the normalising: "ft" is upper-cased to "FT", while " PEN " and "\tAET" lose their
    // outer space or tab before the lookup.
    for (const char* status : {"FT", "ft", " PEN ", "\tAET", "match finished", "Canceled", "DELAYED"}) {
        MatchCentreViewModel model(SportEvent{.status = status}, manual.loader());
        // Finishes without an answer only because the loader is never called; a call would leave
        // the task suspended.
        dispatch::syncWait(model.loadChannels());
        EXPECT_FALSE(model.isLoadingChannels.get()) << status;
        EXPECT_TRUE(model.channels.get().empty()) << status;
    }
    EXPECT_EQ(manual.calls, 0);
}

TEST_F(MatchCentreTest, OtherStatusesCallTheLoader) {
    // Near misses must still load: "FT\n" keeps its line break, and an underscore or doubled space
    // inside the text is not normalised. A missing status is treated as an empty one.
    const std::vector<std::optional<std::string>> statuses = {"FT\n", "MATCH_FINISHED", "MATCH  FINISHED", "HT", "1H",
                                                              "",     std::nullopt};
    for (const auto& status : statuses) {
        MatchCentreViewModel model(SportEvent{.status = status}, manual.loader());
        auto h = dispatch::spawn(dispatch::mainExecutor(), model.loadChannels());
        clock.runUntilIdle();
        // Stops the test here if no call is waiting, since answering would then read an empty
        // optional.
        ASSERT_TRUE(manual.pending) << status.value_or("<none>");
        EXPECT_TRUE(model.isLoadingChannels.get());
        manual.answer({channelNamed("Sport 1"), channelNamed("Sport 2")});
        dispatch::syncWait(h);
        EXPECT_EQ(names(model.channels.get()), (std::vector<std::string>{"Sport 1", "Sport 2"}));
        EXPECT_FALSE(model.isLoadingChannels.get());
    }
    EXPECT_EQ(manual.calls, static_cast<int>(statuses.size()));
}

TEST_F(MatchCentreTest, ChannelsChangeBeforeTheFlagAndEmptyResultsArePublished) {
    MatchCentreViewModel model(SportEvent{.status = "LIVE"}, manual.loader());
    std::vector<std::string> events;
    auto a = model.channels.publisher().sink(
        [&](const auto& c) { events.push_back("channels " + std::to_string(c.size())); });
    auto b = model.isLoadingChannels.publisher().sink([&](bool v) { events.push_back(v ? "loading" : "loaded"); });
    // Drops anything delivered on subscribing, leaving only what the load publishes.
    events.clear();
    auto h = dispatch::spawn(dispatch::mainExecutor(), model.loadChannels());
    clock.runUntilIdle();
    manual.answer({});
    dispatch::syncWait(h);
    // The empty list is sent although the value was already empty, and the flag falls last, so an
    // observer seeing "loaded" already has the final channels.
    EXPECT_EQ(events, (std::vector<std::string>{"channels 0", "loaded"}));
}

TEST_F(MatchCentreTest, LaterRunsKeepTheFlagDownAndReplaceChannelsOnlyWhenAnswered) {
    MatchCentreViewModel model(SportEvent{.status = "2H"}, manual.loader());
    auto first = dispatch::spawn(dispatch::mainExecutor(), model.loadChannels());
    clock.runUntilIdle();
    manual.answer({channelNamed("A")});
    dispatch::syncWait(first);

    int flagChanges = 0;
    auto sub = model.isLoadingChannels.publisher().sink([&](bool) { ++flagChanges; });
    flagChanges = 0;
    auto second = dispatch::spawn(dispatch::mainExecutor(), model.loadChannels());
    clock.runUntilIdle();
    // While the second load waits, the first answer stays on show and the flag is not raised
    // again.
    EXPECT_EQ(names(model.channels.get()), (std::vector<std::string>{"A"}));
    EXPECT_FALSE(model.isLoadingChannels.get());
    second.cancel();  // not observed: the answer is still published
    manual.answer({channelNamed("B")});
    dispatch::syncWait(second);
    EXPECT_EQ(names(model.channels.get()), (std::vector<std::string>{"B"}));
    EXPECT_FALSE(model.isLoadingChannels.get());
    EXPECT_EQ(flagChanges, 1);  // set to false again, never to true
}

}  // namespace
}  // namespace orvane
