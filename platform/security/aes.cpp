#include "platform/security/aes.h"

#include <openssl/evp.h>

#include <algorithm>

#include "platform/security/openssl_support.h"
#include "platform/security/random.h"

namespace security {
namespace {

using Code = CryptoError::Code;

const EVP_CIPHER* gcmCipher(std::size_t keySize) {
    switch (keySize) {
        case 16:
            return EVP_aes_128_gcm();
        case 24:
            return EVP_aes_192_gcm();
        case 32:
            return EVP_aes_256_gcm();
        default:
            throw CryptoError(Code::incorrectKeySize, "AES key must be 16, 24 or 32 bytes");
    }
}

const EVP_CIPHER* cbcCipher(std::size_t keySize) {
    switch (keySize) {
        case 16:
            return EVP_aes_128_cbc();
        case 24:
            return EVP_aes_192_cbc();
        case 32:
            return EVP_aes_256_cbc();
        default:
            throw CryptoError(Code::incorrectKeySize, "AES key must be 16, 24 or 32 bytes");
    }
}

[[noreturn]] void fail(const char* what) { throw CryptoError(Code::libraryFailure, what); }

// Runs input through the cipher into out (which must have room for input + one block); returns the
// bytes written.
std::size_t feed(EVP_CIPHER_CTX* ctx, bool encrypt, const std::uint8_t* in, std::size_t size, std::uint8_t* out) {
    std::size_t written = 0;
    while (size > 0) {
        std::size_t n = std::min(size, detail::kMaxChunk);
        int len = 0;
        int ok = encrypt ? EVP_EncryptUpdate(ctx, out + written, &len, in, static_cast<int>(n))
                         : EVP_DecryptUpdate(ctx, out + written, &len, in, static_cast<int>(n));
        if (ok != 1) fail("cipher update failed");
        written += static_cast<std::size_t>(len);
        in += n;
        size -= n;
    }
    return written;
}

void feedAad(EVP_CIPHER_CTX* ctx, bool encrypt, ByteView aad) {
    const std::uint8_t* p = aad.data();
    std::size_t size = aad.size();
    while (size > 0) {
        std::size_t n = std::min(size, detail::kMaxChunk);
        int len = 0;
        int ok = encrypt ? EVP_EncryptUpdate(ctx, nullptr, &len, p, static_cast<int>(n))
                         : EVP_DecryptUpdate(ctx, nullptr, &len, p, static_cast<int>(n));
        if (ok != 1) fail("cipher aad failed");
        p += n;
        size -= n;
    }
}

}  // namespace

foundation::Data AesGcmSealedBox::combined() const {
    foundation::Data out = nonce;
    out.append(ciphertext);
    out.append(tag);
    return out;
}

AesGcmSealedBox AesGcmSealedBox::fromCombined(ByteView combined) {
    if (combined.size() < kAesGcmNonceSize + kAesGcmTagSize)
        throw CryptoError(Code::incorrectParameterSize, "sealed box shorter than nonce and tag");
    const std::uint8_t* p = combined.data();
    std::size_t body = combined.size() - kAesGcmNonceSize - kAesGcmTagSize;
    return AesGcmSealedBox{foundation::Data(p, kAesGcmNonceSize), foundation::Data(p + kAesGcmNonceSize, body),
                           foundation::Data(p + kAesGcmNonceSize + body, kAesGcmTagSize)};
}

AesGcmSealedBox aesGcmSeal(ByteView key, ByteView plaintext, ByteView aad, std::optional<ByteView> nonce) {
    const EVP_CIPHER* cipher = gcmCipher(key.size());
    AesGcmSealedBox box;
    if (nonce) {
        if (nonce->size() != kAesGcmNonceSize)
            throw CryptoError(Code::incorrectParameterSize, "AES-GCM nonce must be 12 bytes");
        box.nonce = nonce->toData();
    } else {
        auto fresh = secureRandomBytes(kAesGcmNonceSize);
        if (!fresh) throw CryptoError(Code::randomFailure, "no random bytes for an AES-GCM nonce");
        box.nonce = std::move(*fresh);
    }
    auto ctx = detail::newCipherContext();
    if (EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kAesGcmNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), box.nonce.data()) != 1)
        fail("AES-GCM init failed");
    feedAad(ctx.get(), true, aad);
    std::vector<std::uint8_t> out(plaintext.size() + 16);
    std::size_t written = feed(ctx.get(), true, detail::nonNull(plaintext.data()), plaintext.size(), out.data());
    int len = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &len) != 1) fail("AES-GCM final failed");
    written += static_cast<std::size_t>(len);
    out.resize(written);
    box.ciphertext = foundation::Data(std::move(out));
    std::uint8_t tag[kAesGcmTagSize];
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kAesGcmTagSize), tag) != 1)
        fail("AES-GCM tag failed");
    box.tag = foundation::Data(tag, kAesGcmTagSize);
    return box;
}

foundation::Data aesGcmOpen(ByteView key, const AesGcmSealedBox& box, ByteView aad) {
    const EVP_CIPHER* cipher = gcmCipher(key.size());
    if (box.nonce.size() != kAesGcmNonceSize)
        throw CryptoError(Code::incorrectParameterSize, "AES-GCM nonce must be 12 bytes");
    if (box.tag.size() != kAesGcmTagSize)
        throw CryptoError(Code::incorrectParameterSize, "AES-GCM tag must be 16 bytes");
    auto ctx = detail::newCipherContext();
    if (EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kAesGcmNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), box.nonce.data()) != 1)
        fail("AES-GCM init failed");
    feedAad(ctx.get(), false, aad);
    std::vector<std::uint8_t> out(box.ciphertext.size() + 16);
    std::size_t written =
        feed(ctx.get(), false, detail::nonNull(box.ciphertext.data()), box.ciphertext.size(), out.data());
    std::uint8_t tag[kAesGcmTagSize];
    std::copy(box.tag.begin(), box.tag.end(), tag);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kAesGcmTagSize), tag) != 1)
        fail("AES-GCM tag failed");
    int len = 0;
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &len) != 1) {
        std::fill(out.begin(), out.end(), 0);  // never hand out unauthenticated plaintext
        throw CryptoError(Code::authenticationFailure, "AES-GCM authentication failed");
    }
    written += static_cast<std::size_t>(len);
    out.resize(written);
    return foundation::Data(std::move(out));
}

namespace {

foundation::Data cbc(bool encrypt, ByteView key, ByteView iv, ByteView input, Padding padding) {
    const EVP_CIPHER* cipher = cbcCipher(key.size());
    if (iv.size() != 16) throw CryptoError(Code::incorrectParameterSize, "AES-CBC IV must be 16 bytes");
    if ((padding == Padding::none || !encrypt) && input.size() % 16 != 0)
        throw CryptoError(Code::incorrectParameterSize, "AES-CBC input is not a whole number of blocks");
    auto ctx = detail::newCipherContext();
    int ok = encrypt ? EVP_EncryptInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data())
                     : EVP_DecryptInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data());
    if (ok != 1) fail("AES-CBC init failed");
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding == Padding::pkcs7 ? 1 : 0);
    std::vector<std::uint8_t> out(input.size() + 32);
    std::size_t written = feed(ctx.get(), encrypt, detail::nonNull(input.data()), input.size(), out.data());
    int len = 0;
    ok = encrypt ? EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &len)
                 : EVP_DecryptFinal_ex(ctx.get(), out.data() + written, &len);
    if (ok != 1) {
        if (!encrypt) throw CryptoError(Code::invalidPadding, "AES-CBC padding is not valid");
        fail("AES-CBC final failed");
    }
    written += static_cast<std::size_t>(len);
    out.resize(written);
    return foundation::Data(std::move(out));
}

}  // namespace

foundation::Data aesCbcEncrypt(ByteView key, ByteView iv, ByteView plaintext, Padding padding) {
    return cbc(true, key, iv, plaintext, padding);
}

foundation::Data aesCbcDecrypt(ByteView key, ByteView iv, ByteView ciphertext, Padding padding) {
    return cbc(false, key, iv, ciphertext, padding);
}

}  // namespace security
