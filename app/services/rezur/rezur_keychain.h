#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/security/os_status.h"

namespace security {
class Keychain;
}

namespace orvane {

// The Rezur account's keychain items: generic passwords of one service, each holding UTF-8 text
// under an account name (the key). Thread-safe as the keychain is.
class RezurKeychain {
public:
    // A read or write the keychain refused; carries its status.
    class KeychainError : public std::runtime_error {
    public:
        enum class Case { unhandled };
        explicit KeychainError(security::OSStatus status);
        Case errorCase() const { return Case::unhandled; }
        security::OSStatus status() const { return status_; }

    private:
        security::OSStatus status_;
    };

    RezurKeychain(std::string service, security::Keychain& store);

    const std::string service;

    // The item's text; none when there is no item or its data is not UTF-8. Throws KeychainError
    // for any other failure (a locked keychain is not an empty one).
    std::optional<std::string> read(const std::string& key) const;
    // Stores the text under the key, readable after the first unlock; throws KeychainError when
    // the keychain refuses it (the previous item then stays whole).
    void set(const std::string& text, const std::string& key);
    // Removes the item; a missing item or a refusal is ignored.
    void deleteItem(const std::string& key);

private:
    security::Keychain& store_;
};

}  // namespace orvane
