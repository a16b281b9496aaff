#pragma once

#include <cstddef>
#include <optional>

#include "platform/foundation/data.h"
#include "platform/security/byte_view.h"
#include "platform/security/crypto_error.h"

namespace security {

// AES keys are 16, 24 or 32 bytes; anything else throws CryptoError::incorrectKeySize.

// ---- AES-GCM ----

inline constexpr std::size_t kAesGcmNonceSize = 12;
inline constexpr std::size_t kAesGcmTagSize = 16;

// What sealing gives: the nonce, the ciphertext (as long as the plaintext) and the 16-byte tag.
struct AesGcmSealedBox {
    foundation::Data nonce;
    foundation::Data ciphertext;
    foundation::Data tag;

    // nonce || ciphertext || tag, the usual single-buffer form.
    foundation::Data combined() const;
    // Splits a combined buffer; shorter than nonce + tag throws CryptoError::incorrectParameterSize.
    static AesGcmSealedBox fromCombined(ByteView combined);

    bool operator==(const AesGcmSealedBox&) const = default;
};

// Encrypts and authenticates plaintext (and authenticates aad). Without a nonce a random one is
// drawn; a given nonce must be 12 bytes (CryptoError::incorrectParameterSize otherwise) and must
// never be used twice with one key.
AesGcmSealedBox aesGcmSeal(ByteView key, ByteView plaintext, ByteView aad = {},
                           std::optional<ByteView> nonce = std::nullopt);

// The plaintext of a box; a wrong key, a changed byte or other aad throws
// CryptoError::authenticationFailure and gives no plaintext at all.
foundation::Data aesGcmOpen(ByteView key, const AesGcmSealedBox& box, ByteView aad = {});

// ---- AES-CBC ----

enum class Padding { pkcs7, none };

// CBC with a 16-byte IV (CryptoError::incorrectParameterSize otherwise). With Padding::none the
// input must be a whole number of 16-byte blocks (incorrectParameterSize otherwise).
foundation::Data aesCbcEncrypt(ByteView key, ByteView iv, ByteView plaintext, Padding padding = Padding::pkcs7);
// Bad PKCS#7 padding (usually a wrong key or IV) throws CryptoError::invalidPadding.
foundation::Data aesCbcDecrypt(ByteView key, ByteView iv, ByteView ciphertext, Padding padding = Padding::pkcs7);

}  // namespace security
