/*
 * Implements the byte buffer's appends, slicing and prefix test, and its base64 and hex
 * conversions. Encoding picks characters from one alphabet string, and decoding uses a reverse
 * table built from that same string at compile time, so the two directions cannot drift apart. The
 * decoders fill a separate byte vector and return nullopt at the first bad character, so a caller
 * gets the whole result or none.
 */
#include "platform/foundation/data.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace foundation {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Entries outside the alphabet hold -1, '=' among them, and fromBase64 relies on that to reject
// them. The index is cast to unsigned char because a plain char may be negative.
constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto kDecode = makeDecodeTable();

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Out of line on purpose: inlined into callers with constant input, g++ 12 warns falsely about
// the vector's range insert.
void Data::append(const Data& other) { append(other.data(), other.size()); }
void Data::append(const void* bytes, std::size_t count) {
    // An empty source may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (count == 0) return;
    std::size_t old = bytes_.size();
    bytes_.resize(old + count);
    std::memcpy(bytes_.data() + old, bytes, count);
}
void Data::append(std::uint8_t byte) { bytes_.push_back(byte); }

Data Data::subdata(std::size_t from, std::size_t count) const {
    if (from >= bytes_.size()) return Data();
    // Clamping against the bytes left avoids computing from + count, which could wrap. With 11
    // bytes, from 6 and count 500 give min(500, 5) = 5.
    count = std::min(count, bytes_.size() - from);
    return Data(bytes_.data() + from, count);
}

bool Data::startsWith(const Data& prefix) const {
    // The size test comes first because std::equal reads as many bytes from this buffer as the
    // prefix holds.
    return prefix.size() <= size() && std::equal(prefix.begin(), prefix.end(), bytes_.begin());
}

std::string Data::base64EncodedString() const {
    std::string out;
    out.reserve((bytes_.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes_.size(); i += 3) {
        std::uint32_t v = bytes_[i] << 16 | bytes_[i + 1] << 8 | bytes_[i + 2];
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    std::size_t rest = bytes_.size() - i;
    if (rest == 1) {
        // One byte fills two characters, the second completed with zero bits: 0x66 splits into 25
        // and 32, giving "Zg==".
        std::uint32_t v = bytes_[i] << 16;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t v = bytes_[i] << 16 | bytes_[i + 1] << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += '=';
    }
    return out;
}

std::optional<Data> Data::fromBase64(std::string_view text, bool ignoreUnknownCharacters) {
    std::string filtered;
    if (ignoreUnknownCharacters) {
        filtered.reserve(text.size());
        for (char c : text)
            if (c == '=' || kDecode[static_cast<unsigned char>(c)] >= 0) filtered += c;
        // text now views filtered, which therefore lives at function scope and must not change
        // from here on.
        text = filtered;
    }
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = (text[text.size() - 2] == '=') ? 2 : 1;

    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        // Only the last group may be padded. For "Zg==" two characters count, v becomes 0x660000
        // and only its top byte is written.
        std::size_t significant = last ? 4 - padding : 4;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int d = 0;
            if (k < significant) {
                d = kDecode[static_cast<unsigned char>(text[i + k])];
                if (d < 0) return std::nullopt;  // also catches "=" before the end
            }
            v = v << 6 | static_cast<std::uint32_t>(d);
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (significant > 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (significant > 3) out.push_back(static_cast<std::uint8_t>(v));
    }
    return Data(std::move(out));
}

std::string Data::hexString() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes_.size() * 2);
    for (auto b : bytes_) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::optional<Data> Data::fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
        // The -1 of a bad digit must be caught before the two halves are combined.
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return Data(std::move(out));
}

}  // namespace foundation
