#pragma once

#include <functional>
#include <string_view>

#include "platform/combine/published.h"

namespace foundation {
class NotificationCenter;
class UserDefaults;
}  // namespace foundation

namespace orvane {

class ChangelogManager;

// Decides when the app asks for a rating: after the second playlist is added, or on the first
// launch after one that showed the changelog. It only posts "ReviewPrompt_RequestReview"; the
// shell's listener asks the platform, which decides whether a sheet appears. At most one request
// per run. Progress goes to standard output. Main executor only.
class ReviewPromptManager final : public combine::ObservableObject {
public:
    static constexpr const char* requestReviewNotification = "ReviewPrompt_RequestReview";
    static constexpr const char* hasPromptedKey = "ReviewPrompt_HasPrompted";
    static constexpr const char* lastPromptedVersionKey = "ReviewPrompt_LastPromptedVersion";
    static constexpr const char* pendingPostChangelogKey = "ReviewPrompt_PendingPostChangelog";

    struct Services {
        foundation::UserDefaults* defaults = nullptr;      // the standard defaults unless given
        const ChangelogManager* changelog = nullptr;       // the shared one unless given
        foundation::NotificationCenter* center = nullptr;  // the default centre unless given
        std::function<void(std::string_view)> print;       // stdout unless given
    };

    ReviewPromptManager();
    explicit ReviewPromptManager(Services services);
    static ReviewPromptManager& shared();

    bool hasPromptedThisSession() const { return hasPromptedThisSession_; }

    void promptForReview();
    void markPostChangelogPromptIfNeeded(long long playlistCount, bool changelogShowing);
    void checkPendingPostChangelogPrompt(bool changelogShowing);
    void onChangelogDismissed();

private:
    Services services_;
    bool hasPromptedThisSession_ = false;
};

}  // namespace orvane
