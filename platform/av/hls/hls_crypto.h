#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/av/hls/hls_playlist.h"

namespace av::hls {

// AES-128 segment encryption: the whole segment (or its byte range) is AES-128-CBC with PKCS#7
// padding under a 16-byte key fetched from the key's URI.
using AESBlock = std::array<std::uint8_t, 16>;

// The IV of a segment: the key's IV attribute (0x followed by up to 32 hex digits, right-aligned),
// or, without one, the segment's media sequence number as a 128-bit big-endian integer. nullopt
// for an IV attribute that does not parse.
std::optional<AESBlock> segmentIV(const Key& key, std::int64_t sequence);

// A fetched key body as a key: exactly 16 bytes, else nullopt.
std::optional<AESBlock> keyFromBytes(std::string_view body);

// Decrypts `bytes` in place (AES-128-CBC, PKCS#7 padding removed). False, with `bytes` left
// unusable, for a body that is not a whole number of blocks or whose padding is wrong (the wrong
// key, or a damaged segment).
bool decryptAES128(std::string& bytes, const AESBlock& key, const AESBlock& iv);

}  // namespace av::hls
