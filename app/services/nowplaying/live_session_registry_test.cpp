/*
 * These tests drive the registry with numbered dummy engines and a test clock, so the grace period
 * passes without real waiting. The factory counts the engines it makes and the end callback
 * records the numbers of those it ends, which lets each test tell which engine was ended and when.
 * Times are chosen just below and just above 1.5 s to pin the limit from both sides.
 */
#include "app/services/nowplaying/live_session_registry.h"

#include <gtest/gtest.h>

#include "platform/dispatch/test_clock.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

struct Engine {
    int number = 0;
};

struct RegistryFixture : ::testing::Test {
    dispatch::TestClock clock;
    IPTVLogger logger{true};
    int made = 0;
    std::vector<int> ended;
    // Engines are numbered from 1 in the order they are made, so `ended` holding 2 means the
    // second engine was ended.
    std::shared_ptr<LiveSessionRegistry<Engine>> registry = std::make_shared<LiveSessionRegistry<Engine>>(
        "Orvanix", [this] { return std::make_shared<Engine>(Engine{++made}); },
        [this](const std::shared_ptr<Engine>& e) { ended.push_back(e->number); }, logger);
    const std::string primary = "orvanix.live.primary";
    const std::string match = "orvanix.live.matchCentre";

    std::vector<std::string> streamingTexts(const oslog::CaptureScope& capture) {
        std::vector<std::string> out;
        for (const auto& l : capture.lines("com.Orvane.iptv")) out.push_back(l.text);
        return out;
    }
};

TEST_F(RegistryFixture, AClaimWithinTheGracePeriodKeepsTheSession) {
    // The start and claim messages are debug lines, so the capture has to include disabled debug
    // output to see them.
    oslog::CaptureScope capture(oslog::CaptureOptions{.silence = true, .includeDisabledDebug = true});
    auto first = registry->claim(primary);
    registry->release(first);
    clock.advance(std::chrono::milliseconds(1400));
    auto again = registry->claim(primary);
    EXPECT_EQ(first, again);
    // Goes far beyond the first deadline to prove that the claim cancelled the reaper and did not
    // merely delay it.
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(ended.empty());
    EXPECT_EQ(streamingTexts(capture), (std::vector<std::string>{"🔍 Orvanix session 'orvanix.live.primary' started",
                                                                 "🔍 Orvanix session 'orvanix.live.primary' claimed "
                                                                 "again (1 holders)"}));
}

TEST_F(RegistryFixture, AnUnclaimedSessionEndsAfterTheGracePeriod) {
    oslog::CaptureScope capture;
    auto s = registry->claim(primary);
    registry->release(s);
    clock.advance(std::chrono::milliseconds(1499));
    EXPECT_TRUE(ended.empty());
    // 1499 + 101 = 1600 ms, past the limit of 1500.
    clock.advance(std::chrono::milliseconds(101));
    EXPECT_EQ(ended, std::vector<int>{1});
    EXPECT_FALSE(registry->contains(primary));
    EXPECT_TRUE(capture.contains("Orvanix session 'orvanix.live.primary' expired unclaimed — stopping"));
    // `s` still owns the old engine, so its address cannot be reused and the comparison is
    // reliable.
    EXPECT_NE(registry->claim(primary), s);
    EXPECT_EQ(made, 2);
}

TEST_F(RegistryFixture, ClaimCountsAndRepeatedReleases) {
    auto s = registry->claim(primary);
    registry->claim(primary);
    // Two claims less one release leaves one holder, so no reaper may start.
    registry->release(s);
    EXPECT_EQ(registry->claims(primary), 1);
    EXPECT_FALSE(registry->hasReaper(primary));
    clock.advance(std::chrono::seconds(3));
    EXPECT_TRUE(ended.empty());

    registry->release(s);
    clock.advance(std::chrono::seconds(1));
    registry->release(s);  // the reaper starts over from here
    EXPECT_EQ(registry->claims(primary), 0);
    // Now 2 s after the release that brought the count to zero but 1 s after the repeated one; the
    // session survives because the later release counts. Another 500 ms completes its 1.5 s.
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(ended.empty());
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_EQ(ended, std::vector<int>{1});

    registry->release(std::make_shared<Engine>());  // not held: nothing
    registry->discard("unknown");
    registry->handOver("unknown", primary);
}

TEST_F(RegistryFixture, HandOverAndDiscard) {
    auto moving = registry->claim(primary);
    // Engine 1 is under the primary key and engine 2 under the match key, so the handover
    // displaces engine 2.
    auto there = registry->claim(match);
    registry->handOver(primary, match);
    EXPECT_EQ(ended, std::vector<int>{2});  // the session that held the key is ended
    EXPECT_EQ(registry->claim(match), moving);
    EXPECT_FALSE(registry->contains(primary));

    // An unclaimed session handed over ends 1.5 s later unless claimed under its new key.
    registry->release(moving);
    // The claim under the new key made a second holder, so it takes two releases to reach zero.
    registry->release(moving);
    registry->handOver(match, "orvanix.multiview.2");
    clock.advance(std::chrono::milliseconds(1499));
    EXPECT_EQ(ended, std::vector<int>{2});
    // 1499 + 2 = 1501 ms after the handover.
    clock.advance(std::chrono::milliseconds(2));
    EXPECT_EQ(ended, (std::vector<int>{2, 1}));

    // Discard ends at once, whoever holds it.
    auto held = registry->claim(primary);
    // Two holders, to show that `discard` does not look at the count.
    registry->claim(primary);
    registry->discard(primary);
    EXPECT_EQ(ended.back(), held->number);
    EXPECT_FALSE(registry->contains(primary));
}

TEST_F(RegistryFixture, AReaperOfAGoneRegistryDoesNothing) {
    auto s = registry->claim(primary);
    registry->release(s);
    // Drops the one strong reference; the pending reaper holds the registry weakly and cannot keep
    // it alive.
    registry.reset();
    clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(ended.empty());
}

}  // namespace
}  // namespace orvane
