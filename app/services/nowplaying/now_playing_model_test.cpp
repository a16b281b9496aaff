/*
 * Fixes the defaults of the Now Playing values and which changes count as a difference, without a
 * player or a system centre. Command sets are compared through their shape, because closures have
 * no equality of their own. Items, playback and states are compared directly, field by field.
 */
#include "app/services/nowplaying/now_playing_model.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using State = NowPlayingPlayback::State;
using Kind = NowPlayingItem::Kind;

TEST(NowPlayingModelTest, NewCommandsOfferNothingWithTheDefaultIntervals) {
    NowPlayingCommands commands;
    auto shape = commands.shape();
    // The eight flags stand for the handlers in declaration order, followed by the backward and
    // forward intervals.
    EXPECT_EQ(shape, (NowPlayingCommands::Shape{false, false, false, false, false, false, false, false, {10}, {30}}));
    EXPECT_EQ(commands.scanInterval, 15);
    EXPECT_EQ(commands.scanCadence, 0.4);
}

TEST(NowPlayingModelTest, CommandShapes) {
    // Builds a fresh set on each call, so one case's change cannot leak into the next.
    auto base = [] {
        NowPlayingCommands c;
        c.play = [] {};
        c.skip = [](double) {};
        return c;
    };
    struct Case {
        const char* name;
        std::function<void(NowPlayingCommands&)> change;
        bool equal;
    };
    // Each case changes one aspect of the base set, which has play and skip. Replacing a closure
    // keeps the shape; adding or removing one, or touching an interval list, does not.
    const Case cases[] = {
        {"other closures", [](NowPlayingCommands& c) { c.play = [] { (void)0; }; }, true},
        {"scan step and cadence", [](NowPlayingCommands& c) { c.scanInterval = 30, c.scanCadence = 1; }, true},
        {"a handler added", [](NowPlayingCommands& c) { c.next = [] {}; }, false},
        {"a handler removed", [](NowPlayingCommands& c) { c.skip = nullptr; }, false},
        {"seek added", [](NowPlayingCommands& c) { c.seek = [](double) {}; }, false},
        {"interval changed", [](NowPlayingCommands& c) { c.forwardIntervals = {15}; }, false},
        {"interval order",
         [](NowPlayingCommands& c) {
             // This lengthens the list from {10} to {10, 30}; the pair after the loop holds the
             // same two values in different orders.
             c.backwardIntervals = {10, 30};
         },
         false},
    };
    const auto reference = base().shape();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto changed = base();
        c.change(changed);
        EXPECT_EQ(changed.shape() == reference, c.equal);
    }
    NowPlayingCommands a, b;
    a.backwardIntervals = {10, 30};
    b.backwardIntervals = {30, 10};
    EXPECT_NE(a.shape(), b.shape());
}

TEST(NowPlayingModelTest, StatesKindsAndItems) {
    // The rate is part of the state, so a change of speed alone is a new state.
    EXPECT_NE(State::playing(1.0), State::playing(2.0));
    EXPECT_EQ(State::playing(1.5), State::playing(1.5));
    EXPECT_EQ(State::paused(), State::paused());
    EXPECT_NE(State::buffering(), State::stopped());
    EXPECT_EQ(State::playing(1.5).rate(), 1.5);
    EXPECT_EQ(State::paused().rate(), 0);
    EXPECT_EQ(State().description(), "buffering");

    // The same text under two kinds is unequal, because a variant compares which alternative it
    // holds before the content.
    EXPECT_NE(Kind::episode("News"), Kind::channel("News"));
    EXPECT_NE(Kind::movie(), Kind::other());
    EXPECT_EQ(Kind::channel("BBC").channelName(), "BBC");
    EXPECT_EQ(Kind::channel("BBC").showName(), std::nullopt);

    // A paused playback with the same position but a timestamp one second later is already a
    // different value.
    NowPlayingPlayback p1{State::paused(), 10.0, foundation::Date::fromTimeIntervalSinceReferenceDate(100), {}};
    auto p2 = p1;
    p2.timestamp = foundation::Date::fromTimeIntervalSinceReferenceDate(101);
    EXPECT_NE(p1, p2);

    NowPlayingItem a;
    a.id = "x";
    a.kind = Kind::movie();
    a.title = "Film";
    // The copy below keeps the id "art" and changes only the address, which separates plain
    // equality from a comparison by picture id.
    a.artwork = NowPlayingArtwork{"art", *foundation::URL::fromString("https://img.example/a.jpg")};
    auto b = a;
    b.artwork->url = *foundation::URL::fromString("https://img.example/b.jpg");
    EXPECT_NE(a, b);  // equality compares every field, the artwork's address too
    b.artwork->url = a.artwork->url;
    EXPECT_EQ(a, b);
    b.serviceName = "VOD";
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace orvane
