#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/services/foundation/fresh_install_collaborators.h"
#include "app/services/foundation/multi_playlist_managing.h"
#include "platform/combine/published.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/task.h"

namespace foundation {
class Bundle;
class UserDefaults;
}  // namespace foundation

namespace orvane {

class IPTVLogger;

// Notices the first launch after the app was installed again: the standard defaults start empty
// while the keychain still holds sign-ins, playlists and profiles. It lists what is left over for
// the restore prompt, holds the account services back until the user has answered, then deletes
// what was not kept. Lives on the main executor.
//
// A store that cannot be read during the check (a locked keychain) makes the check incomplete: it
// never counts as "nothing left over", so the installation is checked again at the next launch.
class FreshInstallGuard final : public combine::ObservableObject,
                                public std::enable_shared_from_this<FreshInstallGuard> {
public:
    static constexpr const char* checkedKey = "app.freshInstall.checked";

    class LeftoverItem {
    public:
        struct Rezur {
            std::optional<std::string> email;
            bool operator==(const Rezur&) const = default;
        };
        struct Dashboard {
            std::optional<std::string> email;
            bool operator==(const Dashboard&) const = default;
        };
        struct Playlists {
            std::vector<std::string> names;
            bool operator==(const Playlists&) const = default;
        };
        struct Profiles {
            std::vector<std::string> names;
            bool operator==(const Profiles&) const = default;
        };
        using Value = std::variant<Rezur, Dashboard, Playlists, Profiles>;

        LeftoverItem(Value value, const foundation::Bundle* bundle = nullptr)
            : value_(std::move(value)), bundle_(bundle) {}
        static LeftoverItem rezur(std::optional<std::string> email) { return LeftoverItem(Rezur{std::move(email)}); }
        static LeftoverItem dashboard(std::optional<std::string> email) {
            return LeftoverItem(Dashboard{std::move(email)});
        }
        static LeftoverItem playlists(std::vector<std::string> names) {
            return LeftoverItem(Playlists{std::move(names)});
        }
        static LeftoverItem profiles(std::vector<std::string> names) {
            return LeftoverItem(Profiles{std::move(names)});
        }

        const Value& value() const { return value_; }
        // "rezur", "dashboard", "playlists", "profiles".
        std::string id() const;
        std::string title() const;
        std::optional<std::string> detail() const;
        bool isAccount() const { return value_.index() <= 1; }

        bool operator==(const LeftoverItem& other) const { return value_ == other.value_; }

        // Up to four names joined with ", ", then ", +" and the count of the rest.
        static std::optional<std::string> namesSummary(const std::vector<std::string>& names);

    private:
        Value value_;
        const foundation::Bundle* bundle_;  // for the localized titles; the main bundle when null
    };

    struct Services {
        std::shared_ptr<RezurSessionProviding> rezurClient;
        std::shared_ptr<AccountAuthenticating> authClient;
        std::shared_ptr<PlaylistStoring> playlistStore;
        std::shared_ptr<ProfileManaging> profileManager;
        foundation::UserDefaults* defaults = nullptr;  // the standard defaults unless given
        const foundation::Bundle* bundle = nullptr;    // the main bundle unless given
        const IPTVLogger* logger = nullptr;            // the shared logger unless given
    };

    explicit FreshInstallGuard(Services services);
    // The one guard, built on first use with the services the shell installed.
    static std::shared_ptr<FreshInstallGuard> shared();
    static void setSharedServicesProvider(std::function<Services()> provider);

    combine::Published<std::optional<std::vector<LeftoverItem>>> pendingDecision{this, std::nullopt};
    combine::Published<bool> isResolving{this, false};
    bool requiredUserDecision() const { return requiredUserDecision_; }
    const std::optional<bool>& resolvedRestore() const { return resolvedRestore_; }

    // Set by the launch gate; held weakly.
    void setPlaylistManager(std::weak_ptr<MultiPlaylistManaging> manager) { playlistManager_ = std::move(manager); }

    void startCheckIfNeeded();
    dispatch::Task<bool> awaitRestoreDecision();
    void continueRestoring(const std::set<std::string>& selection);
    void resolve(const std::set<std::string>& keeping, bool restoreAccounts);

private:
    dispatch::Task<void> runCheck();
    dispatch::Task<void> applyResolution(std::vector<LeftoverItem> discarding, bool restoreAccounts);
    void settle(bool restore);

    Services services_;
    bool requiredUserDecision_ = false;
    bool checkIncomplete_ = false;
    std::optional<dispatch::TaskHandle<void>> checkTask_;
    std::optional<bool> resolvedRestore_;
    std::vector<dispatch::Continuation<bool>> waiters_;
    std::weak_ptr<MultiPlaylistManaging> playlistManager_;
};

}  // namespace orvane
