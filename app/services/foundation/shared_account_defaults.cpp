/*
 * Stores account values as bytes in keychain items and serves typed reads on top of them. The
 * typed readers form a chain, from integer or Boolean to text to bytes to read(), and carry the
 * status along, so a value that does not parse is still "found". Only a keychain answer of "not
 * found" lets read() fall back to the standard defaults, whose value it copies into the keychain.
 * Writes go through persist(), and setData() removes the legacy copy only after that succeeds.
 */
#include "app/services/foundation/shared_account_defaults.h"

#include <charconv>
#include <cmath>
#include <mutex>

#include "app/services/foundation/iptv_logger.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"
#include "platform/security/keychain.h"

namespace orvane {
namespace {

// One write at a time, so the update-or-add of two writers cannot interleave.
std::mutex& writeMutex() {
    // A function-local static is built on first use and its construction is thread-safe, so
    // callers on different threads get the same mutex.
    static std::mutex m;
    return m;
}

// Whole numbers below 1e15 in size lose their fraction, so 3.0 becomes "3", which integer() can
// read; the bound also keeps the cast within 64 bits. Others, such as 2.5, get the shortest text
// that reads back to the same double.
std::string numberText(double value) {
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<std::int64_t>(value));
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return std::to_string(value);
    return std::string(buffer, end);
}

}  // namespace

// Gives each legacy type the text a new write would use, so the typed readers need no special
// case: true becomes "true", while the number 1 becomes "1" and so reads as false through
// boolValue().
std::optional<foundation::Data> SharedAccountDefaults::legacyValue(std::string_view key) {
    auto value = foundation::UserDefaults::standard().object(key);
    if (!value) return std::nullopt;
    if (auto* d = value->get<foundation::Data>()) return *d;
    if (auto* s = value->get<std::string>()) return foundation::Data(*s);
    if (auto* b = value->get<bool>()) return foundation::Data(std::string_view(*b ? "true" : "false"));
    if (auto* i = value->get<std::int64_t>()) return foundation::Data(std::to_string(*i));
    if (auto* f = value->get<double>()) return foundation::Data(numberText(*f));
    return std::nullopt;  // dates, arrays, dictionaries
}

SharedAccountDefaults::ReadResult SharedAccountDefaults::read(std::string_view key) {
    security::KeychainReadResult item = security::Keychain::shared().copy(service, key);
    ReadResult result;
    result.keychainStatus = item.status;
    if (item.status == security::errSecSuccess) {
        result.status = ReadStatus::found;
        result.data = std::move(item.data);
        return result;
    }
    if (item.status != security::errSecItemNotFound) {
        // The keychain holds something we cannot see now; a legacy copy may be older than it.
        result.status = ReadStatus::unavailable;
        IPTVLogger::shared().logErrorMessage("Shared account key '" + std::string(key) +
                                             "' is unavailable: the keychain could not be read (OSStatus " +
                                             std::to_string(item.status) + ")");
        return result;
    }
    if (auto legacy = legacyValue(key)) {
        // The outcome is ignored on purpose of the read: the legacy value is returned even if the
        // keychain refuses it, and the next read tries again. Using persist() rather than
        // setData() leaves the legacy copy in place. keychainStatus keeps the "not found" of the
        // lookup.
        persist(*legacy, key);
        result.status = ReadStatus::found;
        result.data = std::move(legacy);
        return result;
    }
    return result;
}

SharedAccountDefaults::Read<foundation::Data> SharedAccountDefaults::data(std::string_view key) {
    ReadResult result = read(key);
    return {result.status, std::move(result.data)};
}

SharedAccountDefaults::Read<std::string> SharedAccountDefaults::string(std::string_view key) {
    Read<foundation::Data> bytes = data(key);
    Read<std::string> out{bytes.status, std::nullopt};
    // Bytes that are not UTF-8 leave the value empty but the status "found", so callers can tell
    // them from a missing key.
    if (bytes.value && foundation::isValidUTF8(bytes.value->view())) out.value = bytes.value->toString();
    return out;
}

SharedAccountDefaults::Read<bool> SharedAccountDefaults::boolValue(std::string_view key) {
    Read<std::string> text = string(key);
    Read<bool> out{text.status, std::nullopt};
    // Any other text, "TRUE" and "1" included, gives false rather than no value.
    if (text.value) out.value = *text.value == "true";
    return out;
}

SharedAccountDefaults::Read<std::int64_t> SharedAccountDefaults::integer(std::string_view key) {
    Read<std::string> read = string(key);
    Read<std::int64_t> out{read.status, std::nullopt};
    if (!read.value) return out;
    const std::string& text = *read.value;
    std::string_view digits = text;
    // from_chars does not accept a leading "+", so "+7" is cut to "7" first.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // from_chars takes a leading "-" itself; a "+-" or "-+" must not pass.
    if (digits.empty() || digits.front() == '+' || (digits.front() == '-' && text.front() == '+')) return out;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be used up: "12a" stops at the "a" and gives no value, and
    // 9223372036854775808 fails as out of range.
    if (ec != std::errc() || end != digits.data() + digits.size()) return out;
    out.value = value;
    return out;
}

bool SharedAccountDefaults::persist(const foundation::Data& bytes, std::string_view key) {
    auto& keychain = security::Keychain::shared();
    security::OSStatus status;
    {
        std::lock_guard lock(writeMutex());
        // In place: a refused write leaves the previous item whole.
        status = keychain.update(service, key, bytes, security::Accessibility::afterFirstUnlock);
        if (status == security::errSecItemNotFound) {
            status = keychain.add(service, key, bytes, security::Accessibility::afterFirstUnlock);
            // The mutex orders only this process's writers, so an item can still appear between
            // the update and the add; the second update then writes over it.
            if (status == security::errSecDuplicateItem)
                status = keychain.update(service, key, bytes, security::Accessibility::afterFirstUnlock);
        }
    }
    if (status == security::errSecSuccess) return true;
    IPTVLogger::shared().logErrorMessage("Failed to persist shared account key '" + std::string(key) +
                                         "' to the keychain (OSStatus " + std::to_string(status) + ")");
    return false;
}

bool SharedAccountDefaults::setData(const foundation::Data& bytes, std::string_view key) {
    if (!persist(bytes, key)) return false;  // the legacy copy is all that is left then: keep it
    foundation::UserDefaults::standard().removeObject(key);
    return true;
}

bool SharedAccountDefaults::setString(std::string_view text, std::string_view key) {
    return setData(foundation::Data(text), key);
}

bool SharedAccountDefaults::removeObject(std::string_view key) {
    security::OSStatus status;
    {
        std::lock_guard lock(writeMutex());
        status = security::Keychain::shared().deleteItem(service, key);
    }
    // A legacy copy left behind would be moved back into the keychain by the next read, undoing
    // the removal.
    foundation::UserDefaults::standard().removeObject(key);
    // An item that was not there counts as removed, so removing twice succeeds.
    return status == security::errSecSuccess || status == security::errSecItemNotFound;
}

}  // namespace orvane
