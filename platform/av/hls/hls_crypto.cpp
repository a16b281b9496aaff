/*
 * Prepares the key and IV for AES-128-CBC and decrypts segment bodies through OpenSSL. The two
 * parsing functions yield a full 16-byte block or nullopt, and decryptAES128 takes two such
 * blocks. No state is kept between calls.
 */
#include "platform/av/hls/hls_crypto.h"

#include <openssl/evp.h>

#include <memory>

namespace av::hls {
namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<AESBlock> segmentIV(const Key& key, std::int64_t sequence) {
    AESBlock iv{};
    if (!key.iv) {
        auto n = std::uint64_t(sequence);
        // Fills from the last byte backwards; bytes 0 to 7 stay zero. Sequence 258 gives iv[14] =
        // 1 and iv[15] = 2.
        for (int i = 0; i < 8; ++i) iv[std::size_t(15 - i)] = std::uint8_t(n >> (8 * i));
        return iv;
    }
    std::string_view s = *key.iv;
    if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return std::nullopt;
    s.remove_prefix(2);
    if (s.size() > 32) return std::nullopt;
    // Right-aligned: a short value is the low-order bytes of the 128-bit number.
    std::size_t nibble = 32 - s.size();
    // For 0x1A2 the index starts at 29: 1 goes to the low half of byte 14, then A and 2 make byte
    // 15 0xA2.
    for (char c : s) {
        int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        std::size_t byte = nibble / 2;
        iv[byte] = std::uint8_t(iv[byte] | (nibble % 2 ? d : d << 4));
        ++nibble;
    }
    return iv;
}

std::optional<AESBlock> keyFromBytes(std::string_view body) {
    if (body.size() != 16) return std::nullopt;
    AESBlock k{};
    for (std::size_t i = 0; i < 16; ++i) k[i] = std::uint8_t(body[i]);
    return k;
}

bool decryptAES128(std::string& bytes, const AESBlock& key, const AESBlock& iv) {
    if (bytes.empty() || bytes.size() % 16 != 0) return false;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data()) != 1) return false;
    // In place: CBC decryption reads each block before it writes it.
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    int written = 0;
    if (EVP_DecryptUpdate(ctx.get(), data, &written, data, int(bytes.size())) != 1) return false;
    int last = 0;
    // Update holds back the last block until its padding is checked here. With 32 bytes in and 5
    // of padding, written is 16 and last is 11, leaving 27.
    if (EVP_DecryptFinal_ex(ctx.get(), data + written, &last) != 1) return false;
    bytes.resize(std::size_t(written + last));
    return true;
}

}  // namespace av::hls
