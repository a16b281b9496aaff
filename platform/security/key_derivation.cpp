/*
 * Derives a key of a chosen length from a password and salt by running OpenSSL's PBKDF2. Arguments
 * are checked first, then the hash is selected, and the output buffer is filled in one call and
 * moved into the result.
 */
#include "platform/security/key_derivation.h"

#include <openssl/evp.h>

#include <climits>
#include <vector>

#include "platform/security/crypto_error.h"
#include "platform/security/openssl_support.h"

namespace security {

foundation::Data pbkdf2(HashAlgorithm prf, ByteView password, ByteView salt, std::uint32_t rounds, std::size_t length) {
    // The library takes rounds and all lengths as int, so values above INT_MAX are refused here,
    // before the casts below could turn them negative. Zero rounds or zero length is refused by
    // the same test, while an empty password or salt passes.
    if (rounds == 0 || length == 0 || rounds > static_cast<std::uint32_t>(INT_MAX) ||
        length > static_cast<std::size_t>(INT_MAX) || password.size() > static_cast<std::size_t>(INT_MAX) ||
        salt.size() > static_cast<std::size_t>(INT_MAX))
        throw CryptoError(CryptoError::Code::incorrectParameterSize, "PBKDF2 rounds and length must be at least 1");
    const EVP_MD* md = nullptr;
    switch (prf) {
        case HashAlgorithm::md5:
            md = EVP_md5();
            break;
        case HashAlgorithm::sha1:
            md = EVP_sha1();
            break;
        case HashAlgorithm::sha256:
            md = EVP_sha256();
            break;
        case HashAlgorithm::sha384:
            md = EVP_sha384();
            break;
        case HashAlgorithm::sha512:
            md = EVP_sha512();
            break;
    }
    // Sized up front because the library writes exactly length bytes through the raw pointer.
    std::vector<std::uint8_t> out(length);
    if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(detail::nonNull(password.data())),
                          static_cast<int>(password.size()), detail::nonNull(salt.data()),
                          static_cast<int>(salt.size()), static_cast<int>(rounds), md, static_cast<int>(length),
                          out.data()) != 1)
        throw CryptoError(CryptoError::Code::libraryFailure, "PBKDF2 failed");
    return foundation::Data(std::move(out));
}

}  // namespace security
