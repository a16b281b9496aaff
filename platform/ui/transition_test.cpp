/*
 * Checks which transition a view records when it enters or leaves, and which animation that record
 * runs with. Each test shows a small view in a HeadlessHost, clears the changes made so far, then
 * taps buttons and reads the host's records and last transaction. State lives on in the host
 * between taps, so the order of taps within a test matters.
 */
#include <gtest/gtest.h>

#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

// Only the text has a transition, so a tap that flips `shown` should give one record. The buttons
// make the same change, one inside withAnimation and one outside, so only the transaction differs.
struct Toast {
    // Hides the free function of the same name inside body(), hence the qualified ui::transition
    // there.
    Transition transition;
    State<bool> shown{false};
    AnyView body() const {
        return VStack({Button("animated", [this] { withAnimation(Animation::spring(), [this] { shown = !*shown; }); }),
                       Button("plain", [this] { shown = !*shown; }),
                       If(*shown, ui::transition(Text("Saved"), transition))});
    }
};

// What the text is given, then the one-sided transitions its records should hold: slide, for
// example, is expected as move(leading) on the way in and move(trailing) on the way out.
struct TransitionCase {
    const char* name;
    Transition transition;
    Transition inserted;
    Transition removed;
};

class Transitions : public ::testing::TestWithParam<TransitionCase> {};

TEST_P(Transitions, InsertionAndRemovalRecordTheirSideAndTransaction) {
    const auto& c = GetParam();
    HeadlessHost host{AnyView(Toast{c.transition})};
    host.clearChanges();
    host.tap(host.get("animated"));
    ASSERT_EQ(host.transitions().size(), 1u);
    const TransitionRecord& in = host.transitions().back();
    EXPECT_TRUE(in.inserted);
    EXPECT_EQ(in.label, "Saved");
    EXPECT_EQ(in.transition, c.inserted) << in.transition.description();
    EXPECT_EQ(in.animation(), Animation::spring());

    host.tap(host.get("animated"));
    ASSERT_EQ(host.transitions().size(), 2u);
    const TransitionRecord& out = host.transitions().back();
    EXPECT_FALSE(out.inserted);
    EXPECT_EQ(out.transition, c.removed) << out.transition.description();
    EXPECT_EQ(out.animation(), Animation::spring());

    host.tap(host.get("plain"));  // outside withAnimation: the same transition, no animation
    ASSERT_EQ(host.transitions().size(), 3u);
    EXPECT_EQ(host.transitions().back().transition, c.inserted);
    EXPECT_FALSE(host.transitions().back().animation());
}

// In combined_asymmetric each part is resolved by itself: opacity is the same on both sides, while
// the asymmetric part gives push(bottom) on insertion, which becomes move(bottom), and scaled() on
// removal.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Transitions,
    ::testing::Values(
        TransitionCase{"opacity", Transition::opacity(), Transition::opacity(), Transition::opacity()},
        TransitionCase{"move", Transition::move(Edge::bottom), Transition::move(Edge::bottom),
                       Transition::move(Edge::bottom)},
        TransitionCase{"scale", Transition::scaled(0.5), Transition::scaled(0.5), Transition::scaled(0.5)},
        TransitionCase{"slide", Transition::slide(), Transition::move(Edge::leading), Transition::move(Edge::trailing)},
        TransitionCase{"asymmetric", Transition::asymmetric(Transition::move(Edge::top), Transition::opacity()),
                       Transition::move(Edge::top), Transition::opacity()},
        TransitionCase{"combined", Transition::move(Edge::trailing).combined(Transition::opacity()),
                       Transition::move(Edge::trailing).combined(Transition::opacity()),
                       Transition::move(Edge::trailing).combined(Transition::opacity())},
        TransitionCase{"combined_asymmetric",
                       Transition::opacity().combined(Transition::asymmetric(Transition::push(Edge::bottom),
                                                                             Transition::scaled())),
                       Transition::opacity().combined(Transition::move(Edge::bottom)),
                       Transition::opacity().combined(Transition::scaled())}),
    [](const auto& info) { return std::string(info.param.name); });

// The tap runs in a spring transaction, yet linear(1) is expected, as
// TransitionRecord::animation() looks at the transition's own animation first.
TEST(Transitions, OwnAnimationWinsOverTheTransactions) {
    Transition t = Transition::opacity().withAnimation(Animation::linear(1));
    HeadlessHost host{AnyView(Toast{t})};
    host.clearChanges();
    host.tap(host.get("animated"));
    ASSERT_EQ(host.transitions().size(), 1u);
    EXPECT_EQ(host.transitions().back().animation(), Animation::linear(1));
    EXPECT_EQ(host.transitions().back().transition.description(), "opacity.animation(linear(1))");
}

// `count` decides both the text and whether "new" is there, so only the step from 0 to 1 inserts
// it. `other` changes a text outside the animated counter and leaves the watched value alone.
struct Badge {
    std::optional<Animation> animation;
    State<int> count{0};
    State<bool> other{false};
    AnyView body() const {
        AnyView counter = VStack(
            {Text("count " + std::to_string(*count)), If(*count > 0, transition(Text("new"), Transition::opacity()))});
        return VStack(
            {Button("inc", [this] { count = *count + 1; }),
             Button("inc animated", [this] { withAnimation(Animation::linear(0.5), [this] { count = *count + 1; }); }),
             Button("other animated", [this] { withAnimation(Animation::linear(0.5), [this] { other = !*other; }); }),
             ui::animation(counter, animation, *count), Text(*other ? "on" : "off")});
    }
};

// The first build has no earlier value and only stores 0, so the tap to 1 is the first change
// seen. The second tap leaves `count` at 1, and the last one raises it to 2.
TEST(Animation, AnimationForAValueAppliesWhenThatValueChanges) {
    HeadlessHost host{AnyView(Badge{Animation::easeOut(0.2)})};
    host.clearChanges();
    host.tap(host.get("inc"));  // no withAnimation, yet the value's animation runs
    ASSERT_TRUE(host.lastTransaction());
    EXPECT_EQ(host.lastTransaction()->animation, Animation::easeOut(0.2));
    ASSERT_EQ(host.transitions().size(), 1u);
    EXPECT_EQ(host.transitions().back().animation(), Animation::easeOut(0.2));

    host.tap(host.get("other animated"));  // the value did not change: the outer animation stays
    EXPECT_EQ(host.lastTransaction()->animation, Animation::linear(0.5));

    host.tap(host.get("inc animated"));  // the value's animation replaces the outer one
    EXPECT_EQ(host.lastTransaction()->animation, Animation::easeOut(0.2));
}

// The value does change, from 0 to 1, so the empty animation takes effect and replaces linear(0.5)
// instead of leaving it in place.
TEST(Animation, NilAnimationForAValueTurnsAnimationOff) {
    HeadlessHost host{AnyView(Badge{std::nullopt})};
    host.clearChanges();
    host.tap(host.get("inc animated"));
    ASSERT_EQ(host.transitions().size(), 1u);
    EXPECT_FALSE(host.transitions().back().animation());
    EXPECT_FALSE(host.lastTransaction()->animation);
}

}  // namespace
}  // namespace ui
