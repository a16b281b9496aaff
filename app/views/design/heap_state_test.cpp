/*
 * Checks that each assignment to heap-held view state renders again, that earlier readers keep the
 * value they took, and that a box released on another thread is destroyed on the main one. A probe
 * view hands its state out while its body runs, so the test can assign from outside and then drain
 * the host to see the effect.
 */
#include "app/views/design/heap_state.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

// Large enough that keeping the value inline would break the size limit asserted below.
struct BigValue {
    std::array<char, 4096> bytes{};
    std::string title;
    bool operator==(const BigValue&) const = default;
};

struct Probe {
    HeapState<std::optional<BigValue>> detail{std::nullopt};
    // The body calls this without a check, so the function must be set before the first render.
    std::shared_ptr<std::function<void(const HeapState<std::optional<BigValue>>&)>> expose;

    ui::AnyView body() const {
        (*expose)(detail);
        return ui::Text(detail.get() ? detail.get()->title : std::string("none"));
    }
};

TEST(HeapStateTest, EveryAssignmentRerendersAndEarlierReadsKeepTheirValue) {
    static_assert(sizeof(HeapState<std::optional<BigValue>>) <= 2 * sizeof(void*), "one pointer-sized cell");
    dispatch::ScopedVirtualClock clock;
    std::optional<HeapState<std::optional<BigValue>>> state;
    auto expose = std::make_shared<std::function<void(const HeapState<std::optional<BigValue>>&)>>(
        [&](const HeapState<std::optional<BigValue>>& s) { state = s; });
    ui::HeadlessHost host(Probe{std::optional<BigValue>(), expose}, {ui::Size{200, 100}, ui::EdgeInsets{}});
    host.drain();
    auto* node = host.findView("Probe").node();
    ASSERT_TRUE(node);
    // Taken after the first render, so the later count covers the assignments alone.
    const auto before = node->bodyEvaluations();

    BigValue value;
    value.title = "Dune";
    state->set(value);
    host.drain();
    EXPECT_TRUE(host.find("Dune"));
    const auto oldBox = state->box();
    const std::optional<BigValue> local = state->get();
    state->set(value);  // equal, but a new box
    host.drain();
    // One evaluation for each drained assignment. Skipping the equal value would give before + 1.
    EXPECT_EQ(node->bodyEvaluations(), before + 2);
    EXPECT_NE(state->box(), oldBox);

    BigValue other;
    other.title = "Arrival";
    state->set(other);
    host.drain();
    EXPECT_TRUE(host.find("Arrival"));
    ASSERT_TRUE(local);
    EXPECT_EQ(local->title, "Dune");
    EXPECT_EQ(oldBox->value->title, "Dune") << "a held box keeps the old value";
}

struct Tracked {
    std::shared_ptr<std::thread::id> destroyedOn;
    ~Tracked() {
        if (destroyedOn) *destroyedOn = std::this_thread::get_id();
    }
    Tracked(std::shared_ptr<std::thread::id> d) : destroyedOn(std::move(d)) {}  // NOLINT
    // Moving empties the source pointer. Otherwise the temporaries that die on the way into the
    // box would record a thread id before the boxed value is destroyed.
    Tracked(Tracked&& o) noexcept : destroyedOn(std::move(o.destroyedOn)) {}    // the moved-from one records nothing
};

TEST(HeapStateTest, ALastReleaseOnAnotherThreadDestroysTheValueOnTheMainThread) {
    dispatch::ScopedVirtualClock clock;
    dispatch::mainExecutor().makeCurrentThreadMain();
    ui::HeadlessHost host(ui::EmptyView(), {ui::Size{10, 10}, ui::EdgeInsets{}});
    auto where = std::make_shared<std::thread::id>();
    {
        auto tracked = HeapStateBox<Tracked>::make(Tracked(where));
        // The box is moved into the lambda, so the reset on this thread drops the last reference.
        std::thread background([b = std::move(tracked)]() mutable { b.reset(); });
        background.join();
    }
    // A default id means that no destructor has recorded yet; the deletion waits until the drain.
    EXPECT_EQ(*where, std::thread::id()) << "not destroyed on the background thread";
    host.drain();
    EXPECT_EQ(*where, std::this_thread::get_id());
}

}  // namespace
}  // namespace orvane
