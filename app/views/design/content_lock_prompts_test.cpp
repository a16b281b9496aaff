/*
 * Runs the lock, its menu and its prompt together in a headless host, mostly through taps on
 * visible labels. Locks made within one test share a settings domain, so building a second lock
 * and host stands for restarting the app. The lock's time follows the virtual dispatch clock,
 * which lets a test step through a lockout without waiting. State is checked both on screen and in
 * the lock or the store.
 */
#include "app/views/design/content_lock_prompts.h"

#include <gtest/gtest.h>

#include "app/views/design/shared_views_pictures_test_support.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/uuid.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

// A lock over its own settings domain, on a clock the test moves with the virtual dispatch clock.
class ContentLockTest : public ::testing::Test {
protected:
    // The lock and its views belong to the main executor, so the test's thread takes that role
    // before any of them is built.
    ContentLockTest() { dispatch::mainExecutor().makeCurrentThreadMain(); }

    std::shared_ptr<ContentLockManager> makeLock() {
        ContentLockManager::Seams seams;
        // Adds the virtual clock's seconds to a fixed base date, so advancing the host moves the
        // lockout by the same amount.
        seams.now = [this] {
            auto t = std::chrono::duration<double>(dispatch::clock().now().sinceEpoch()).count();
            return foundation::Date::fromTimeIntervalSinceReferenceDate(800000000 + t);
        };
        // Fixed bytes make the salt repeatable. The flag is read at each draw, so it also affects
        // locks that were made earlier.
        seams.randomBytes = [this](std::size_t n) -> std::optional<foundation::Data> {
            if (randomFails) return std::nullopt;
            return foundation::Data(std::vector<std::uint8_t>(n, 7));
        };
        return std::make_shared<ContentLockManager>(*defaults, seams);
    }
    // Replaces both the lock and the host, so nothing held in the old views' state can reach the
    // new ones.
    void show(std::shared_ptr<ContentLockManager> l) {
        lock = std::move(l);
        host = std::make_unique<ui::HeadlessHost>(
            ContentLockPromptModifier{lock}.apply(
                ui::VStack({ui::Text("Home"), ui::Menu("Options", {ContentLockMenuItems{lock, profiles}})})),
            ui::HeadlessHost::Options{ui::Size{390, 844}, ui::EdgeInsets{}});
        host->drain();
    }
    void type(const std::string& pin) {
        // Drained after each tap, because the next digit is appended to the entry the previous one
        // left.
        for (char c : pin) {
            host->tap(host->get(std::string(1, c)));
            host->drain();
        }
    }
    std::vector<std::string> menuEntries() {
        // A tap on "Options" while its menu is open is a tap outside the menu, which closes it.
        if (!host->isPresenting(ui::PresentationInfo::Kind::menu)) {
            host->tap(host->get("Options"));
            host->drain();
        }
        // Stays empty when the open menu has no entries, which is what the kids profile test
        // relies on.
        std::vector<std::string> out;
        for (const auto& p : host->presentations())
            if (p.kind == ui::PresentationInfo::Kind::menu && p.content) out = ui::textsIn(*p.content);
        return out;
    }
    void choose(const std::string& entry) {
        // Opens the menu only if the entry is not already on screen.
        if (!host->find(entry)) menuEntries();
        host->tap(host->get(entry));
        host->drain();
    }
    bool promptShown() { return host->isPresenting(ui::PresentationInfo::Kind::fullScreenCover); }

    // Declaration order matters: the host and the lock are destroyed first, while the clock, log
    // capture and settings they use still exist.
    dispatch::ScopedVirtualClock clock;
    oslog::CaptureScope capture{oslog::CaptureOptions{.silence = true}};
    // A random domain name keeps stored PINs from leaking between tests and runs.
    std::shared_ptr<foundation::UserDefaults> defaults =
        foundation::UserDefaults::suite("content-lock-test-" + foundation::UUID::random().uuidString());
    std::shared_ptr<ActiveProfileSource> profiles = std::make_shared<ActiveProfileSource>();
    bool randomFails = false;
    std::shared_ptr<ContentLockManager> lock;
    std::unique_ptr<ui::HeadlessHost> host;
};

TEST_F(ContentLockTest, CreateLockUnlockAndRemoveThePIN) {
    show(makeLock());
    EXPECT_EQ(menuEntries(), std::vector<std::string>{"Lock"});
    choose("Lock");
    ASSERT_TRUE(promptShown());
    EXPECT_TRUE(host->find("Create a PIN"));
    type("1234");
    EXPECT_TRUE(host->find("Re-enter your PIN"));
    // The second matching entry reaches setPIN, which stores the hash, locks and clears the prompt
    // in one step.
    type("1234");
    EXPECT_FALSE(promptShown());
    EXPECT_TRUE(lock->isLocked.get());
    EXPECT_TRUE(defaults->string(ContentLockManager::pinHashKey));
    EXPECT_NE(*defaults->string(ContentLockManager::pinHashKey), "1234");

    // A restart with a stored PIN starts locked.
    show(makeLock());
    EXPECT_TRUE(lock->isLocked.get());
    EXPECT_EQ(menuEntries(), std::vector<std::string>{"Unlock"});
    choose("Unlock");
    EXPECT_TRUE(host->find("Enter your PIN to unlock"));
    type("1234");
    EXPECT_FALSE(promptShown());
    EXPECT_FALSE(lock->isLocked.get());
    EXPECT_EQ(menuEntries(), (std::vector<std::string>{"Lock", "Remove Lock PIN"}));
    choose("Remove Lock PIN");
    EXPECT_FALSE(defaults->string(ContentLockManager::pinSaltKey));
    EXPECT_FALSE(defaults->string(ContentLockManager::pinHashKey));
    EXPECT_EQ(menuEntries(), std::vector<std::string>{"Lock"});
}

TEST_F(ContentLockTest, LockWithAStoredPINNeverAsksAndCancelKeepsTheState) {
    show(makeLock());
    choose("Lock");
    // Without a stored PIN "Lock" only opens the prompt, so cancelling must leave neither a PIN
    // nor a lock.
    host->tap(host->get("Cancel"));
    host->drain();
    EXPECT_FALSE(promptShown());
    EXPECT_FALSE(lock->hasPIN());
    EXPECT_FALSE(lock->isLocked.get());

    ASSERT_TRUE(lock->setPIN("2468"));
    // Clears the flag directly to get an unlocked lock that has a PIN, without going through the
    // pad.
    lock->isLocked = false;
    host->drain();
    choose("Lock");
    EXPECT_FALSE(promptShown());
    EXPECT_TRUE(lock->isLocked.get());
    choose("Unlock");
    host->tap(host->get("Cancel"));
    host->drain();
    EXPECT_TRUE(lock->isLocked.get());
}

TEST_F(ContentLockTest, KidsProfileSeesNoEntries) {
    profiles->activeProfileIsKids = true;
    show(makeLock());
    EXPECT_TRUE(menuEntries().empty());
    // Changed under the same host, so the entry can appear only if the menu observes the profile
    // source.
    profiles->activeProfileIsKids = false;
    host->drain();
    EXPECT_EQ(menuEntries(), std::vector<std::string>{"Lock"});
}

TEST_F(ContentLockTest, MismatchedSecondEntryAndAFailingRandomSourceStoreNothing) {
    show(makeLock());
    choose("Lock");
    type("1111");
    type("2222");
    EXPECT_TRUE(host->find("Incorrect PIN"));
    // The title is back at the first step, so the 1111 from before the mismatch has been
    // forgotten.
    EXPECT_TRUE(host->find("Create a PIN"));
    EXPECT_FALSE(lock->hasPIN());

    randomFails = true;
    show(makeLock());
    choose("Lock");
    type("1111");
    // Both entries agree, so setPIN is reached and fails at drawing the salt.
    type("1111");
    EXPECT_TRUE(promptShown()) << "nothing was stored, so the prompt stays";
    EXPECT_FALSE(lock->hasPIN());
    EXPECT_TRUE(capture.contains("SecRandomCopyBytes failed; refusing to set a PIN with a weak salt"));
}

TEST_F(ContentLockTest, LockoutSurvivesReopeningThePromptAndARestart) {
    auto first = makeLock();
    ASSERT_TRUE(first->setPIN("1357"));
    show(first);
    choose("Unlock");
    // One short of the limit of five, so the lock counts but does not yet block.
    for (int i = 0; i < 4; ++i) type("0000");
    EXPECT_TRUE(host->find("Incorrect PIN"));
    EXPECT_EQ(lock->failedAttempts(), 4);

    // Reopening the prompt gives no fresh attempts: the fifth wrong PIN locks entry out.
    host->tap(host->get("Cancel"));
    host->drain();
    choose("Unlock");
    type("0000");
    // The virtual clock has not moved since the fifth failure, so the full 30 seconds are left.
    EXPECT_TRUE(host->find("Too many attempts. Try again in 30s"));

    // Neither reopening nor a restart lifts it, and the right PIN is refused unchecked meanwhile.
    host->tap(host->get("Cancel"));
    host->drain();
    show(makeLock());
    choose("Unlock");
    EXPECT_TRUE(host->find("Too many attempts. Try again in 30s"));
    // Asks the lock directly, past the disabled keys, to show that the refusal is its own and not
    // only the pad's.
    EXPECT_FALSE(lock->verifyPIN("1357"));
    host->advanceSeconds(10);
    EXPECT_TRUE(host->find("Too many attempts. Try again in 20s"));
    // The right PIN, but the pad ignores its digits with 20 seconds left.
    type("1357");
    EXPECT_TRUE(lock->isLocked.get());

    // Completes the 30 seconds. Exactly zero left already counts as over, so entry opens and "0s"
    // is not shown.
    host->advanceSeconds(20);
    EXPECT_FALSE(host->find("Too many attempts. Try again in 0s"));
    type("1357");
    EXPECT_FALSE(lock->isLocked.get());
    EXPECT_FALSE(promptShown());
    EXPECT_EQ(lock->failedAttempts(), 0);
}

TEST_F(ContentLockTest, UndecodableStoredPINRejectsEveryEntry) {
    // A percent sign is outside the base64 alphabet, so the salt cannot be decoded. Both keys
    // exist, though, so the lock still reports a PIN and starts locked.
    defaults->set(ContentLockManager::pinSaltKey, foundation::DefaultsValue("%%%"));
    defaults->set(ContentLockManager::pinHashKey, foundation::DefaultsValue("abc"));
    auto l = makeLock();
    EXPECT_TRUE(l->isLocked.get());
    EXPECT_FALSE(l->verifyPIN("1234"));
    EXPECT_TRUE(l->isLocked.get());
}

TEST_F(ContentLockTest, WritesPicture) {
    ORVANE_SKIP_PICTURE_UNDER_TSAN();
    testing::ScopedPictureText text;
    auto l = makeLock();
    ASSERT_TRUE(l->setPIN("1357"));
    show(l);
    choose("Unlock");
    // Two of the four digits leave two dots filled and submit nothing.
    type("00");
    ASSERT_TRUE(testing::writeSharedViewPicture(*host, "content_lock_prompt.png"));
}

}  // namespace
}  // namespace orvane
