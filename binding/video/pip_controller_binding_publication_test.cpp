/*
 * Checks when a publication reaches the host and when it must leave the host's value alone.
 * HostState plays the host, and the test clock decides when the queued task runs, so a check
 * before runUntilIdle() sees the state of the same turn.
 */
#include "binding/video/pip_controller_binding_publication.h"

#include <gtest/gtest.h>

#include "binding/fake_native_player.h"
#include "platform/dispatch/test_clock.h"

namespace tesmora {
namespace {

// A host's state that a binding reads and writes, counting the writes.
struct HostState {
    std::shared_ptr<PiPController> value;
    int writes = 0;
    // Both functions capture this, so the HostState must stay in place and outlive every binding
    // made from it.
    PiPControllerBinding binding() {
        return PiPControllerBinding([this] { return value; },
                                    [this](std::shared_ptr<PiPController> v) {
                                        value = std::move(v);
                                        ++writes;
                                    });
    }
};

class PublicationTest : public ::testing::Test {
protected:
    PublicationTest()
        : engine(std::make_shared<FakeNativeEngine>()),
          instance(std::make_shared<VLCInstance>(engine, VLCInstance::defaultArguments())) {}
    std::shared_ptr<PiPController> controller() {
        return PiPController::make(std::make_shared<Player>(instance), [] {});
    }

    dispatch::TestClock clock;
    std::shared_ptr<FakeNativeEngine> engine;
    std::shared_ptr<VLCInstance> instance;
    std::shared_ptr<PiPControllerBindingPublication> publication = PiPControllerBindingPublication::make();
};

TEST_F(PublicationTest, PublishesOnALaterTurnAndOnlyOnceForTheSameControllerAndBinding) {
    HostState host;
    // The test has to hold the controller itself: the publication keeps only weak references, and
    // a dead controller would be published as null.
    auto c = controller();
    publication->publish(c, host.binding());
    EXPECT_EQ(host.value, nullptr) << "not while the view is being built";
    clock.runUntilIdle();
    EXPECT_EQ(host.value, c);
    EXPECT_FALSE(publication->hasPublicationInFlight());
    publication->publish(c, host.binding());
    EXPECT_FALSE(publication->hasPublicationInFlight()) << "nothing changed: no second task";
    EXPECT_EQ(publication->generation(), 1u);

    // Only the latest of two quick publications writes.
    auto d = controller();
    // This task is cancelled by the next call before it runs. The last one finds c in the host,
    // not d, so it clears nothing and writes c.
    publication->publish(d, host.binding());
    publication->publish(c, host.binding());
    clock.runUntilIdle();
    EXPECT_EQ(host.value, c);
}

TEST_F(PublicationTest, WithdrawingClearsTheOldBindingUnlessItMovedOnMeanwhile) {
    HostState host;
    auto c = controller();
    publication->publish(c, host.binding());
    clock.runUntilIdle();
    // No controller and no binding means withdrawal: the task only clears the earlier binding.
    publication->publish(nullptr, std::nullopt);
    clock.runUntilIdle();
    EXPECT_EQ(host.value, nullptr);

    publication->publish(c, host.binding());
    clock.runUntilIdle();
    auto other = controller();
    host.value = other;  // the host chose another controller meanwhile
    // The binding now returns other, not the published c, so the clearing step is skipped.
    publication->publish(nullptr, std::nullopt);
    clock.runUntilIdle();
    EXPECT_EQ(host.value, other);
}

}  // namespace
}  // namespace tesmora
