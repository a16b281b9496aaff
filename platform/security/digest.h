#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/foundation/data.h"
#include "platform/security/byte_view.h"

namespace security {

enum class HashAlgorithm { md5, sha1, sha256, sha384, sha512 };

// Bytes of a digest of the algorithm: 16, 20, 32, 48 or 64.
std::size_t digestSize(HashAlgorithm algorithm);

foundation::Data digest(HashAlgorithm algorithm, ByteView bytes);
inline foundation::Data md5(ByteView bytes) { return digest(HashAlgorithm::md5, bytes); }
inline foundation::Data sha1(ByteView bytes) { return digest(HashAlgorithm::sha1, bytes); }
inline foundation::Data sha256(ByteView bytes) { return digest(HashAlgorithm::sha256, bytes); }
inline foundation::Data sha512(ByteView bytes) { return digest(HashAlgorithm::sha512, bytes); }
// Lower-case hex of the digest.
std::string hexDigest(HashAlgorithm algorithm, ByteView bytes);

// A digest fed in pieces (a file, a stream). finalize() ends it; a finalized hasher starts anew.
class Hasher {
public:
    explicit Hasher(HashAlgorithm algorithm);
    ~Hasher();
    Hasher(Hasher&&) noexcept;
    Hasher& operator=(Hasher&&) noexcept;

    void update(ByteView bytes);
    foundation::Data finalize();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// HMAC of message under key (any key length, as RFC 2104 allows).
foundation::Data hmac(HashAlgorithm algorithm, ByteView key, ByteView message);
inline foundation::Data hmacSha256(ByteView key, ByteView message) { return hmac(HashAlgorithm::sha256, key, message); }
inline foundation::Data hmacSha1(ByteView key, ByteView message) { return hmac(HashAlgorithm::sha1, key, message); }

// Compares in time that depends only on the lengths, for checking MACs and hashes of secrets.
bool constantTimeEquals(ByteView a, ByteView b);

}  // namespace security
