#include <gtest/gtest.h>

#include <set>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/sleep.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace ui {
namespace {

using namespace std::chrono_literals;

// A loader that waits one second on the clock, then shows what it loaded for its channel.
struct Loader {
    static std::vector<std::string>& log() {
        static std::vector<std::string> l;
        return l;
    }
    State<int> channel{1};
    State<bool> shown{true};
    State<std::string> status{std::string("idle")};

    AnyView body() const {
        int ch = *channel;
        AnyView probe = task(Text("status " + *status), ID(ch), [self = *this, ch]() -> dispatch::Task<void> {
            log().push_back("start " + std::to_string(ch));
            bool cancelled = false;
            try {
                auto wait = dispatch::sleep(1s);
                co_await wait;
            } catch (const dispatch::CancellationError&) {
                cancelled = true;
            }
            if (cancelled) {
                log().push_back("cancelled " + std::to_string(ch));
                co_return;
            }
            self.status = "loaded " + std::to_string(ch);
        });
        return VStack({Button("next", [this] { channel = *channel + 1; }), Button("hide", [this] { shown = false; }),
                       If(*shown, probe)});
    }
};

TEST(Tasks, CoroutineTaskRunsOnAppearAndFinishesOnTheClock) {
    dispatch::ScopedVirtualClock clock;
    Loader::log().clear();
    HeadlessHost host{AnyView(Loader{})};
    host.drain();
    EXPECT_EQ(Loader::log(), (std::vector<std::string>{"start 1"}));
    host.advance(999ms);
    EXPECT_TRUE(host.find("status idle"));
    host.advance(1ms);
    EXPECT_TRUE(host.find("status loaded 1")) << host.dump();
    // The finished task is not started again by the re-render its write caused.
    EXPECT_EQ(Loader::log(), (std::vector<std::string>{"start 1"}));
}

TEST(Tasks, ChangedIdCancelsAndRestartsDisappearingCancels) {
    dispatch::ScopedVirtualClock clock;
    Loader::log().clear();
    HeadlessHost host{AnyView(Loader{})};
    host.advance(500ms);
    host.tap(host.get("next"));
    host.advance(600ms);  // 1.1 s after the first start: it would have loaded by now
    EXPECT_TRUE(host.find("status idle"));
    EXPECT_EQ(Loader::log(), (std::vector<std::string>{"start 1", "cancelled 1", "start 2"}));
    host.advance(400ms);
    EXPECT_TRUE(host.find("status loaded 2"));

    host.tap(host.get("next"));
    host.advance(100ms);
    host.tap(host.get("hide"));
    EXPECT_EQ(Loader::log().back(), "cancelled 3");
    host.advance(2s);  // nothing runs for the gone view
    EXPECT_EQ(Loader::log(), (std::vector<std::string>{"start 1", "cancelled 1", "start 2", "start 3", "cancelled 3"}));
}

// A screen written the natural way: its task and actions capture `this`. Each live copy of the
// view value registers its address, so the test sees whether `this` still names a live value
// when the task resumes after the view has gone.
struct ThisCapturing {
    static std::set<const void*>& live() {
        static std::set<const void*> l;
        return l;
    }
    static std::vector<std::string>& log() {
        static std::vector<std::string> l;
        return l;
    }
    bool inListRow = false;  // the task is made by a lazy list's row, during layout
    State<int> loaded{0};
    std::string title = std::string(64, 't');  // on the heap, so a freed value shows under ASan

    ThisCapturing(bool row = false) : inListRow(row) { live().insert(this); }
    ThisCapturing(const ThisCapturing& o) : inListRow(o.inListRow), loaded(o.loaded), title(o.title) {
        live().insert(this);
    }
    ~ThisCapturing() { live().erase(this); }

    AnyView probe() const {
        return task(Text("loaded " + std::to_string(*loaded)).onAppear([this] {
            log().push_back("appear " + title.substr(0, 2));
        }),
                    [this]() -> dispatch::Task<void> {
                        try {
                            co_await dispatch::sleep(1s);
                        } catch (const dispatch::CancellationError&) {
                        }
                        log().push_back(live().count(this) ? "resumed in a live view" : "resumed in freed storage");
                        loaded = title.size() > 0 ? 7 : 0;
                    });
    }
    AnyView body() const {
        if (!inListRow) return probe();
        return List({ForEach(std::size_t(1), [this](std::size_t) { return probe(); })});
    }
};

struct ThisCapturingHolder {
    bool inListRow = false;
    State<bool> shown{true};
    AnyView body() const {
        return VStack({Button("hide", [this] { shown = false; }), If(*shown, AnyView(ThisCapturing(inListRow)))});
    }
};

TEST(Tasks, ABodyCapturingThisStaysValidAfterTheViewHasGone) {
    for (bool inListRow : {false, true}) {
        dispatch::ScopedVirtualClock clock;
        ThisCapturing::log().clear();
        {
            HeadlessHost host{AnyView(ThisCapturingHolder{.inListRow = inListRow})};
            host.drain();
            host.advance(100ms);
            host.tap(host.get("hide"));
            EXPECT_FALSE(host.find("loaded 0"));
            host.advance(2s);
            EXPECT_EQ(ThisCapturing::log(), (std::vector<std::string>{"appear tt", "resumed in a live view"}))
                << inListRow;
        }
        // Once the task has ended, nothing keeps the view's value.
        EXPECT_TRUE(ThisCapturing::live().empty());
    }
}

}  // namespace
}  // namespace ui
