#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/foundation/data.h"
#include "platform/security/byte_view.h"
#include "platform/security/digest.h"

namespace security {

// PBKDF2 (RFC 8018) with HMAC of the given hash as its pseudo-random function. rounds >= 1 and
// length >= 1, else CryptoError::incorrectParameterSize.
foundation::Data pbkdf2(HashAlgorithm prf, ByteView password, ByteView salt, std::uint32_t rounds, std::size_t length);
inline foundation::Data pbkdf2Sha256(ByteView password, ByteView salt, std::uint32_t rounds, std::size_t length) {
    return pbkdf2(HashAlgorithm::sha256, password, salt, rounds, length);
}
inline foundation::Data pbkdf2Sha1(ByteView password, ByteView salt, std::uint32_t rounds, std::size_t length) {
    return pbkdf2(HashAlgorithm::sha1, password, salt, rounds, length);
}

}  // namespace security
