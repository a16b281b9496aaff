/*
 * Turns the keychain's status codes into three outcomes for a text item: a value, nothing, or a
 * thrown KeychainError. The service name is fixed at construction, and the caller supplies the
 * key.
 */
#include "app/services/rezur/rezur_keychain.h"

#include "platform/foundation/text.h"
#include "platform/security/keychain.h"

namespace orvane {

RezurKeychain::KeychainError::KeychainError(security::OSStatus status)
    : std::runtime_error("Rezur keychain error: " + security::statusMessage(status)), status_(status) {}

RezurKeychain::RezurKeychain(std::string service, security::Keychain& store)
    : service(std::move(service)), store_(store) {}

std::optional<std::string> RezurKeychain::read(const std::string& key) const {
    auto result = store_.copy(service, key);
    // Tested before the general failure check, so a missing item reads as none and does not throw.
    if (result.status == security::errSecItemNotFound) return std::nullopt;
    if (result.status != security::errSecSuccess) throw KeychainError(result.status);
    std::string text(result.data.view());
    if (!foundation::isValidUTF8(text)) return std::nullopt;
    return text;
}

void RezurKeychain::set(const std::string& text, const std::string& key) {
    // Replacing in place keeps the old item whole when the write is refused; a delete followed by
    // a refused add would lose it.
    security::ByteView bytes(text);
    auto status = store_.update(service, key, bytes, security::Accessibility::afterFirstUnlock);
    // Only a missing item leads to the add; another failed update keeps its status and is thrown
    // below.
    if (status == security::errSecItemNotFound)
        status = store_.add(service, key, bytes, security::Accessibility::afterFirstUnlock);
    if (status != security::errSecSuccess) throw KeychainError(status);
}

// The status is dropped, so a caller cannot tell a refused delete from a successful one.
void RezurKeychain::deleteItem(const std::string& key) { (void)store_.deleteItem(service, key); }

}  // namespace orvane
