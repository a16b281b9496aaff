#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/foundation/data.h"
#include "platform/security/os_status.h"

namespace orvane {

// A small key-value store kept in the keychain, for the account-wide state that must survive the
// app's removal (configured playlists, the active selection, the credential backup, the profile
// roster). One generic-password item per key: service "com.Orvane.sharedaccount", account = the
// key, readable after first unlock. Values are bytes; text is its UTF-8, a Boolean "true" /
// "false", an integer its decimal text.
//
// A key still found in the standard defaults (from before the keychain held it) moves into the
// keychain the first time it is read, and the legacy copy goes once a write of the key succeeds.
//
// Two rules keep stored state from being lost:
// - A write replaces the item in place; when the keychain refuses it, the old item stays and the
//   caller is told (false).
// - A read that cannot reach the keychain (locked before the first unlock, an I/O failure) says
//   "unavailable" rather than "nothing stored", so callers neither cache an empty value nor write
//   one over the real data.
//
// Static operations only; callable from any thread; nothing throws.
class SharedAccountDefaults {
public:
    static constexpr const char* service = "com.Orvane.sharedaccount";

    enum class ReadStatus { found, missing, unavailable };
    struct ReadResult {
        ReadStatus status = ReadStatus::missing;
        std::optional<foundation::Data> data;  // present exactly when found
        security::OSStatus keychainStatus = security::errSecItemNotFound;
        bool found() const { return status == ReadStatus::found; }
        bool unavailable() const { return status == ReadStatus::unavailable; }
    };

    // The full answer for a key, migrating a legacy value when the keychain has none.
    static ReadResult read(std::string_view key);

    // A typed read: the key's status and, when it was found and reads as T, its value. A locked
    // keychain is "unavailable", never an empty value, so no caller can take it for "nothing
    // stored" (and write a default over the real item).
    template <class T>
    struct Read {
        ReadStatus status = ReadStatus::missing;
        std::optional<T> value;  // only when found, and then nothing when the bytes are not a T
        bool found() const { return status == ReadStatus::found; }
        bool unavailable() const { return status == ReadStatus::unavailable; }
        bool operator==(const Read&) const = default;
    };

    // The stored bytes.
    static Read<foundation::Data> data(std::string_view key);
    // The bytes as UTF-8 text; no value when they are not valid UTF-8.
    static Read<std::string> string(std::string_view key);
    // For stored text, whether it is exactly "true".
    static Read<bool> boolValue(std::string_view key);
    // The stored decimal integer (optional sign, digits, within 64 bits); no value for other text.
    static Read<std::int64_t> integer(std::string_view key);

    // Writes the bytes; true when the keychain took them.
    static bool persist(const foundation::Data& bytes, std::string_view key);
    // Writes the text and, once written, drops the legacy copy.
    static bool setString(std::string_view text, std::string_view key);
    // Stores a value by its type: nothing (an empty optional) removes the key; bytes, text,
    // Booleans and integers are stored; any other type is ignored (false, nothing changes).
    template <class T>
    static bool set(const T& value, std::string_view key);
    // Deletes the item and the legacy copy; false when the keychain refused the delete.
    static bool removeObject(std::string_view key);

    // The text form of a legacy standard-defaults value, for the migration (exposed for tests).
    static std::optional<foundation::Data> legacyValue(std::string_view key);

private:
    static bool setData(const foundation::Data& bytes, std::string_view key);
};

template <class T>
bool SharedAccountDefaults::set(const T& value, std::string_view key) {
    using V = std::decay_t<T>;
    if constexpr (std::is_same_v<V, std::nullopt_t>) {
        return removeObject(key);
    } else if constexpr (requires {
                             typename V::value_type;
                             requires std::is_same_v<V, std::optional<typename V::value_type>>;
                         }) {
        if (!value) return removeObject(key);
        return set(*value, key);
    } else if constexpr (std::is_same_v<V, foundation::Data>) {
        return setData(value, key);
    } else if constexpr (std::is_same_v<V, bool>) {
        return setString(value ? "true" : "false", key);
    } else if constexpr (std::is_integral_v<V> && !std::is_same_v<V, char>) {
        return setString(std::to_string(value), key);
    } else if constexpr (std::is_convertible_v<const V&, std::string_view>) {
        return setString(std::string_view(value), key);
    } else {
        // Floating-point numbers, dates, collections: not stored, and the key is left as it was.
        return false;
    }
}

}  // namespace orvane
