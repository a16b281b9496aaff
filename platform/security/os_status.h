#pragma once

#include <cstdint>
#include <string>

namespace security {

// Result codes of the keychain calls, with the values callers compare against and log.
using OSStatus = std::int32_t;

inline constexpr OSStatus errSecSuccess = 0;
// Reading or writing the store's files failed (disk full, permissions, the folder is not a folder).
inline constexpr OSStatus errSecIO = -36;
// A bad argument: a service or account that is not valid UTF-8.
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecAllocate = -108;
// No store can be used: its master key cannot be made (no secure random bytes) or read.
inline constexpr OSStatus errSecNotAvailable = -25291;
inline constexpr OSStatus errSecAuthFailed = -25293;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
// The store is locked (the device not yet unlocked since start-up).
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;
// An item's file exists but cannot be decoded or decrypted.
inline constexpr OSStatus errSecDecode = -26275;
// Not produced by the store itself; offered for fault hooks that imitate a refused entitlement.
inline constexpr OSStatus errSecMissingEntitlement = -34018;

// A short generic description of a status, for log lines; unknown codes give "OSStatus <n>".
std::string statusMessage(OSStatus status);

}  // namespace security
