/*
 * Decides once per launch whether data of an earlier installation is kept. The check reads the
 * marker, then asks each service for leftovers; with none it settles with true, otherwise it
 * publishes the items and leaves the waiters parked. An answer through continueRestoring or
 * resolve spawns the deletions, and settle then stores the result and resumes the waiters. The
 * guard's own state has no lock and relies on the main executor; only the services provider has a
 * mutex.
 */
#include "app/services/foundation/fresh_install_guard.h"

#include <mutex>
#include <utility>

#include "app/services/foundation/iptv_logger.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {

namespace {
std::mutex providerLock;
std::function<FreshInstallGuard::Services()> sharedProvider;

// Joins several lambdas into one callable, so that std::visit picks the one for the held
// alternative. An alternative added to the variant without a lambda does not compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Treats an empty e-mail like a missing one, so detail() gives nullopt and not a blank text.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
    if (text && !text->empty()) return text;
    return std::nullopt;
}
}  // namespace

// ---- leftover items ----

std::optional<std::string> FreshInstallGuard::LeftoverItem::namesSummary(const std::vector<std::string>& names) {
    if (names.empty()) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
        if (i > 0) out += ", ";
        out += names[i];
    }
    // For six names the loop has written four, so this adds ", +2"; exactly four names get no
    // suffix.
    if (names.size() >= 5) out += ", +" + std::to_string(names.size() - 4);
    return out;
}

std::string FreshInstallGuard::LeftoverItem::id() const {
    // Indexed by the position in the variant, so the order must match Value: Rezur is 0, Profiles
    // is 3. isAccount() leans on the same order.
    static constexpr const char* ids[] = {"rezur", "dashboard", "playlists", "profiles"};
    return ids[value_.index()];
}

std::string FreshInstallGuard::LeftoverItem::title() const {
    const foundation::Bundle& bundle = bundle_ ? *bundle_ : foundation::Bundle::main();
    return std::visit(Overloaded{
                          [](const Rezur&) { return std::string("Rezur"); },
                          [](const Dashboard&) { return std::string("ORVANIX Dashboard"); },
                          [&](const Playlists&) { return bundle.localizedString("Playlists"); },
                          [&](const Profiles&) { return bundle.localizedString("Profiles"); },
                      },
                      value_);
}

std::optional<std::string> FreshInstallGuard::LeftoverItem::detail() const {
    return std::visit(Overloaded{
                          [](const Rezur& r) { return nonEmpty(r.email); },
                          [](const Dashboard& d) { return nonEmpty(d.email); },
                          [](const Playlists& p) { return namesSummary(p.names); },
                          [](const Profiles& p) { return namesSummary(p.names); },
                      },
                      value_);
}

// ---- the guard ----

FreshInstallGuard::FreshInstallGuard(Services services) : services_(std::move(services)) {
    // These three pointers are later used without a null check, so they are filled here. The
    // service pointers may stay null; the check then skips that service.
    if (!services_.defaults) services_.defaults = &foundation::UserDefaults::standard();
    if (!services_.bundle) services_.bundle = &foundation::Bundle::main();
    if (!services_.logger) services_.logger = &IPTVLogger::shared();
}

// shared() reads the provider only when it builds the guard, so a call after that changes nothing
// in the existing guard.
void FreshInstallGuard::setSharedServicesProvider(std::function<Services()> provider) {
    std::lock_guard lock(providerLock);
    sharedProvider = std::move(provider);
}

std::shared_ptr<FreshInstallGuard> FreshInstallGuard::shared() {
    static std::shared_ptr<FreshInstallGuard> instance = [] {
        std::function<Services()> provider;
        {
            // The provider is copied under the lock and called outside it, so it may itself call
            // setSharedServicesProvider without a deadlock.
            std::lock_guard lock(providerLock);
            provider = sharedProvider;
        }
        return std::make_shared<FreshInstallGuard>(provider ? provider() : Services{});
    }();
    return instance;
}

void FreshInstallGuard::startCheckIfNeeded() {
    // The handle stays set after the check has ended, so a guard checks at most once.
    if (checkTask_) return;
    // The guard keeps the task handle, so a strong capture could keep the guard alive through its
    // own task. The guard must be owned by a shared_ptr, or the weak pointer is empty and no check
    // runs.
    std::weak_ptr<FreshInstallGuard> weak = weak_from_this();
    checkTask_ = dispatch::spawn(dispatch::mainExecutor(), [weak]() -> dispatch::Task<void> {
        if (auto self = weak.lock()) co_await self->runCheck();
    });
}

void FreshInstallGuard::settle(bool restore) {
    // Stored before anyone is resumed, so later callers find the answer here. The waiters are
    // moved out first, so that the loop does not walk a vector that resumed code may change.
    resolvedRestore_ = restore;
    auto waiting = std::exchange(waiters_, {});
    for (auto& w : waiting) w.resume(restore);
}

dispatch::Task<void> FreshInstallGuard::runCheck() {
    // Holds the guard for the whole coroutine, as members are used after the suspensions below.
    auto self = shared_from_this();
    auto& defaults = *services_.defaults;
    const auto& log = services_.logger->generalLogger;
    if (defaults.boolValue(checkedKey)) {
        settle(true);
        co_return;
    }

    std::vector<LeftoverItem> items;
    std::vector<std::string> unavailable;

    if (services_.rezurClient) {
        auto session = co_await services_.rezurClient->storedSession();
        if (session.status == StoredSignInLookup::Status::found)
            items.emplace_back(LeftoverItem::Rezur{session.email}, services_.bundle);
        if (session.status == StoredSignInLookup::Status::unavailable) unavailable.push_back("Rezur sign-in");
    }
    if (services_.authClient) {
        auto user = services_.authClient->currentUser();
        if (user.status == StoredSignInLookup::Status::found)
            items.emplace_back(LeftoverItem::Dashboard{user.email}, services_.bundle);
        if (user.status == StoredSignInLookup::Status::unavailable) unavailable.push_back("dashboard sign-in");
    }
    if (services_.playlistStore) {
        std::vector<std::string> names;
        try {
            for (const auto& p : co_await services_.playlistStore->loadAllConfigurations()) names.push_back(p.name);
        } catch (const AccountStoreUnavailableError&) {
            unavailable.push_back("playlists");
        } catch (...) {
            // Unreadable stored playlists count as none.
        }
        if (!names.empty()) items.emplace_back(LeftoverItem::Playlists{std::move(names)}, services_.bundle);
    }
    if (services_.profileManager) {
        // Asked first, so that a roster that cannot be read is noted as unavailable and not passed
        // over as having no profiles.
        if (services_.profileManager->isRosterUnavailable()) {
            unavailable.push_back("profiles");
        } else if (services_.profileManager->hasRestorableProfiles()) {
            items.emplace_back(LeftoverItem::Profiles{services_.profileManager->profileNames()}, services_.bundle);
        }
    }

    checkIncomplete_ = !unavailable.empty();
    if (checkIncomplete_) {
        std::string what;
        for (const auto& u : unavailable) what += (what.empty() ? "" : ", ") + u;
        log.info("Fresh-install check incomplete, store unavailable for: " + what +
                 "; checking again at the next launch");
    }

    if (items.empty()) {
        // The marker is set only if every store asked could be read. An incomplete check without
        // items still settles with true, so the launch goes on with the sign-ins kept.
        if (!checkIncomplete_) defaults.set(checkedKey, true);
        settle(true);
        co_return;
    }
    // There is no settle here: waiters stay parked until applyResolution ends. The marker stays
    // unset too, so quitting without an answer leads to a new check at the next launch.
    requiredUserDecision_ = true;
    pendingDecision = std::move(items);
}

dispatch::Task<bool> FreshInstallGuard::awaitRestoreDecision() {
    auto self = shared_from_this();
    startCheckIfNeeded();
    auto task = *checkTask_;
    co_await task.value();
    // The answer may already be there. This has to be tested before parking, because settle runs
    // once and a waiter added after it would never be resumed.
    if (resolvedRestore_) co_return *resolvedRestore_;
    co_return co_await dispatch::withCheckedContinuation<bool>(
        [this](dispatch::Continuation<bool> c) { waiters_.push_back(std::move(c)); });
}

void FreshInstallGuard::continueRestoring(const std::set<std::string>& selection) {
    auto pending = pendingDecision.get();
    if (!pending) return;
    bool restoreAccounts = false;
    for (const auto& item : *pending) {
        // One selected account item is enough to keep both sign-ins: {"rezur"} gives true although
        // "dashboard" is not in the selection.
        if (item.isAccount() && selection.contains(item.id())) restoreAccounts = true;
    }
    resolve(selection, restoreAccounts);
}

void FreshInstallGuard::resolve(const std::set<std::string>& keeping, bool restoreAccounts) {
    auto pending = pendingDecision.get();
    // While the deletions run, isResolving turns a second answer away; afterwards the cleared
    // pendingDecision does.
    if (!pending || isResolving.get()) return;
    isResolving = true;
    if (checkIncomplete_) {
        // What could not be read was never offered; the next launch looks again.
        services_.logger->generalLogger.info("Fresh-install answer applied to a partial check; the marker stays unset");
    } else {
        // Written before the deletions are spawned, so an app that ends midway does not ask again.
        services_.defaults->set(checkedKey, true);
    }
    std::vector<LeftoverItem> discarding;
    for (const auto& item : *pending) {
        if (!keeping.contains(item.id())) discarding.push_back(item);
    }
    std::weak_ptr<FreshInstallGuard> weak = weak_from_this();
    (void)dispatch::spawn(dispatch::mainExecutor(),
                          [weak, discarding = std::move(discarding), restoreAccounts]() -> dispatch::Task<void> {
                              if (auto self = weak.lock()) co_await self->applyResolution(discarding, restoreAccounts);
                          });
}

dispatch::Task<void> FreshInstallGuard::applyResolution(std::vector<LeftoverItem> discarding, bool restoreAccounts) {
    auto self = shared_from_this();
    // Discarded account items match neither branch: what happens to the sign-ins is told only by
    // the bool passed to settle.
    for (const auto& item : discarding) {
        if (std::holds_alternative<LeftoverItem::Playlists>(item.value()) && services_.playlistStore) {
            std::optional<std::vector<MultiPlaylistConfiguration>> stored;
            try {
                // Loaded again because the items carry only names, while deleting needs the whole
                // configurations.
                stored = co_await services_.playlistStore->loadAllConfigurations();
            } catch (...) {
                stored.reset();  // nothing is deleted from a store that cannot be read
            }
            if (stored) {
                for (const auto& configuration : *stored) {
                    try {
                        co_await services_.playlistStore->deleteConfiguration(configuration);
                    } catch (...) {
                        // The store logged it; go on with the next one.
                    }
                }
                // Reloaded even after single deletions failed, so the manager reads what is really
                // left in the store.
                if (auto manager = playlistManager_.lock()) {
                    co_await manager->loadPlaylists();
                    co_await manager->loadActiveSelection();
                }
            }
        } else if (std::holds_alternative<LeftoverItem::Profiles>(item.value()) && services_.profileManager) {
            services_.profileManager->discardPreviousInstallRoster();
        }
    }
    // Cleared before settle, so a resumed waiter sees no pending question and no running
    // resolution.
    pendingDecision = std::nullopt;
    isResolving = false;
    settle(restoreAccounts);
}

}  // namespace orvane
