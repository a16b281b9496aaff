#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace network {

// ASCII case-insensitive comparison of header names.
bool headerNameEquals(std::string_view a, std::string_view b);

// HTTP header fields: names compare without regard to letter case, the order in which names were
// first set is kept (it is the order they go on the wire), and each name appears once. A name that
// arrives twice in a response is folded into one field with the values joined by ", ".
class HTTPHeaderFields {
public:
    using Field = std::pair<std::string, std::string>;

    HTTPHeaderFields() = default;
    HTTPHeaderFields(std::initializer_list<Field> fields);

    // The value of `name`, or nullopt.
    std::optional<std::string> value(std::string_view name) const;
    bool contains(std::string_view name) const;

    // Replaces the value of `name` (keeping its place and the spelling first used), or appends it.
    void set(std::string_view name, std::string_view value);
    // Appends `value` to an existing field with ", ", or adds the field.
    void add(std::string_view name, std::string_view value);
    // Returns true if the field was there.
    bool remove(std::string_view name);

    const std::vector<Field>& fields() const { return fields_; }
    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }
    auto begin() const { return fields_.begin(); }
    auto end() const { return fields_.end(); }

    // Same fields in the same order; names compared without case.
    bool operator==(const HTTPHeaderFields& other) const;

private:
    std::vector<Field>::iterator find(std::string_view name);
    std::vector<Field>::const_iterator find(std::string_view name) const;
    std::vector<Field> fields_;
};

}  // namespace network
