#pragma once

// Internal helpers shared by the crypto sources. Not for use outside platform/security.

#include <openssl/evp.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/security/crypto_error.h"

namespace security::detail {

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

inline CipherContext newCipherContext() {
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw CryptoError(CryptoError::Code::libraryFailure, "cannot create a cipher context");
    return ctx;
}

// OpenSSL takes int lengths; feeds long inputs in pieces.
inline constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

// A pointer OpenSSL accepts for an empty buffer (some calls refuse a null pointer even with length 0).
inline const std::uint8_t* nonNull(const std::uint8_t* p) {
    static const std::uint8_t empty = 0;
    return p ? p : &empty;
}

}  // namespace security::detail
