#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// A byte buffer with value semantics.
class Data {
public:
    Data() = default;
    explicit Data(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    Data(std::initializer_list<std::uint8_t> bytes) : bytes_(bytes) {}
    Data(const void* bytes, std::size_t count)
        : bytes_(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + count) {}
    // The bytes of a text (UTF-8 as it stands).
    explicit Data(std::string_view text) : Data(text.data(), text.size()) {}
    static Data fromString(std::string_view text) { return Data(text); }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& mutableBytes() { return bytes_; }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::uint8_t* data() { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    std::size_t count() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    bool isEmpty() const { return bytes_.empty(); }
    auto begin() const { return bytes_.begin(); }
    auto end() const { return bytes_.end(); }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }

    void append(const Data& other);
    void append(const void* bytes, std::size_t count);
    void append(std::string_view text) { append(text.data(), text.size()); }
    void append(std::uint8_t byte);

    // Bytes [from, from + count) clamped to the buffer.
    Data subdata(std::size_t from, std::size_t count) const;
    bool startsWith(const Data& prefix) const;

    // The bytes as a std::string (no validation; use the text helpers to check UTF-8).
    std::string toString() const { return std::string(bytes_.begin(), bytes_.end()); }
    std::string_view view() const {
        return std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
    }

    // Standard alphabet (RFC 4648 section 4) with "=" padding.
    std::string base64EncodedString() const;
    // Strict by default, like the platform: standard alphabet, length a multiple of four, padding
    // only at the end; anything else gives nullopt. With ignoreUnknownCharacters, characters outside
    // the alphabet (line breaks, spaces) are skipped first.
    static std::optional<Data> fromBase64(std::string_view text, bool ignoreUnknownCharacters = false);

    // Lower-case hex, two digits per byte.
    std::string hexString() const;
    // Hex digits in either case, even length; nullopt otherwise.
    static std::optional<Data> fromHex(std::string_view hex);

    bool operator==(const Data&) const = default;

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace foundation

template <>
struct std::hash<foundation::Data> {
    std::size_t operator()(const foundation::Data& d) const noexcept { return std::hash<std::string_view>{}(d.view()); }
};
