#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/foundation/data.h"

namespace security {

// Bytes from the system's cryptographically secure generator, or nullopt when it fails (callers
// that need randomness for a secret refuse to go on rather than use weaker bytes).
std::optional<foundation::Data> secureRandomBytes(std::size_t count);
// Fills [bytes, bytes + count); false on failure.
bool fillSecureRandom(std::uint8_t* bytes, std::size_t count);

// While one lives, the secure generator fails. For tests of the refusal paths.
class ScopedRandomFailure {
public:
    ScopedRandomFailure();
    ~ScopedRandomFailure();
    ScopedRandomFailure(const ScopedRandomFailure&) = delete;
    ScopedRandomFailure& operator=(const ScopedRandomFailure&) = delete;
};

}  // namespace security
