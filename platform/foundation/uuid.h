#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// A 128-bit universally unique identifier. Printed in the upper-case hyphenated form
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), which is also how stored documents carry it.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // A fresh random (version 4, RFC 4122 variant) identifier.
    UUID();
    static UUID random() { return UUID(); }
    explicit constexpr UUID(const Bytes& bytes) : bytes_(bytes) {}

    // Accepts only the 36-character hyphenated form, hex digits in either case; anything else
    // (braces, missing hyphens, surrounding spaces) gives nullopt.
    static std::optional<UUID> fromString(std::string_view text);

    std::string uuidString() const;
    const Bytes& bytes() const { return bytes_; }

    bool operator==(const UUID&) const = default;
    // Byte-wise order, so sorted identifiers sort like their printed forms.
    std::strong_ordering operator<=>(const UUID&) const = default;

private:
    Bytes bytes_{};
};

}  // namespace foundation

template <>
struct std::hash<foundation::UUID> {
    std::size_t operator()(const foundation::UUID& u) const noexcept {
        // FNV-1a over the bytes; the bytes are random already, this just folds them.
        std::uint64_t h = 1469598103934665603ull;
        for (auto b : u.bytes()) {
            h ^= b;
            h *= 1099511628211ull;
        }
        return static_cast<std::size_t>(h);
    }
};
