/*
 * Reads typed values out of the variant and looks them up in dictionaries. The find helpers chain
 * a key lookup with a type accessor, so a missing key and a wrong type give the same result.
 * Returned pointers refer to storage owned by the value or dictionary.
 */
#include "platform/av/cf_value.h"

namespace av {

std::optional<std::int64_t> CFValue::intValue() const {
    if (auto* i = std::get_if<std::int64_t>(&storage)) return *i;
    // Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (auto* d = std::get_if<double>(&storage)) return static_cast<std::int64_t>(*d);
    return std::nullopt;
}

std::optional<double> CFValue::doubleValue() const {
    if (auto* d = std::get_if<double>(&storage)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&storage)) return static_cast<double>(*i);
    return std::nullopt;
}

const CFDictionary* CFValue::dictionaryValue() const {
    auto* p = std::get_if<std::shared_ptr<const CFDictionary>>(&storage);
    return p ? p->get() : nullptr;
}

bool CFValue::operator==(const CFValue& o) const {
    const CFDictionary* a = dictionaryValue();
    const CFDictionary* b = o.dictionaryValue();
    // Nested dictionaries compare by content; the variant's own comparison would compare the
    // shared pointers.
    if (a || b) return a && b && *a == *b;
    // The held types must match too, so integer 1 differs from 1.0 and from true.
    return storage == o.storage;
}

const CFValue* find(const CFDictionary& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : &it->second;
}

const std::string* findString(const CFDictionary& d, std::string_view key) {
    const CFValue* v = find(d, key);
    return v ? v->stringValue() : nullptr;
}

std::optional<std::int64_t> findInt(const CFDictionary& d, std::string_view key) {
    const CFValue* v = find(d, key);
    return v ? v->intValue() : std::nullopt;
}

bool findBool(const CFDictionary& d, std::string_view key) {
    const CFValue* v = find(d, key);
    const bool* b = v ? v->boolValue() : nullptr;
    return b && *b;
}

const CFDictionary* findDictionary(const CFDictionary& d, std::string_view key) {
    const CFValue* v = find(d, key);
    return v ? v->dictionaryValue() : nullptr;
}

}  // namespace av
