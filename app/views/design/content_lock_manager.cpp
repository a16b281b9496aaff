/*
 * Holds the state of the PIN lock and persists what must outlive the process. Toggling either
 * locks at once or sets a prompt; the PIN entered there comes back through setPIN or verifyPIN,
 * which clear the prompt when they succeed. The salt, the hash, the wrong-PIN count and the end of
 * a lockout live in the settings store, while the locked flag is worked out from the store at
 * construction.
 */
#include "app/views/design/content_lock_manager.h"

#include <algorithm>

#include "platform/foundation/user_defaults.h"
#include "platform/oslog/logger.h"
#include "platform/security/key_derivation.h"
#include "platform/security/random.h"

namespace orvane {

namespace {
const oslog::Logger& lockLog() {
    static const oslog::Logger log("com.Orvane.iptv", "ContentLock");
    return log;
}
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// Setting and verifying both go through here. The rounds and the hash length are not stored beside
// the hash, so changing either makes PINs that are already stored stop matching.
foundation::Data derive(const std::string& pin, const foundation::Data& salt) {
    return security::pbkdf2Sha256(pin, salt, ContentLockManager::pbkdf2Rounds, kHashBytes);
}

// Compares without stopping at the first differing byte.
bool sameBytes(const foundation::Data& a, const foundation::Data& b) {
    // Besides settling the answer, this keeps the loop from reading past the end of the shorter
    // buffer.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // A bit once set stays set: bytes 0x0F and 0x0E leave 1 in the result, and later equal bytes
    // cannot clear it.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= a.data()[i] ^ b.data()[i];
    return diff == 0;
}
}  // namespace

ContentLockManager::ContentLockManager(foundation::UserDefaults& store, Seams seams)
    : defaults(store), seams_(std::move(seams)) {
    if (!seams_.now) seams_.now = [] { return foundation::Date::now(); };
    if (!seams_.randomBytes) seams_.randomBytes = [](std::size_t n) { return security::secureRandomBytes(n); };
    // Being unlocked is not persisted, so a restart with a stored PIN begins locked.
    isLocked = hasPIN();
}

std::shared_ptr<ContentLockManager> ContentLockManager::shared() {
    static auto lock = std::make_shared<ContentLockManager>(foundation::UserDefaults::standard());
    return lock;
}

bool ContentLockManager::hasPIN() const {
    // Tests presence only. A pair that no longer decodes still counts as a PIN, so the lock stays
    // on and verifyPIN refuses.
    return defaults.string(pinHashKey).has_value() && defaults.string(pinSaltKey).has_value();
}

bool ContentLockManager::setPIN(const std::string& pin) {
    auto salt = seams_.randomBytes(kSaltBytes);
    // Both refusals come before the first write, so a failure leaves an earlier PIN and its
    // attempt count as they were.
    if (!salt || salt->size() != kSaltBytes) {
        lockLog().error("SecRandomCopyBytes failed; refusing to set a PIN with a weak salt");
        return false;
    }
    auto hash = derive(pin, *salt);
    if (hash.size() != kHashBytes) return false;
    defaults.set(pinSaltKey, foundation::DefaultsValue(salt->base64EncodedString()));
    defaults.set(pinHashKey, foundation::DefaultsValue(hash.base64EncodedString()));
    clearFailedAttempts();
    prompt = std::nullopt;
    isLocked = true;
    return true;
}

bool ContentLockManager::verifyPIN(const std::string& pin) {
    // Returns before anything is counted, so tries during a lockout do not lengthen it.
    if (lockoutRemaining()) return false;
    auto saltText = defaults.string(pinSaltKey);
    auto hashText = defaults.string(pinHashKey);
    auto salt = saltText ? foundation::Data::fromBase64(*saltText) : std::nullopt;
    auto stored = hashText ? foundation::Data::fromBase64(*hashText) : std::nullopt;
    // A missing or undecodable half is counted like a wrong PIN.
    if (!salt || !stored) {
        recordFailedAttempt();
        return false;
    }
    if (!sameBytes(derive(pin, *salt), *stored)) {
        recordFailedAttempt();
        return false;
    }
    clearFailedAttempts();
    prompt = std::nullopt;
    isLocked = false;
    return true;
}

void ContentLockManager::toggleLock() {
    // Unlocking only asks here; the flag is cleared by verifyPIN after a match.
    if (isLocked.get())
        prompt = Prompt::unlock;
    else if (hasPIN())
        isLocked = true;
    else
        prompt = Prompt::createPIN;
}

void ContentLockManager::removePIN() {
    if (isLocked.get()) return;
    // The store is not a published property, so observers that show hasPIN() must be told by hand,
    // before the change.
    objectWillChange.send();
    defaults.removeObject(pinSaltKey);
    defaults.removeObject(pinHashKey);
    clearFailedAttempts();
}

int ContentLockManager::failedAttempts() const { return static_cast<int>(defaults.integer(failedAttemptsKey)); }

std::optional<double> ContentLockManager::lockoutRemaining() const {
    auto until = defaults.date(lockoutUntilKey);
    if (!until) return std::nullopt;
    const double left = until->timeIntervalSince(seams_.now());
    // A lockout ending further ahead than one lockout means the clock was set back: it is capped,
    // not extended or dropped.
    if (left <= 0) return std::nullopt;
    return std::min(left, lockoutSeconds);
}

void ContentLockManager::recordFailedAttempt() {
    objectWillChange.send();
    const int count = failedAttempts() + 1;
    // With 4 stored, the next failure makes 5: the count returns to 0 and the end is set 30
    // seconds ahead, so five new tries follow the lockout.
    if (count >= maxFailedAttempts) {
        defaults.set(failedAttemptsKey, foundation::DefaultsValue(std::int64_t{0}));
        defaults.set(lockoutUntilKey, foundation::DefaultsValue(foundation::Date::fromTimeIntervalSinceReferenceDate(
                                          seams_.now().timeIntervalSinceReferenceDate() + lockoutSeconds)));
    } else {
        defaults.set(failedAttemptsKey, foundation::DefaultsValue(std::int64_t{count}));
    }
}

void ContentLockManager::clearFailedAttempts() {
    defaults.removeObject(failedAttemptsKey);
    defaults.removeObject(lockoutUntilKey);
}

}  // namespace orvane
