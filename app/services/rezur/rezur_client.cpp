/*
 * Keeps one account session in memory in front of its keychain item and answers from that copy.
 * The coroutines first await isolated(), so the cached session and its two flags are touched only
 * on the actor and need no lock. Reading goes through one lazy load, while persisting and clearing
 * set the flags themselves, so a later read does not go back to the keychain.
 */
#include "app/services/rezur/rezur_client.h"

#include "app/services/foundation/iptv_logger.h"
#include "platform/foundation/json_coder.h"
#include "platform/security/keychain.h"

namespace orvane {

RezurClient::RezurClient(security::Keychain& store, const IPTVLogger* logger)
    : Actor("com.orvane.rezur.client"),
      keychain_(keychainService, store),
      logger_(logger ? logger : &IPTVLogger::shared()) {}

std::shared_ptr<RezurClient> RezurClient::shared() {
    static const std::shared_ptr<RezurClient> instance = std::make_shared<RezurClient>(security::Keychain::shared());
    return instance;
}

const std::optional<RezurSession>& RezurClient::loadedSession() {
    if (didLoadSession_) return cachedSession_;
    // Set before the read, so a load that fails or finds no session still counts as the one load
    // and is not tried again.
    didLoadSession_ = true;
    std::optional<std::string> text;
    try {
        text = keychain_.read(sessionKeychainKey);
    } catch (const RezurKeychain::KeychainError&) {
        loadFailed_ = true;
    }
    if (text) {
        try {
            cachedSession_ = foundation::JSONDecoder().decode<RezurSession>(*text);
        } catch (const std::exception&) {
            // Not a session: read as none, and the item stays until a sign-in replaces it.
        }
    }
    return cachedSession_;
}

void RezurClient::clearSession() {
    cachedSession_.reset();
    didLoadSession_ = true;
    // Memory is now the truth, so an earlier failed read must not make storedSession() answer
    // unavailable.
    loadFailed_ = false;
    keychain_.deleteItem(sessionKeychainKey);
}

dispatch::Task<std::optional<RezurSession>> RezurClient::currentSession() {
    co_await isolated();
    co_return loadedSession();
}

dispatch::Task<void> RezurClient::clearStaleSession() {
    co_await isolated();
    if (!loadedSession()) co_return;
    clearSession();
    logger_->generalLogger.info("[Rezur] Cleared stale Keychain session left over from a previous install");
}

dispatch::Task<void> RezurClient::persist(std::optional<RezurSession> session) {
    co_await isolated();
    cachedSession_ = session;
    didLoadSession_ = true;
    loadFailed_ = false;
    if (!session) {
        keychain_.deleteItem(sessionKeychainKey);
        co_return;
    }
    std::optional<std::string> text;
    try {
        text = foundation::JSONEncoder().encodeToString(*session);
    } catch (const std::exception&) {
        text.reset();
    }
    // A session that cannot be encoded removes the old item, or the next launch would load the
    // previous session in its place.
    if (!text) {
        keychain_.deleteItem(sessionKeychainKey);
        co_return;
    }
    try {
        keychain_.set(*text, sessionKeychainKey);
    } catch (const RezurKeychain::KeychainError&) {
        // Kept in memory for this run.
    }
}

dispatch::Task<StoredSignInLookup> RezurClient::storedSession() {
    co_await isolated();
    if (const auto& session = loadedSession()) co_return StoredSignInLookup::found(session->email);
    // The flag means something only after loadedSession() has run, so this check has to come
    // second.
    if (loadFailed_) co_return StoredSignInLookup::unavailable();
    co_return StoredSignInLookup::missing();
}

}  // namespace orvane
