#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/security/keychain.h"
#include "platform/security/os_status.h"

namespace orvane {

// Text values in generic-password items of one keychain service, readable after first unlock and
// kept on this device. Holds no mutable state.
//
// A write replaces an item in place, so a refused write leaves the previous value readable; a locked
// keychain is an error, never an empty answer, so that callers cannot mistake it for "nothing
// stored" and write over the real item later.
class KeychainManager {
public:
    // The one failure: a keychain status other than the expected ones.
    class KeychainError final : public std::exception {
    public:
        explicit KeychainError(security::OSStatus status);
        static KeychainError unhandled(security::OSStatus status) { return KeychainError(status); }

        security::OSStatus status() const { return status_; }
        // The keychain cannot be reached right now (locked): the item may well exist.
        bool isUnavailable() const { return status_ == security::errSecInteractionNotAllowed; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        security::OSStatus status_;
        std::string description_;
    };

    explicit KeychainManager(std::string service, security::Keychain& keychain = security::Keychain::shared());

    const std::string& service() const { return service_; }

    // Stores the text's UTF-8 bytes under `key`. Throws KeychainError when the keychain refuses;
    // the item then keeps its previous value.
    void save(std::string_view value, std::string_view key) const;
    // The item's text, or nothing when there is no item or its bytes are not UTF-8. Throws
    // KeychainError for every other status, a locked keychain included (isUnavailable()).
    std::optional<std::string> load(std::string_view key) const;
    // Removes the item; a missing item is no error. Throws KeychainError otherwise.
    void deleteItem(std::string_view key) const;

private:
    // Moves an item read with another accessibility to after-first-unlock, in place; a refusal
    // leaves the item as it was.
    void resave(const foundation::Data& data, std::string_view key) const;

    std::string service_;
    security::Keychain& keychain_;
};

}  // namespace orvane
