/*
 * Checks when cancel actions run, mainly by counting their calls. The cases cover explicit
 * cancelling, destruction, moves, storage in collections, identity, self-destruction and wrapping
 * a shared object. The last one checks that an operator's link cancels late arrivals.
 */
#include "platform/combine/cancellable.h"

#include <gtest/gtest.h>

#include <vector>

namespace combine {
namespace {

TEST(AnyCancellable, CancelsOnceWhenDestroyedOrCancelled) {
    int cancels = 0;
    {
        AnyCancellable c([&] { ++cancels; });
        EXPECT_EQ(cancels, 0);
    }
    EXPECT_EQ(cancels, 1);

    AnyCancellable c([&] { ++cancels; });
    c.cancel();
    c.cancel();
    // One run from the scoped object and one from the first cancel(); the second finds the action
    // already taken: 1 + 1 = 2.
    EXPECT_EQ(cancels, 2);
}

TEST(AnyCancellable, MoveTransfersOwnershipAndAssignmentCancelsThePrevious) {
    int first = 0;
    int second = 0;
    AnyCancellable a([&] { ++first; });
    AnyCancellable b(std::move(a));
    a.cancel();  // moved-from: holds nothing
    EXPECT_EQ(first, 0);

    // The old action runs during the assignment; the emptied temporary then dies without running
    // the new one.
    b = AnyCancellable([&] { ++second; });
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    b = AnyCancellable();
    EXPECT_EQ(second, 1);
}

TEST(AnyCancellable, StoredSubscriptionsLiveAsLongAsTheirCollection) {
    int cancels = 0;
    {
        std::vector<AnyCancellable> bag;
        CancellableSet set;
        AnyCancellable([&] { ++cancels; }).store(bag);
        AnyCancellable([&] { ++cancels; }).store(set);
        AnyCancellable([&] { ++cancels; }).store(set);
        EXPECT_EQ(bag.size(), 1u);
        EXPECT_EQ(set.size(), 2u);  // distinct identities
        EXPECT_EQ(cancels, 0);
    }
    // One from the vector and two from the set; the moved-from temporaries added none.
    EXPECT_EQ(cancels, 3);
}

TEST(AnyCancellable, IdentitySurvivesMoveAndCancel) {
    AnyCancellable a([] {});
    const std::size_t h = a.hash();
    AnyCancellable b(std::move(a));
    EXPECT_EQ(b.hash(), h);
    // Cancelling empties the Box but keeps it, and the hash is its address.
    b.cancel();
    EXPECT_EQ(b.hash(), h);
    AnyCancellable other([] {});
    EXPECT_FALSE(b == other);
}

TEST(AnyCancellable, ActionMayDestroyTheCancellableThatRunsIt) {
    auto* holder = new AnyCancellable();
    int cancels = 0;
    *holder = AnyCancellable([&] {
        ++cancels;
        delete holder;  // a sink dropping its own subscription
    });
    // cancel() moves the closure into a local first, so it survives the delete, and the nested
    // destructor finds nothing left to run.
    holder->cancel();
    EXPECT_EQ(cancels, 1);
}

TEST(AnyCancellable, WrapsASharedCancellable) {
    struct Counter : Cancellable {
        int cancels = 0;
        void cancel() override { ++cancels; }
    };
    auto counter = std::make_shared<Counter>();
    { AnyCancellable c(counter); }
    EXPECT_EQ(counter->cancels, 1);
}

TEST(UpstreamLink, AttachAfterCancelCancelsAtOnce) {
    detail::UpstreamLink link;
    int cancels = 0;
    link.attach(AnyCancellable([&] { ++cancels; }));
    EXPECT_FALSE(link.isCancelled());
    link.cancel();
    EXPECT_EQ(cancels, 1);
    link.attach(AnyCancellable([&] { ++cancels; }));
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(link.isCancelled());
}

}  // namespace
}  // namespace combine
