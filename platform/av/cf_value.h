/*
 * Defines a property-list value as a variant, together with string-keyed dictionaries of such
 * values. A dictionary holds values and a value may hold a dictionary, so the nested one sits
 * behind a shared pointer to break the recursion. Copying a value shares that nested dictionary,
 * which is const and therefore cannot change under another holder.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace av {

struct CFValue;
// Keys in order, so a dictionary prints and compares the same way every time.
using CFDictionary = std::map<std::string, CFValue, std::less<>>;
using Bytes = std::vector<std::uint8_t>;

// The property-list values that attachments and format-description extensions hold.
struct CFValue {
    using Storage = std::variant<bool, std::int64_t, double, std::string, Bytes, std::shared_ptr<const CFDictionary>>;
    Storage storage;

    CFValue() : storage(false) {}
    CFValue(bool b) : storage(b) {}
    // Without this overload a plain int would be ambiguous between bool, std::int64_t and double.
    CFValue(int i) : storage(static_cast<std::int64_t>(i)) {}
    CFValue(std::int64_t i) : storage(i) {}
    CFValue(double d) : storage(d) {}
    // Needed because a string literal would otherwise convert to bool and be stored as true.
    CFValue(const char* s) : storage(std::string(s)) {}
    CFValue(std::string s) : storage(std::move(s)) {}
    CFValue(std::string_view s) : storage(std::string(s)) {}
    CFValue(Bytes b) : storage(std::move(b)) {}
    CFValue(CFDictionary d) : storage(std::make_shared<const CFDictionary>(std::move(d))) {}

    const bool* boolValue() const { return std::get_if<bool>(&storage); }
    std::optional<std::int64_t> intValue() const;
    std::optional<double> doubleValue() const;
    const std::string* stringValue() const { return std::get_if<std::string>(&storage); }
    const Bytes* bytesValue() const { return std::get_if<Bytes>(&storage); }
    const CFDictionary* dictionaryValue() const;

    bool operator==(const CFValue& o) const;
};

// Lookup helpers: nullptr / nullopt when absent or of another type.
const CFValue* find(const CFDictionary& d, std::string_view key);
const std::string* findString(const CFDictionary& d, std::string_view key);
std::optional<std::int64_t> findInt(const CFDictionary& d, std::string_view key);
// An absent key, another type and a stored false all give false.
bool findBool(const CFDictionary& d, std::string_view key);
const CFDictionary* findDictionary(const CFDictionary& d, std::string_view key);

}  // namespace av
