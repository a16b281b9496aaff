/*
 * Packs four-character codes into 32-bit integers, first character in the highest byte, and
 * unpacks them to text.
 */
#pragma once

#include <cstdint>
#include <string>

namespace av {

using FourCharCode = std::uint32_t;
using OSStatus = std::int32_t;

constexpr FourCharCode fourCC(const char (&s)[5]) {
    // The uint8_t casts stop a negative char from sign-extending over the higher bytes.
    return (FourCharCode(std::uint8_t(s[0])) << 24) | (FourCharCode(std::uint8_t(s[1])) << 16) |
           (FourCharCode(std::uint8_t(s[2])) << 8) | FourCharCode(std::uint8_t(s[3]));
}

inline std::string fourCCString(FourCharCode c) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((c >> (24 - 8 * i)) & 0xff);
    return s;
}

inline constexpr OSStatus noErr = 0;

}  // namespace av
