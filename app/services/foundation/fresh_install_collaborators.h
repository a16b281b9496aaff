#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/model/playlist/multi_playlist_configuration.h"
#include "app/services/foundation/profile_managing.h"
#include "platform/dispatch/task.h"

namespace orvane {

// Thrown by readers of the keychain-backed shared account store when it cannot be read now (the
// keychain is locked, or failed): the data may well be there, so the caller must neither take
// the answer as "nothing stored" nor act on it as such.
class AccountStoreUnavailableError : public std::runtime_error {
public:
    AccountStoreUnavailableError() : std::runtime_error("The shared account store is unavailable") {}
};

// A stored sign-in as a leftover check sees it.
struct StoredSignInLookup {
    enum class Status { found, missing, unavailable };
    Status status = Status::missing;
    std::optional<std::string> email;  // of a found sign-in

    static StoredSignInLookup found(std::optional<std::string> email) { return {Status::found, std::move(email)}; }
    static StoredSignInLookup missing() { return {}; }
    static StoredSignInLookup unavailable() { return {Status::unavailable, std::nullopt}; }
};

// The playlist store: the configured playlists kept in the shared account store.
class PlaylistStoring {
public:
    virtual ~PlaylistStoring() = default;
    // Stored order. Throws AccountStoreUnavailableError when the store cannot be read now, and
    // other errors when the stored data is unreadable.
    virtual dispatch::Task<std::vector<MultiPlaylistConfiguration>> loadAllConfigurations() = 0;
    virtual dispatch::Task<void> deleteConfiguration(MultiPlaylistConfiguration configuration) = 0;
};

// The Rezur service client's stored session (read on the client's own executor).
class RezurSessionProviding {
public:
    virtual ~RezurSessionProviding() = default;
    virtual dispatch::Task<StoredSignInLookup> storedSession() = 0;
};

// The account service's authentication client: whether a user is signed in, and the e-mail.
class AccountAuthenticating {
public:
    virtual ~AccountAuthenticating() = default;
    virtual StoredSignInLookup currentUser() = 0;
};

}  // namespace orvane
