#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/data.h"
#include "platform/security/keychain.h"

namespace orvane {

// Where the playlist store keeps its records (the playlist list, the selections, the migration
// version and the credentials backup): one value per key in the keychain-backed shared account
// store. The store needs two things of it that a plain key-value interface hides: whether a write
// was taken, and whether a read found nothing or could not look at all.
class PlaylistStoreRecords {
public:
    enum class ReadStatus { found, missing, unavailable };
    struct ReadResult {
        ReadStatus status = ReadStatus::missing;
        foundation::Data data;
        // Why the read could not look (for log lines and errors); empty otherwise.
        std::string reason;

        bool found() const { return status == ReadStatus::found; }
        bool unavailable() const { return status == ReadStatus::unavailable; }
    };

    virtual ~PlaylistStoreRecords() = default;

    virtual ReadResult read(std::string_view key) const = 0;
    // True when the value was stored; on false the previous value is still there.
    virtual bool write(const foundation::Data& data, std::string_view key) = 0;
    // True when the key holds nothing afterwards.
    virtual bool remove(std::string_view key) = 0;
};

// The app's shared account store (SharedAccountDefaults), with its migration of values left in the
// standard defaults. What the shared store uses.
class SharedAccountPlaylistStoreRecords final : public PlaylistStoreRecords {
public:
    ReadResult read(std::string_view key) const override;
    bool write(const foundation::Data& data, std::string_view key) override;
    bool remove(std::string_view key) override;
};

// Records as generic-password items of one keychain service, account = key, data = the bytes: the
// items the shared account store keeps. Writes replace an item in place.
class KeychainPlaylistStoreRecords final : public PlaylistStoreRecords {
public:
    static constexpr const char* sharedAccountService = "com.Orvane.sharedaccount";

    explicit KeychainPlaylistStoreRecords(security::Keychain& keychain = security::Keychain::shared(),
                                          std::string service = sharedAccountService);

    ReadResult read(std::string_view key) const override;
    bool write(const foundation::Data& data, std::string_view key) override;
    bool remove(std::string_view key) override;

private:
    security::Keychain& keychain_;
    std::string service_;
};

}  // namespace orvane
