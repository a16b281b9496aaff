/*
 * Keeps header fields in a plain vector searched from the front, which preserves the order and
 * spelling of first insertion. Lookups go through the two `find` overloads and so through
 * headerNameEquals. Both inserting methods search before they append, so a name cannot occur
 * twice.
 */
#include "platform/network/http_header_fields.h"

#include <algorithm>

namespace network {

namespace {
// Folds ASCII letters only and ignores the locale; other bytes pass through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

// The size check comes first so that indexing `b` by `a`'s length stays in range.
bool headerNameEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Going through `set` means a repeated name keeps its first place and its last value: {"A", "1"},
// {"a", "2"} gives one field, "A" with "2".
HTTPHeaderFields::HTTPHeaderFields(std::initializer_list<Field> fields) {
    for (const auto& [name, value] : fields) set(name, value);
}

std::vector<HTTPHeaderFields::Field>::iterator HTTPHeaderFields::find(std::string_view name) {
    return std::find_if(fields_.begin(), fields_.end(),
                        [&](const Field& f) { return headerNameEquals(f.first, name); });
}

std::vector<HTTPHeaderFields::Field>::const_iterator HTTPHeaderFields::find(std::string_view name) const {
    return std::find_if(fields_.begin(), fields_.end(),
                        [&](const Field& f) { return headerNameEquals(f.first, name); });
}

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const {
    auto it = find(name);
    if (it == fields_.end()) return std::nullopt;
    return it->second;
}

bool HTTPHeaderFields::contains(std::string_view name) const { return find(name) != fields_.end(); }

void HTTPHeaderFields::set(std::string_view name, std::string_view value) {
    auto it = find(name);
    if (it != fields_.end()) {
        it->second = std::string(value);
    } else {
        fields_.emplace_back(std::string(name), std::string(value));
    }
}

void HTTPHeaderFields::add(std::string_view name, std::string_view value) {
    auto it = find(name);
    if (it != fields_.end()) {
        // The separator is added even when the existing value is empty, so "" followed by "x"
        // becomes ", x".
        it->second += ", ";
        it->second += value;
    } else {
        fields_.emplace_back(std::string(name), std::string(value));
    }
}

bool HTTPHeaderFields::remove(std::string_view name) {
    auto it = find(name);
    if (it == fields_.end()) return false;
    // Later fields move up and keep their order; iterators and references to them are invalidated.
    fields_.erase(it);
    return true;
}

bool HTTPHeaderFields::operator==(const HTTPHeaderFields& other) const {
    if (fields_.size() != other.fields_.size()) return false;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (!headerNameEquals(fields_[i].first, other.fields_[i].first)) return false;
        if (fields_[i].second != other.fields_[i].second) return false;
    }
    return true;
}

}  // namespace network
