/*
 * Decides when to ask for a review and does so by posting a notification on the main executor
 * after 1.5 seconds. What must outlast the process is kept in user defaults: that a prompt was
 * made, for which version, and whether one waits for the changelog to close. A mark set while the
 * changelog shows is spent by a later check made once it no longer does.
 */
#include "app/services/foundation/review_prompt_manager.h"

#include <chrono>
#include <string>

#include "app/services/foundation/changelog_manager.h"
#include "platform/dispatch/timer.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/logger.h"

namespace orvane {

namespace {
const char* text(bool b) { return b ? "true" : "false"; }
}  // namespace

ReviewPromptManager::ReviewPromptManager() : ReviewPromptManager(Services{}) {}

ReviewPromptManager::ReviewPromptManager(Services services) : services_(std::move(services)) {
    // Services left unset fall back to the shared ones; this must come before the first print,
    // which uses two of them.
    if (!services_.defaults) services_.defaults = &foundation::UserDefaults::standard();
    if (!services_.changelog) services_.changelog = &ChangelogManager::shared();
    if (!services_.center) services_.center = &foundation::NotificationCenter::defaultCenter();
    if (!services_.print) services_.print = [](std::string_view line) { oslog::print(line); };
    services_.print(std::string("⭐ [ReviewPrompt] Initialized — hasPromptedForReview: ") +
                    text(services_.defaults->boolValue(hasPromptedKey)) +
                    ", pendingPostChangelog: " + text(services_.defaults->boolValue(pendingPostChangelogKey)));
}

ReviewPromptManager& ReviewPromptManager::shared() {
    static ReviewPromptManager manager;
    return manager;
}

// Only the in-memory flag is checked here; the stored one keeps new pending marks from being set.
void ReviewPromptManager::promptForReview() {
    if (hasPromptedThisSession_) return;
    hasPromptedThisSession_ = true;
    const std::string version = services_.changelog->appVersion();
    services_.defaults->set(hasPromptedKey, true);
    services_.defaults->set(lastPromptedVersionKey, version);
    services_.print("⭐ [ReviewPrompt] Marked hasPromptedForReview=true, version=" + version);
    services_.print("⭐ [ReviewPrompt] Posting requestReviewNotification in 1.5s...");
    // The delayed post captures only the shared centre and printer, never this object.
    auto* center = services_.center;
    auto print = services_.print;
    dispatch::asyncAfter(dispatch::mainExecutor(), std::chrono::milliseconds(1500), [center, print] {
        print("⭐ [ReviewPrompt] Posting requestReviewNotification NOW");
        center->post(requestReviewNotification);
    });
}

void ReviewPromptManager::markPostChangelogPromptIfNeeded(long long playlistCount, bool changelogShowing) {
    // With the changelog showing, one playlist sets no mark and two do.
    if (services_.defaults->boolValue(hasPromptedKey) || playlistCount < 2 || !changelogShowing) return;
    services_.defaults->set(pendingPostChangelogKey, true);
}

void ReviewPromptManager::checkPendingPostChangelogPrompt(bool changelogShowing) {
    if (!services_.defaults->boolValue(pendingPostChangelogKey) || changelogShowing) return;
    // Cleared before prompting, so the mark is used up even if promptForReview returns early.
    services_.defaults->set(pendingPostChangelogKey, false);
    promptForReview();
}

// Only logs the pending mark; checkPendingPostChangelogPrompt acts on it.
void ReviewPromptManager::onChangelogDismissed() {
    services_.print(std::string("⭐ [ReviewPrompt] onChangelogDismissed — pendingPostChangelogPrompt: ") +
                    text(services_.defaults->boolValue(pendingPostChangelogKey)));
}

}  // namespace orvane
