/*
 * Puts the playlist store's records into keychain items by two routes: one class goes through the
 * app-wide shared account store, the other addresses a single keychain service itself. Both turn a
 * keychain answer into found, missing or unavailable, so a caller can tell an absent record from
 * one that could not be looked at. Writes and removals answer with a bool and leave the reaction
 * to a failure to the caller.
 */
#include "app/services/playlist/playlist_store_records.h"

#include "app/services/foundation/shared_account_defaults.h"
#include "platform/security/os_status.h"

namespace orvane {

using security::Accessibility;
using security::OSStatus;

namespace {
// Both readers put this text into `reason` when the status is unavailable; for found and missing
// the reason stays empty.
std::string statusReason(OSStatus status) {
    return "OSStatus " + std::to_string(status) + ", " + security::statusMessage(status);
}
}  // namespace

PlaylistStoreRecords::ReadResult SharedAccountPlaylistStoreRecords::read(std::string_view key) const {
    SharedAccountDefaults::ReadResult result = SharedAccountDefaults::read(key);
    ReadResult out;
    switch (result.status) {
        case SharedAccountDefaults::ReadStatus::found:
            out.status = ReadStatus::found;
            // A found value without data stays found, with zero bytes, so it is not mistaken for a
            // missing key.
            out.data = result.data.value_or(foundation::Data());
            break;
        case SharedAccountDefaults::ReadStatus::missing:
            out.status = ReadStatus::missing;
            break;
        case SharedAccountDefaults::ReadStatus::unavailable:
            out.status = ReadStatus::unavailable;
            out.reason = statusReason(result.keychainStatus);
            break;
    }
    return out;
}

bool SharedAccountPlaylistStoreRecords::write(const foundation::Data& data, std::string_view key) {
    return SharedAccountDefaults::set(data, key);
}

bool SharedAccountPlaylistStoreRecords::remove(std::string_view key) {
    return SharedAccountDefaults::removeObject(key);
}

KeychainPlaylistStoreRecords::KeychainPlaylistStoreRecords(security::Keychain& keychain, std::string service)
    : keychain_(keychain), service_(std::move(service)) {}

PlaylistStoreRecords::ReadResult KeychainPlaylistStoreRecords::read(std::string_view key) const {
    security::KeychainReadResult result = keychain_.copy(service_, key);
    ReadResult out;
    if (result.status == security::errSecSuccess) {
        out.status = ReadStatus::found;
        out.data = std::move(result.data);
    } else if (result.status == security::errSecItemNotFound) {
        out.status = ReadStatus::missing;
    } else {
        // Locked, unreadable or refused: the item may exist, so this is no answer at all.
        out.status = ReadStatus::unavailable;
        out.reason = statusReason(result.status);
    }
    return out;
}

bool KeychainPlaylistStoreRecords::write(const foundation::Data& data, std::string_view key) {
    // Update comes first so that an existing item is replaced in place; add runs when the update
    // says there is no item. Deleting before adding would lose the old value if the add were then
    // refused.
    OSStatus status = keychain_.update(service_, key, data, Accessibility::afterFirstUnlock);
    if (status == security::errSecItemNotFound) {
        status = keychain_.add(service_, key, data, Accessibility::afterFirstUnlock);
        // An item that appeared between the two calls makes the add fail as a duplicate. One more
        // update then stores the value, and its status is the final answer.
        if (status == security::errSecDuplicateItem)
            status = keychain_.update(service_, key, data, Accessibility::afterFirstUnlock);
    }
    return status == security::errSecSuccess;
}

bool KeychainPlaylistStoreRecords::remove(std::string_view key) {
    const OSStatus status = keychain_.deleteItem(service_, key);
    // An item that was not there counts as removed, because the key holds nothing afterwards in
    // both cases.
    return status == security::errSecSuccess || status == security::errSecItemNotFound;
}

}  // namespace orvane
