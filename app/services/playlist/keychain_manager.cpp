#include "app/services/playlist/keychain_manager.h"

#include "platform/foundation/text.h"

namespace orvane {

using security::Accessibility;
using security::OSStatus;

KeychainManager::KeychainError::KeychainError(OSStatus status)
    : status_(status),
      description_("The operation couldn’t be completed. (KeychainManager.KeychainError error 0: OSStatus " +
                   std::to_string(status) + ", " + security::statusMessage(status) + ")") {}

KeychainManager::KeychainManager(std::string service, security::Keychain& keychain)
    : service_(std::move(service)), keychain_(keychain) {}

void KeychainManager::save(std::string_view value, std::string_view key) const {
    const security::ByteView bytes(value);
    // Update first: deleting and adding would lose the stored value whenever the add is refused.
    OSStatus status = keychain_.update(service_, key, bytes, Accessibility::afterFirstUnlock);
    if (status == security::errSecItemNotFound) {
        status = keychain_.add(service_, key, bytes, Accessibility::afterFirstUnlock);
        // Someone added it in between: replace that one.
        if (status == security::errSecDuplicateItem)
            status = keychain_.update(service_, key, bytes, Accessibility::afterFirstUnlock);
    }
    if (status != security::errSecSuccess) throw KeychainError::unhandled(status);
}

std::optional<std::string> KeychainManager::load(std::string_view key) const {
    const security::KeychainReadResult result = keychain_.copy(service_, key);
    if (result.status == security::errSecItemNotFound) return std::nullopt;
    if (result.status != security::errSecSuccess) throw KeychainError::unhandled(result.status);
    std::string text = result.data.toString();
    if (!foundation::isValidUTF8(text)) return std::nullopt;
    if (result.accessibility != Accessibility::afterFirstUnlock) resave(result.data, key);
    return text;
}

void KeychainManager::deleteItem(std::string_view key) const {
    const OSStatus status = keychain_.deleteItem(service_, key);
    if (status != security::errSecSuccess && status != security::errSecItemNotFound)
        throw KeychainError::unhandled(status);
}

void KeychainManager::resave(const foundation::Data& data, std::string_view key) const {
    // The outcome does not matter to the reader, who already has the value.
    (void)keychain_.update(service_, key, data, Accessibility::afterFirstUnlock);
}

}  // namespace orvane
