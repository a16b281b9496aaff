#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/services/foundation/fresh_install_collaborators.h"
#include "app/services/rezur/rezur_keychain.h"
#include "app/services/rezur/rezur_session.h"
#include "platform/dispatch/actor.h"
#include "platform/dispatch/task.h"

namespace security {
class Keychain;
}

namespace orvane {

class IPTVLogger;

// The app's one client of the Rezur service. It owns the account's stored session: the keychain
// item "rezur.session" of the service "com.Orvane.rezur", read once per process on first use and
// kept in memory from then on (changes made to the item elsewhere are not seen).
//
// The session is in one of three states: not loaded yet, loaded without a session, loaded with a
// session. A keychain that cannot be read, or an item that does not hold a session, reads as no
// session and leaves the item as it is.
//
// An actor: its calls run one at a time on its own executor. It is also the fresh-install guard's
// reader of a session left behind by an earlier install.
class RezurClient final : public dispatch::Actor, public RezurSessionProviding {
public:
    static constexpr const char* keychainService = "com.Orvane.rezur";
    static constexpr const char* sessionKeychainKey = "rezur.session";

    // `store`: where the session item lives; `logger`: the shared logger when null.
    explicit RezurClient(security::Keychain& store, const IPTVLogger* logger = nullptr);

    // The one client, over the process-wide keychain.
    static std::shared_ptr<RezurClient> shared();

    // The stored session; the first call loads it from the keychain. Never fails.
    dispatch::Task<std::optional<RezurSession>> currentSession();
    // Forgets a session left in the keychain by an earlier install the user chose not to keep:
    // when there is one, it is cleared and deleted from the keychain, with a log line. Never fails.
    dispatch::Task<void> clearStaleSession();
    // Keeps `session` in memory and in the keychain (none deletes the item). A refused keychain
    // write leaves the session in memory only, until the next launch.
    dispatch::Task<void> persist(std::optional<RezurSession> session);

    // ---- RezurSessionProviding ----
    // Found (with the account's e-mail) or missing; unavailable when the keychain could not be
    // read, so a locked keychain is never taken for "nothing left over".
    dispatch::Task<StoredSignInLookup> storedSession() override;

private:
    const std::optional<RezurSession>& loadedSession();
    void clearSession();

    RezurKeychain keychain_;
    const IPTVLogger* logger_;
    std::optional<RezurSession> cachedSession_;
    bool didLoadSession_ = false;
    // The one load could not read the keychain.
    bool loadFailed_ = false;
};

}  // namespace orvane
