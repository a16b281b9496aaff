#pragma once

// The device-wide content lock: a PIN that, while the lock is on, makes the app treat content as
// restricted. Keeps the salted PIN hash (never the PIN) and the count of wrong PINs with the
// lockout they cause in the settings store, so closing the prompt or restarting the app does not
// give an attacker fresh attempts. Main executor only.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/model/playlist/raw_values.h"
#include "platform/combine/published.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"

namespace foundation {
class UserDefaults;
}

namespace orvane {

class ContentLockManager final : public combine::ObservableObject {
public:
    enum class Prompt { createPIN, unlock };

    static constexpr const char* pinSaltKey = "contentLock.pinSalt";
    static constexpr const char* pinHashKey = "contentLock.pinHash";
    static constexpr const char* failedAttemptsKey = "contentLock.failedAttempts";
    static constexpr const char* lockoutUntilKey = "contentLock.lockoutUntil";
    static constexpr int maxFailedAttempts = 5;
    static constexpr double lockoutSeconds = 30;
    static constexpr std::uint32_t pbkdf2Rounds = 100000;

    struct Seams {
        std::function<foundation::Date()> now;
        std::function<std::optional<foundation::Data>(std::size_t)> randomBytes;
    };
    // Over the given store (the standard one for the app); the clock and random source are seams.
    explicit ContentLockManager(foundation::UserDefaults& defaults, Seams seams = {});
    static std::shared_ptr<ContentLockManager> shared();

    combine::Published<bool> isLocked{this, false};
    combine::Published<std::optional<Prompt>> prompt{this, std::nullopt};
    foundation::UserDefaults& defaults;

    bool hasPIN() const;
    // Stores a fresh salt and the PIN's hash, closes the prompt and locks. False (nothing stored)
    // when no strong salt can be drawn.
    bool setPIN(const std::string& pin);
    // A match unlocks, closes the prompt and clears the wrong-PIN count. A wrong PIN counts towards
    // the lockout; while locked out every PIN is refused unchecked.
    bool verifyPIN(const std::string& pin);
    void toggleLock();
    // Only while unlocked: forgets the PIN (the next "Lock" asks for a new one).
    void removePIN();

    int failedAttempts() const;
    // Seconds left of the lockout, or nothing when PINs may be tried.
    std::optional<double> lockoutRemaining() const;

private:
    void recordFailedAttempt();
    void clearFailedAttempts();
    Seams seams_;
};

template <>
struct RawValues<ContentLockManager::Prompt> {
    static constexpr std::string_view typeName = "ContentLockManager.Prompt";
    using E = ContentLockManager::Prompt;
    static constexpr std::array<std::pair<E, std::string_view>, 2> table{{
        {E::createPIN, "createPIN"},
        {E::unlock, "unlock"},
    }};
};

}  // namespace orvane
