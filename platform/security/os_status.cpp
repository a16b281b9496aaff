/*
 * Turns a keychain result code into an English sentence by a linear search of a constant table,
 * and falls back to the bare number when the table has no entry.
 */
#include "platform/security/os_status.h"

#include <string_view>

namespace security {
namespace {

struct StatusText {
    OSStatus status;
    std::string_view message;
};

// Order does not matter, but a status listed twice would show only its first text. A new code
// without an entry here still works and logs as its number.
constexpr StatusText kStatusTexts[] = {
    {errSecSuccess, "The operation succeeded."},
    {errSecIO, "The keychain store could not be read or written."},
    {errSecParam, "A value passed to the keychain was not valid."},
    {errSecAllocate, "Memory could not be allocated."},
    {errSecNotAvailable, "The keychain store cannot be used."},
    {errSecAuthFailed, "Authentication failed."},
    {errSecDuplicateItem, "An item with this service and account already exists."},
    {errSecItemNotFound, "No item with this service and account was found."},
    {errSecInteractionNotAllowed, "The keychain is locked; its items cannot be reached until it is unlocked."},
    {errSecDecode, "The stored item could not be decoded."},
    {errSecMissingEntitlement, "The program is not allowed to use this keychain item."},
};

}  // namespace

std::string statusMessage(OSStatus status) {
    for (const auto& entry : kStatusTexts)
        if (entry.status == status) return std::string(entry.message);
    // For example, -1 is not in the table and gives "OSStatus -1".
    return "OSStatus " + std::to_string(status);
}

}  // namespace security
