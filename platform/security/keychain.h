#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/data.h"
#include "platform/security/byte_view.h"
#include "platform/security/os_status.h"

namespace security {

// When an item may be read. Kept with the item; the store itself has one lock state (see
// KeychainFaults::setLocked), so the classes differ only in what a reader asks for and finds.
enum class Accessibility {
    whenUnlocked,
    afterFirstUnlock,
    whenPasscodeSetThisDeviceOnly,
    whenUnlockedThisDeviceOnly,
    afterFirstUnlockThisDeviceOnly,
};

struct AccessibilityName {
    Accessibility accessibility;
    std::string_view raw;
};
inline constexpr AccessibilityName kAccessibilityNames[] = {
    {Accessibility::whenUnlocked, "whenUnlocked"},
    {Accessibility::afterFirstUnlock, "afterFirstUnlock"},
    {Accessibility::whenPasscodeSetThisDeviceOnly, "whenPasscodeSetThisDeviceOnly"},
    {Accessibility::whenUnlockedThisDeviceOnly, "whenUnlockedThisDeviceOnly"},
    {Accessibility::afterFirstUnlockThisDeviceOnly, "afterFirstUnlockThisDeviceOnly"},
};
constexpr std::string_view toRaw(Accessibility accessibility) {
    for (const auto& entry : kAccessibilityNames)
        if (entry.accessibility == accessibility) return entry.raw;
    return {};
}
constexpr std::optional<Accessibility> accessibilityFromRaw(std::string_view raw) {
    for (const auto& entry : kAccessibilityNames)
        if (entry.raw == raw) return entry.accessibility;
    return std::nullopt;
}

// What a read gives: the status, and on success the item's data and accessibility.
struct KeychainReadResult {
    OSStatus status = errSecItemNotFound;
    foundation::Data data;
    Accessibility accessibility = Accessibility::afterFirstUnlock;

    bool found() const { return status == errSecSuccess; }
};

// The accounts of one service, sorted; errSecItemNotFound when there are none.
struct KeychainAccountsResult {
    OSStatus status = errSecItemNotFound;
    std::vector<std::string> accounts;
};

enum class KeychainOperation { add, update, copy, remove, copyAll };

// Generic-password items, each addressed by service and account (both case-sensitive), holding
// bytes and an accessibility class.
//
// Storage: one file per item in the store's folder (FileLocations::configDirectory()/keychain by
// default, outside the settings and caches), named by the SHA-256 of service, a zero byte and
// account, in hex. Folder 0700, files 0600. The data is sealed with AES-256-GCM under a 32-byte
// master key kept in the same folder ("master.key", 0600, made on first use) with a fresh nonce per
// write; service, account and accessibility are authenticated with it, so an item file cannot be
// moved to another name or edited unnoticed. This keeps secrets out of settings files, backups of
// them and tools that scan the config folder; it does not protect against the same user, who can
// read the key as well.
//
// Every write goes to a temporary file that is synced and then renamed over the item, so a crash
// leaves either the old item or the new one, never a torn one. Leftover temporary files are ignored
// and swept when older than ten minutes.
//
// Thread-safe: one lock serialises the calls of an instance. Two instances (or two processes) on
// one folder see each other's items, but their writes are not ordered with each other.
class Keychain {
public:
    // A store that follows FileLocations: its folder is looked up at every call, so a test's file
    // root (ScopedFileRoot) moves it too.
    Keychain();
    // A store in a fixed folder.
    explicit Keychain(std::filesystem::path directory);
    ~Keychain();
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

    // The process-wide store, following FileLocations.
    static Keychain& shared();

    // A new item; errSecDuplicateItem (and the old item untouched) when one exists.
    OSStatus add(std::string_view service, std::string_view account, ByteView data,
                 Accessibility accessibility = Accessibility::afterFirstUnlock);
    // Replaces an existing item's data (and its accessibility when given); errSecItemNotFound when
    // there is none.
    OSStatus update(std::string_view service, std::string_view account, ByteView data,
                    std::optional<Accessibility> accessibility = std::nullopt);
    KeychainReadResult copy(std::string_view service, std::string_view account) const;
    // errSecItemNotFound when there was nothing to delete.
    OSStatus deleteItem(std::string_view service, std::string_view account);
    // Deletes every item of a service; errSecItemNotFound when it had none.
    OSStatus deleteAll(std::string_view service);
    KeychainAccountsResult copyAll(std::string_view service) const;

    // The folder the next call uses.
    std::filesystem::path directory() const;

    struct Impl;

private:
    friend class KeychainFaults;
    std::unique_ptr<Impl> impl_;
};

// Faults for tests, set on one store (the shared one by default). Every fault set through an
// object is cleared when it goes.
//
// - refuseNext / refuseAll: the operation answers with the given status and changes nothing.
// - setLocked(true): every call answers errSecInteractionNotAllowed, reads included (a locked store
//   is never reported as empty), until setLocked(false).
// - crashNextWrite: the next add or update stops half-way through writing its temporary file, as
//   if the process died there, and answers errSecIO; the old item stays whole.
class KeychainFaults {
public:
    explicit KeychainFaults(Keychain& keychain = Keychain::shared());
    ~KeychainFaults();
    KeychainFaults(const KeychainFaults&) = delete;
    KeychainFaults& operator=(const KeychainFaults&) = delete;

    void refuseNext(KeychainOperation operation, OSStatus status);
    void refuseAll(KeychainOperation operation, OSStatus status);
    void refuseNextAdd(OSStatus status) { refuseNext(KeychainOperation::add, status); }
    void refuseNextUpdate(OSStatus status) { refuseNext(KeychainOperation::update, status); }
    void setLocked(bool locked);
    void crashNextWrite();
    void clear();

private:
    Keychain& keychain_;
};

}  // namespace security
