/*
 * Computes one-shot and incremental digests and HMACs through OpenSSL, and compares results
 * without leaking where they differ. One switch maps the algorithm enum to the library's
 * descriptor for both digests and HMACs. A hasher owns a single digest context, initialised on
 * construction and again after each finalize, and the one-shot digest is a hasher used once. A
 * failed digest or HMAC call surfaces as a CryptoError.
 */
#include "platform/security/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/security/crypto_error.h"
#include "platform/security/openssl_support.h"

namespace security {
namespace {

const EVP_MD* messageDigest(HashAlgorithm algorithm) {
    switch (algorithm) {
        case HashAlgorithm::md5:
            return EVP_md5();
        case HashAlgorithm::sha1:
            return EVP_sha1();
        case HashAlgorithm::sha256:
            return EVP_sha256();
        case HashAlgorithm::sha384:
            return EVP_sha384();
        case HashAlgorithm::sha512:
            return EVP_sha512();
    }
    // Reached only by a value cast from outside the enumerators, since every named case returns.
    throw CryptoError(CryptoError::Code::incorrectParameterSize, "unknown hash algorithm");
}

[[noreturn]] void fail(const char* what) { throw CryptoError(CryptoError::Code::libraryFailure, what); }

}  // namespace

std::size_t digestSize(HashAlgorithm algorithm) {
    return static_cast<std::size_t>(EVP_MD_get_size(messageDigest(algorithm)));
}

struct Hasher::Impl {
    HashAlgorithm algorithm;
    EVP_MD_CTX* ctx = nullptr;

    explicit Impl(HashAlgorithm a) : algorithm(a), ctx(EVP_MD_CTX_new()) {
        if (!ctx) fail("cannot create a digest context");
        start();
    }
    ~Impl() { EVP_MD_CTX_free(ctx); }
    void start() {
        if (EVP_DigestInit_ex(ctx, messageDigest(algorithm), nullptr) != 1) fail("digest init failed");
    }
};

Hasher::Hasher(HashAlgorithm algorithm) : impl_(std::make_unique<Impl>(algorithm)) {}
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::update(ByteView bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    // Feeds the input in pieces of at most kMaxChunk bytes. The digest depends only on the byte
    // sequence, so the split does not change it, and an empty view makes no library call.
    while (left > 0) {
        std::size_t n = std::min(left, detail::kMaxChunk);
        if (EVP_DigestUpdate(impl_->ctx, p, n) != 1) fail("digest update failed");
        p += n;
        left -= n;
    }
}

foundation::Data Hasher::finalize() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(impl_->ctx, out, &size) != 1) fail("digest final failed");
    // A finished context accepts no more data until it is initialised again, so this makes the
    // next update begin a new message.
    impl_->start();
    return foundation::Data(out, size);
}

foundation::Data digest(HashAlgorithm algorithm, ByteView bytes) {
    Hasher hasher(algorithm);
    hasher.update(bytes);
    return hasher.finalize();
}

std::string hexDigest(HashAlgorithm algorithm, ByteView bytes) { return digest(algorithm, bytes).hexString(); }

foundation::Data hmac(HashAlgorithm algorithm, ByteView key, ByteView message) {
    // HMAC takes the key length as an int, so a longer key would be cut by the cast below.
    if (key.size() > static_cast<std::size_t>(INT_MAX))
        throw CryptoError(CryptoError::Code::incorrectKeySize, "HMAC key too long");
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(messageDigest(algorithm), detail::nonNull(key.data()), static_cast<int>(key.size()),
              detail::nonNull(message.data()), message.size(), out, &size))
        fail("HMAC failed");
    return foundation::Data(out, size);
}

bool constantTimeEquals(ByteView a, ByteView b) {
    // Differing lengths return at once, which reveals the length but nothing about the contents.
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace security
