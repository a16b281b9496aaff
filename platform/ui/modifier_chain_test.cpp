/*
 * Tests chained modifiers and lazily made branches by driving views through a headless host. The
 * first test taps, sends a value and advances a virtual clock, then compares a log with the
 * expected order of callbacks. The second counts how often branch closures run and reads button
 * labels to see which state survived. The log and the count are function-local statics, so each
 * test resets its own before building a host.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/combine/subject.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/sleep.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

// ---- member forms: a screen reads top to bottom, as its Swift description does

struct ChainScreen {
    // Kept outside the view value, so callbacks that capture nothing can write to it and the test
    // can read it directly.
    static std::vector<std::string>& log() {
        static std::vector<std::string> l;
        return l;
    }
    combine::PassthroughSubject<int> feed;
    State<int> taps{0};
    State<bool> showing{false};
    FocusState<bool> fieldFocused;

    AnyView body() const {
        return VStack({
                          Text("taps " + std::to_string(*taps))
                              .font(Font::headline())
                              .padding(8)
                              .foregroundColor(Color::red())
                              .onTapGesture([this] { taps = *taps + 1; })
                              .accessibilityIdentifier("counter"),
                          Button("present", [this] { showing = true; }).buttonStyle(plainButtonStyle()).focusable(),
                      })
            .onChange(*taps,
                      [](const int& old, const int& now) {
                          log().push_back("change " + std::to_string(old) + "->" + std::to_string(now));
                      })
            .onChange(*taps, [](const int& now) { log().push_back("now " + std::to_string(now)); })
            .onReceive(feed, [](int v) { log().push_back("feed " + std::to_string(v)); })
            .task([]() -> dispatch::Task<void> {
                co_await dispatch::sleep(1s);
                log().push_back("task done");
            })
            .sheet(showing.binding(), [] { return AnyView(Text("Sheet body")); })
            .navigationTitle("Chained");
    }
};

TEST(MemberForms, AChainReadsInOrderAndBehavesAsTheFreeForms) {
    // Set up before the host, so the task's one-second sleep runs on virtual time and ends when
    // the test advances the clock.
    dispatch::ScopedVirtualClock clock;
    ChainScreen::log().clear();
    combine::PassthroughSubject<int> feed;
    // The screen holds a copy of feed, so the later send reaches it only because copies of a
    // subject share their subscribers.
    HeadlessHost host{AnyView(ChainScreen{.feed = feed})};
    host.tap(host.getById("counter"));
    EXPECT_TRUE(host.find("taps 1"));
    feed.send(9);
    host.advance(1s);
    host.tap(host.get("present"));
    EXPECT_TRUE(host.find("Sheet body")) << host.dump();
    // One tap moves taps from 0 to 1 and both onChange handlers report in chain order; the task
    // comes last because it waits for the clock.
    EXPECT_EQ(ChainScreen::log(), (std::vector<std::string>{"change 0->1", "now 1", "feed 9", "task done"}));
}

// ---- branches made only when shown, each with its own identity

struct Counter {
    // Shown in the label beside the count, so "on 1" tells both which branch is visible and how
    // much state it kept.
    std::string name;
    State<int> count{0};
    AnyView body() const {
        return Button(name + " " + std::to_string(*count), [this] { count = *count + 1; });
    }
};

// No Case below covers empty, so it would take the default closure, which makes "nothing".
enum class Mode { list, grid, empty };

struct Branches {
    static int& made() {
        static int n = 0;
        return n;
    }
    State<bool> on{true};
    State<std::optional<std::string>> user;
    State<Mode> mode{Mode::list};
    AnyView body() const {
        auto counted = [](std::string name) {
            // Counts closure runs, which is how the test can tell that unchosen branches were not
            // made.
            ++made();
            return AnyView(Counter{std::move(name)});
        };
        return VStack({
            Button("flip", [this] { on = !*on; }),
            Button("login", [this] { user = std::string("ann"); }),
            Button("grid", [this] { mode = Mode::grid; }),
            If(
                *on, [&] { return counted("on"); }, [&] { return counted("off"); }),
            IfLet(
                *user, [&](const std::string& u) { return counted("user " + u); }, [&] { return counted("guest"); }),
            Switch(
                *mode,
                {Case(Mode::list, [&] { return counted("list"); }), Case(Mode::grid, [&] { return counted("grid"); })},
                [&] { return counted("nothing"); }),
        });
    }
};

TEST(Branches, LazyIfIfLetAndSwitchMakeOneBranchAndKeepItsIdentity) {
    Branches::made() = 0;
    HeadlessHost host{AnyView(Branches{})};
    EXPECT_EQ(Branches::made(), 3);  // one branch of each, not both
    host.tap(host.get("on 0"));
    host.tap(host.get("guest 0"));
    host.tap(host.get("list 0"));
    // A re-render keeps each branch's state.
    EXPECT_TRUE(host.find("on 1"));
    EXPECT_TRUE(host.find("guest 1"));
    EXPECT_TRUE(host.find("list 1"));
    // Another branch starts over; coming back starts over again.
    host.tap(host.get("flip"));
    EXPECT_TRUE(host.find("off 0"));
    host.tap(host.get("flip"));
    // This counter stood at 1 before the first flip, so 0 shows that leaving the branch dropped
    // its state.
    EXPECT_TRUE(host.find("on 0"));
    host.tap(host.get("login"));
    EXPECT_TRUE(host.find("user ann 0"));
    host.tap(host.get("grid"));
    EXPECT_TRUE(host.find("grid 0"));
    EXPECT_FALSE(host.find("list 1"));
}

}  // namespace
}  // namespace ui
