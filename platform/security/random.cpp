/*
 * Fills buffers from OpenSSL's generator and reports failure to the caller instead of returning
 * partial results. A process-wide counter, raised while a ScopedRandomFailure lives, makes
 * fillSecureRandom refuse, and secureRandomBytes with it.
 */
#include "platform/security/random.h"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <vector>

namespace security {
namespace {
// A count and not a flag, so that nested or overlapping scopes keep the failure on until the last
// one ends.
std::atomic<int> failures{0};
}

bool fillSecureRandom(std::uint8_t* bytes, std::size_t count) {
    if (failures.load(std::memory_order_acquire) > 0) return false;
    while (count > 0) {
        // RAND_bytes takes an int length, so a larger request is served in pieces of at most
        // INT_MAX bytes. On a failure part-way, the earlier pieces stay written and the caller
        // must discard them.
        int n = static_cast<int>(std::min<std::size_t>(count, INT_MAX));
        if (RAND_bytes(bytes, n) != 1) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<foundation::Data> secureRandomBytes(std::size_t count) {
    // A count of 0 skips the loop and gives empty Data, not nullopt, unless a failure scope is
    // active.
    std::vector<std::uint8_t> bytes(count);
    if (!fillSecureRandom(bytes.data(), count)) return std::nullopt;
    return foundation::Data(std::move(bytes));
}

ScopedRandomFailure::ScopedRandomFailure() { failures.fetch_add(1, std::memory_order_acq_rel); }
ScopedRandomFailure::~ScopedRandomFailure() { failures.fetch_sub(1, std::memory_order_acq_rel); }

}  // namespace security
