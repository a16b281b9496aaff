/*
 * Drives small views through a headless host and checks what state, observed objects, bindings and
 * animation do to the rendered text. The usual path is to build a host, tap a button found by its
 * label and look for the new label. Results of a tap are checked straight away, while writes made
 * outside a tap need host.drain() first. Some views count their work in function-local statics,
 * which outlive a test, so the tests reading those counters set them to zero first; others compare
 * the node's bodyEvaluations() before and after.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "platform/combine/published.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

// A counter whose state must survive its parent's re-renders.
struct Counter {
    std::string name;
    State<int> count{0};
    AnyView body() const {
        // State's assignment is const, so the lambda can write count although body() is const.
        return Button(name + " " + std::to_string(*count), [this] { count = *count + 1; });
    }
};

struct Parent {
    State<int> renders{0};
    State<bool> flag{true};
    // Fed to id() below: raising it from 1 to 2 gives the third counter a new identity.
    State<int> identity{1};
    AnyView body() const {
        return VStack({
            Button("rerender", [this] { renders = *renders + 1; }),
            Button("flip", [this] { flag = !*flag; }),
            Button("reid", [this] { identity = *identity + 1; }),
            Text("renders " + std::to_string(*renders)),
            AnyView(Counter{"kept"}),
            If(*flag, AnyView(Counter{"then"}), AnyView(Counter{"else"})),
            AnyView(Counter{"ided"}).id(*identity),
        });
    }
};

// Each counter is raised to 1 before anything else changes, so a later 0 can only mean fresh state
// and a 1 means the state was kept.
TEST(StateIdentity, KeptAcrossRerendersResetByBranchAndId) {
    HeadlessHost host{AnyView(Parent{})};
    host.tap(host.get("kept 0"));
    host.tap(host.get("then 0"));
    host.tap(host.get("ided 0"));
    host.tap(host.get("rerender"));
    EXPECT_TRUE(host.find("renders 1"));
    EXPECT_TRUE(host.find("kept 1"));
    EXPECT_TRUE(host.find("then 1"));
    EXPECT_TRUE(host.find("ided 1"));

    host.tap(host.get("flip"));  // the other branch has state of its own
    EXPECT_TRUE(host.find("else 0"));
    host.tap(host.get("flip"));  // and coming back starts over
    EXPECT_TRUE(host.find("then 0"));
    host.tap(host.get("reid"));
    EXPECT_TRUE(host.find("ided 0"));
    // The new id resets just the counter that carries it; its sibling still has the value from the
    // first tap.
    EXPECT_TRUE(host.find("kept 1"));
}

struct Later {
    State<std::string> text{std::string("waiting")};
    AnyView body() const {
        // The view is captured by value because the timer fires 100 ms later, when the view may be
        // gone. The copied State shares the same box, so the write still has somewhere to land.
        return Text(*text).onAppear([self = *this] {
            dispatch::clock().scheduleAfter(std::chrono::milliseconds(100), dispatch::mainExecutor(),
                                            [self] { self.text = std::string("done"); });
        });
    }
};

// Removes Later from the tree while its timer is still pending.
struct Gate {
    State<bool> show{true};
    AnyView body() const {
        return VStack({Button("hide", [this] { show = false; }), If(*show, AnyView(Later{}))});
    }
};

TEST(StateIdentity, DelayedWritesLandAndAreHarmlessAfterTheViewIsGone) {
    // Declared before both hosts, so it is destroyed after them. Time moves through
    // host.advance(), with no sleeping in the test.
    dispatch::ScopedVirtualClock clock;
    {
        HeadlessHost host{AnyView(Later{})};
        EXPECT_TRUE(host.find("waiting"));
        host.advance(std::chrono::milliseconds(100));
        EXPECT_TRUE(host.find("done"));
    }
    HeadlessHost host{AnyView(Gate{})};
    host.tap(host.get("hide"));
    EXPECT_FALSE(host.find("waiting"));
    // 200 ms is past the 100 ms delay, so the pending write does run. The box is kept by the
    // lambda's copy and refers to its node only weakly.
    host.advance(std::chrono::milliseconds(200));  // writes to a view that is gone
    EXPECT_FALSE(host.find("done"));
}

// The label joins both values, so \"both 12\" reads as a is 1 and b is 2.
struct BatchProbe {
    State<int> a{0}, b{0};
    AnyView body() const {
        return Button("both " + std::to_string(*a) + std::to_string(*b), [this] {
            a = 1;
            b = 2;
        });
    }
};

TEST(StateIdentity, WritesAreBatchedIntoOneUpdateOnTheMainExecutor) {
    HeadlessHost host{AnyView(BatchProbe{})};
    Element button = host.get("both 00");
    // The evaluation count belongs to the node that holds BatchProbe, so the search climbs from
    // the button through its parents to that node.
    Node* view = button.node();
    while (view && view->view().name() != "BatchProbe") view = view->parent();
    ASSERT_NE(view, nullptr);
    std::size_t before = view->bodyEvaluations();
    host.tap(button);
    EXPECT_TRUE(host.find("both 12"));
    // Each of the two writes marks the view as changed, yet the body runs once for both.
    EXPECT_EQ(view->bodyEvaluations(), before + 1);
}

// A view that hands its state to a worker (as a loader's callback would).
struct WorkerFed {
    // Passes the view's State out to the test. It stays empty until onAppear has run, hence the
    // assertion before it is read.
    static std::optional<State<int>>& handed() {
        static std::optional<State<int>> h;
        return h;
    }
    State<int> n{0};
    AnyView body() const {
        // Copying a State shares its box, so a write through the copy reaches this view.
        return Text("n " + std::to_string(*n)).onAppear([this] { handed() = n; });
    }
};

TEST(StateIdentity, AWriteFromAnotherThreadLandsOnTheMainExecutor) {
    HeadlessHost host{AnyView(WorkerFed{})};
    ASSERT_TRUE(WorkerFed::handed());
    State<int> n = *WorkerFed::handed();
    std::thread worker([n] {
        n = 5;
        // The edit needs the earlier write to be in place: 5 and then plus 1 gives 6, whereas the
        // opposite order would leave 5.
        n.mutate([](int& v) { v += 1; });
    });
    // Once joined, the worker has queued both writes, so the single drain below is enough to apply
    // them.
    worker.join();
    // Nothing changed under the main thread's feet: the writes wait for the main executor.
    EXPECT_EQ(*n, 0);
    EXPECT_TRUE(host.find("n 0"));
    host.drain();
    EXPECT_EQ(*n, 6);
    EXPECT_TRUE(host.find("n 6")) << host.dump();
    // The static would otherwise keep the state's box alive after the test.
    WorkerFed::handed().reset();
}

// ---- observation

class Model : public combine::ObservableObject {
public:
    // Takes the model itself so that a change of the value can be announced as the model's
    // objectWillChange.
    combine::Published<int> value{this, 0};
    int made = 0;
};

struct Observer {
    ObservedObject<Model> model;
    AnyView body() const { return Text("value " + std::to_string(model->value.get())); }
};

struct Owner {
    // Counts its own runs, so the test can tell a kept model from one made again for a later copy
    // of the view.
    StateObject<Model> model{[] {
        auto m = std::make_shared<Model>();
        ++factoryRuns();
        return m;
    }};
    // Not shown anywhere; writing it only makes Owner render again without touching the model.
    State<int> tick{0};
    static int& factoryRuns() {
        static int n = 0;
        return n;
    }
    AnyView body() const {
        return VStack({Button("tick", [this] { tick = *tick + 1; }),
                       Button("bump", [this] { model->value = model->value.get() + 1; }),
                       AnyView(Observer{model.get()})});
    }
};

TEST(Observation, ObservedObjectsRerenderAndStateObjectsAreMadeOnce) {
    Owner::factoryRuns() = 0;
    HeadlessHost host{AnyView(Owner{})};
    host.tap(host.get("bump"));
    EXPECT_TRUE(host.find("value 1"));
    host.tap(host.get("tick"));
    host.tap(host.get("tick"));
    host.tap(host.get("bump"));
    // The two ticks rebuild the Owner view between the bumps. Reaching 2 shows the model survived
    // them, since a new one would have gone from 0 to 1.
    EXPECT_TRUE(host.find("value 2"));
    EXPECT_EQ(Owner::factoryRuns(), 1);
}

struct ThemeKey {
    using Value = std::string;
    // Read when no ancestor sets the theme.
    static Value defaultValue() { return "plain"; }
};

struct EnvReader {
    Environment<ThemeKey> theme;
    Environment<ScenePhaseKey> phase;
    EnvironmentObject<Model> model;
    AnyView body() const {
        return Text(*theme + (*phase == ScenePhase::active ? " active " : " other ") +
                    std::to_string(model->value.get()));
    }
};

TEST(Observation, EnvironmentValuesAndObjectsReachDescendants) {
    auto model = std::make_shared<Model>();
    EnvironmentValues env;
    env.setObject(model);
    env.set<ScenePhaseKey>(ScenePhase::background);
    // The theme arrives through a modifier on the view, the phase and the model through the host's
    // root values, so both routes are covered.
    HeadlessHost host(environment<ThemeKey>(AnyView(EnvReader{}), "dark"), {}, env);
    EXPECT_TRUE(host.find("dark other 0")) << host.dump();
    model->value = 5;  // objectWillChange re-renders the reader
    // The model was written directly and not by a tap, so the update has to be run before looking.
    host.drain();
    EXPECT_TRUE(host.find("dark other 5"));

    // No model is supplied here. The body already runs while the host is being built, so the
    // constructor itself throws.
    EXPECT_THROW(HeadlessHost{AnyView(EnvReader{})}, MissingEnvironmentObject);
}

struct Costly {
    int value;
    static int& evaluations() {
        static int n = 0;
        return n;
    }
    // Decides whether the body can be skipped, so it has to cover what the body shows, here just
    // value.
    bool operator==(const Costly& o) const { return value == o.value; }
    AnyView body() const {
        ++evaluations();
        return Text("costly " + std::to_string(value));
    }
};

// Each render builds a new Costly; tapping \"other\" makes one that equals the last, tapping
// \"value\" one that differs.
struct EquatableHost {
    State<int> other{0};
    State<int> value{0};
    AnyView body() const {
        return VStack({Button("other", [this] { other = *other + 1; }), Button("value", [this] { value = *value + 1; }),
                       AnyView(Costly{*value}).equatable()});
    }
};

TEST(Observation, EquatableViewSkipsBodyWhenEqual) {
    Costly::evaluations() = 0;
    HeadlessHost host{AnyView(EquatableHost{})};
    EXPECT_EQ(Costly::evaluations(), 1);
    host.tap(host.get("other"));
    host.tap(host.get("other"));
    EXPECT_EQ(Costly::evaluations(), 1);
    host.tap(host.get("value"));
    // One evaluation for the first render and one for the change from 0 to 1; the two taps on
    // \"other\" add none.
    EXPECT_EQ(Costly::evaluations(), 2);
    EXPECT_TRUE(host.find("costly 1"));
}

struct ThemedCostly {
    int value;
    Environment<ThemeKey> theme;
    static int& evaluations() {
        static int n = 0;
        return n;
    }
    // Leaves the theme out on purpose of the test: a theme change has to be noticed through the
    // environment, as the comparison reports equal views.
    bool operator==(const ThemedCostly& o) const { return value == o.value; }
    AnyView body() const {
        ++evaluations();
        return Text(*theme + " " + std::to_string(value));
    }
};

struct ThemedHost {
    State<std::string> theme{std::string("plain")};
    State<int> other{0};
    AnyView body() const {
        // The environment modifier sets its value anew on every render of this view.
        return environment<ThemeKey>(
            VStack({Button("other", [this] { other = *other + 1; }),
                    Button("dark", [this] { theme = std::string("dark"); }), AnyView(ThemedCostly{7, {}}).equatable()}),
            *theme);
    }
};

TEST(Observation, EquatableViewIsEvaluatedAgainWhenItsEnvironmentChanges) {
    ThemedCostly::evaluations() = 0;
    HeadlessHost host{AnyView(ThemedHost{})};
    EXPECT_EQ(ThemedCostly::evaluations(), 1);
    host.tap(host.get("other"));  // an equal value set again is no change
    EXPECT_EQ(ThemedCostly::evaluations(), 1);
    host.tap(host.get("dark"));
    // The value is still 7, so the second evaluation comes from the theme alone.
    EXPECT_EQ(ThemedCostly::evaluations(), 2);
    EXPECT_TRUE(host.find("dark 7"));
}

// Both buttons write the 0 that is already there, which leaves the kind of state as the only
// difference.
struct Boxed {
    BoxedState<int> value{0};
    State<int> plain{0};
    AnyView body() const {
        return VStack({Button("boxed", [this] { value = 0; }), Button("plain", [this] { plain = 0; })});
    }
};

TEST(Observation, BoxedStateRerendersOnEveryWritePlainStateOnlyOnChange) {
    HeadlessHost host{AnyView(Boxed{})};
    Node* view = host.get("boxed").node();
    while (view->view().name() != "Boxed") view = view->parent();
    std::size_t n = view->bodyEvaluations();
    host.tap(host.get("plain"));
    EXPECT_EQ(view->bodyEvaluations(), n);
    host.tap(host.get("boxed"));
    host.tap(host.get("boxed"));
    // Each write stores a newly allocated box, and State compares the pointers, not the numbers
    // inside, so both taps count as changes.
    EXPECT_EQ(view->bodyEvaluations(), n + 2);
}

// One AxisStack takes the axis as a parameter, so the children stay in the same place in the tree
// when it flips.
struct Switcher {
    State<bool> horizontal{false};
    AnyView body() const {
        return VStack({Button("switch", [this] { horizontal = !*horizontal; }),
                       AxisStack(*horizontal ? Axis::horizontal : Axis::vertical, Alignment::center(), std::nullopt,
                                 {AnyView(Counter{"a"}), AnyView(Counter{"b"})})});
    }
};

TEST(Observation, SwitchingStackAxisKeepsChildIdentity) {
    HeadlessHost host{AnyView(Switcher{})};
    host.tap(host.get("a 0"));
    // Taken before the switch, as proof that the layout really changed while a's count was kept.
    Rect before = host.get("b 0").frame();
    host.tap(host.get("switch"));
    EXPECT_TRUE(host.find("a 1"));
    EXPECT_NE(host.get("b 0").frame(), before);
}

TEST(Bindings, CustomGetSetAndMemberProjection) {
    struct Form {
        std::string name;
        int age = 0;
    };
    Form stored{"x", 1};
    int sets = 0;
    // Both lambdas refer to the test's locals, so the binding must not outlive them.
    Binding<Form> form([&] { return stored; },
                       [&](Form f) {
                           stored = f;
                           ++sets;
                       });
    auto age = form.member(&Form::age);
    // Reads the whole Form, changes age in the copy and writes the Form back. That is one call of
    // the setter, and name comes through unchanged.
    age = 42;
    EXPECT_EQ(stored.age, 42);
    EXPECT_EQ(stored.name, "x");
    EXPECT_EQ(sets, 1);
    EXPECT_EQ(Binding<int>::constant(3).get(), 3);
}

struct Animated {
    State<bool> on{false};
    AnyView body() const {
        // The write happens inside withAnimation, so the animation travels with the resulting
        // transaction.
        return VStack({Button("animated", [this] { withAnimation(Animation::easeInOut(0.25), [this] { on = !*on; }); }),
                       Button("plain", [this] { on = !*on; })});
    }
};

TEST(Animation, ChangesRecordTheAnimationTheyRanIn) {
    HeadlessHost host{AnyView(Animated{})};
    host.tap(host.get("animated"));
    ASSERT_TRUE(host.lastTransaction());
    ASSERT_TRUE(host.lastTransaction()->animation);
    EXPECT_EQ(*host.lastTransaction()->animation, Animation::easeInOut(0.25));
    host.tap(host.get("plain"));
    // The earlier animation does not carry over to a write made outside withAnimation.
    EXPECT_FALSE(host.lastTransaction()->animation);
}

}  // namespace
}  // namespace ui
