/*
 * Exercises text, timelines, preferences, list reordering, controls and URL handling through a
 * HeadlessHost. Most tests build a small view, drive the host as a user would, and look up the
 * resulting text, so a pass shows that the state change also led to a rebuild. Expected strings
 * therefore combine several values in one Text.
 */
#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "platform/foundation/url.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

TEST(TextRuns, ConcatenationKeepsEachRunsFont) {
    Text t = Text("Live ").font(Font::system(20, FontWeight::bold)) + Text("now");
    EnvironmentValues env;
    // The environment's font should reach only the run that sets none of its own: "now" becomes
    // caption while "Live " stays bold at 20.
    env.set<FontKey>(Font::caption());
    auto runs = resolveRuns(t.runs(), env);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].font, Font::system(20, FontWeight::bold));
    EXPECT_EQ(runs[1].font, Font::caption());
    EXPECT_EQ(t.string(), "Live now");
}

struct Clock {
    AnyView body() const {
        // Shows the context's date cut to whole seconds, which the test can predict from the
        // clock.
        return TimelineView(std::chrono::seconds(1), [](const TimelineContext& c) {
            return Text("t " + std::to_string(static_cast<long long>(c.date)));
        });
    }
};

TEST(Timeline, TicksOnTheDispatchClock) {
    // Must exist before the host, so that the timeline starts on virtual time and advancing needs
    // no real waiting.
    dispatch::ScopedVirtualClock clock;
    auto start = static_cast<long long>(clock.wallSecondsSinceReferenceDate());
    HeadlessHost host{AnyView(Clock{})};
    EXPECT_TRUE(host.find("t " + std::to_string(start)));
    host.advanceSeconds(3);
    EXPECT_TRUE(host.find("t " + std::to_string(start + 3))) << host.dump();
}

struct MaxWidthKey {
    using Value = double;
    static Value defaultValue() { return 0; }
    // Keeps the larger value, so the result does not depend on the order of the children.
    static void reduce(Value& v, Value next) { v = std::max(v, next); }
};

TEST(Preferences, ReducedValuesReachTheObserver) {
    std::vector<double> seen;
    // The values 3, 7 and 5 reduce to 7. The observer must be called once with that result, not
    // once for each child.
    HeadlessHost host(onPreferenceChange<MaxWidthKey>(
        VStack({preference<MaxWidthKey>(Text("a"), 3.0), preference<MaxWidthKey>(Text("b"), 7.0),
                preference<MaxWidthKey>(Text("c"), 5.0)}),
        [&](const double& v) { seen.push_back(v); }));
    EXPECT_EQ(seen, (std::vector<double>{7.0}));
}

struct Playlist {
    State<std::vector<std::string>> items{std::vector<std::string>{"a", "b", "c", "d"}};
    AnyView body() const {
        // The joined items come from the same state as the rows, so one lookup checks the whole
        // order.
        std::string order;
        for (auto& s : *items) order += s;
        return VStack({Text(order), editMode(List({onMove(ForEach(
                                                              *items, [](const std::string& s) { return s; },
                                                              [](const std::string& s) { return Text("row " + s); }),
                                                          [this](std::vector<std::size_t> from, std::size_t to) {
                                                              items.mutate([&](auto& v) { moveElements(v, from, to); });
                                                          })}),
                                             Binding<EditMode>::constant(EditMode::active))});
    }
};

TEST(EditableList, ReorderMovesRowsLikeTheArrayMove) {
    HeadlessHost host{AnyView(Playlist{})};
    EXPECT_TRUE(host.find("abcd"));
    // The target is an offset in the array before the move. Taking "a" from "abcd" and dropping it
    // at offset 3, in front of "d", gives "bcad".
    host.moveRows({0}, 3);  // "a" dropped before "d"
    EXPECT_TRUE(host.find("bcad"));
    // Moves the last row to the front: "d" leaves index 3 and "bcad" becomes "dbca".
    host.moveRows({3}, 0);
    EXPECT_TRUE(host.find("dbca"));
}

// The Text joins all three states, such as "on 3 auto", so a control that changed the wrong one
// would show up.
struct Controls {
    State<bool> on{false};
    State<int> count{2};
    State<std::string> quality{std::string("auto")};
    AnyView body() const {
        return VStack({Toggle("Subtitles", on.binding()), Stepper("Count", count.binding(), 0, 3),
                       pickerStyle(Picker<std::string>(
                                       "Quality", quality.binding(),
                                       {tag(Text("Auto"), std::string("auto")), tag(Text("HD"), std::string("hd"))}),
                                   PickerStyle::segmented),
                       Text(std::string(*on ? "on" : "off") + " " + std::to_string(*count) + " " + *quality)});
    }
};

TEST(ControlsTest, ToggleStepperAndSegmentedPicker) {
    HeadlessHost host{AnyView(Controls{})};
    host.tap(host.get("Subtitles"));
    // The count starts at 2 with a maximum of 3, so a single tap reaches the limit and must
    // disable the button.
    host.tap(host.getByLabel("Increment"));
    EXPECT_TRUE(host.find("on 3 auto"));
    EXPECT_FALSE(host.getByLabel("Increment").isEnabled());  // at the maximum
    host.tap(host.get("HD"));
    EXPECT_TRUE(host.find("on 3 hd"));
}

struct Deep {
    std::vector<std::string>* got;
    AnyView body() const {
        // Copies the pointer into the closure, so the handler does not depend on this view value.
        // The vector it points to must outlive the host.
        return onOpenURL(Text("app"), [g = got](const foundation::URL& u) { g->push_back(u.string()); });
    }
};

TEST(URLs, OpenURLActionAndOnOpenURL) {
    std::vector<std::string> got;
    // Calls the environment's open action, which the host is expected to record.
    struct Opener {
        Environment<OpenURLKey> open;
        AnyView body() const {
            return Button("help", [this] { (*open)(*foundation::URL::fromString("https://example.com/help")); });
        }
    };
    HeadlessHost host(VStack({AnyView(Deep{&got}), AnyView(Opener{})}));
    host.tap(host.get("help"));
    EXPECT_EQ(host.openedURLs(), (std::vector<std::string>{"https://example.com/help"}));
    // The other direction: a URL sent to the app reaches the onOpenURL handler and not the list of
    // opened URLs.
    host.openURLInApp("orvane://play?channel=1");
    EXPECT_EQ(got, (std::vector<std::string>{"orvane://play?channel=1"}));
}

}  // namespace
}  // namespace ui
