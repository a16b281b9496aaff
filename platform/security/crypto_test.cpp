#include <gtest/gtest.h>

#include <string>

#include "platform/security/aes.h"
#include "platform/security/digest.h"
#include "platform/security/key_derivation.h"
#include "platform/security/random.h"

namespace security {
namespace {

using foundation::Data;

Data hex(std::string_view text) { return *Data::fromHex(text); }

// Expected digests computed with python3 hashlib when the test was written.
TEST(Digest, KnownValues) {
    struct Case {
        std::string message;
        HashAlgorithm algorithm;
        const char* expected;
    };
    const std::string addon = "orvane.stremio.livetv.v1|https://addon.example/manifest.json";
    const std::string thousand(1000, 'a');
    const Case cases[] = {
        {"", HashAlgorithm::md5, "d41d8cd98f00b204e9800998ecf8427e"},
        {"", HashAlgorithm::sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", HashAlgorithm::md5, "900150983cd24fb0d6963f7d28e17f72"},
        {"abc", HashAlgorithm::sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abc", HashAlgorithm::sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abc", HashAlgorithm::sha384,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {"abc", HashAlgorithm::sha512,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce"
         "80e2a9ac94fa54ca49f"},
        {addon, HashAlgorithm::md5, "eb5df7cb5cf2e601605557cc26457e06"},
        {thousand, HashAlgorithm::sha1, "291e9a6c66994949b57ba5e650361e98fc36b1ba"},
        {thousand, HashAlgorithm::sha256, "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(hexDigest(c.algorithm, c.message), c.expected);
        EXPECT_EQ(digest(c.algorithm, Data(c.message)).size(), digestSize(c.algorithm));
        // Fed in uneven pieces, the digest is the same.
        Hasher hasher(c.algorithm);
        for (std::size_t i = 0; i < c.message.size(); i += 7) hasher.update(std::string_view(c.message).substr(i, 7));
        EXPECT_EQ(hasher.finalize().hexString(), c.expected);
    }
    EXPECT_EQ(md5("abc"), hex("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(sha256(Data(std::string_view("abc"))),
              hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST(Digest, FinalizedHasherStartsAnew) {
    Hasher hasher(HashAlgorithm::sha256);
    hasher.update("ignored");
    hasher.finalize();
    hasher.update("abc");
    EXPECT_EQ(hasher.finalize().hexString(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// RFC 2202 / RFC 4231 cases, checked with python3 hmac.
TEST(Hmac, KnownValues) {
    const std::string longKey(131, '\xaa');
    EXPECT_EQ(hmacSha256("Jefe", "what do ya want for nothing?").hexString(),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hmacSha1("Jefe", "what do ya want for nothing?").hexString(), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    EXPECT_EQ(hmacSha256(longKey, "Test Using Larger Than Block-Size Key - Hash Key First").hexString(),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    EXPECT_EQ(hmacSha256("", "").hexString(), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

TEST(Hmac, ConstantTimeEquals) {
    EXPECT_TRUE(constantTimeEquals("abc", "abc"));
    EXPECT_TRUE(constantTimeEquals("", ""));
    EXPECT_FALSE(constantTimeEquals("abc", "abd"));
    EXPECT_FALSE(constantTimeEquals("abc", "abcd"));
}

// The published AES-GCM test vectors (test cases 3 and 16 of the original GCM paper).
const char* kGcmPlaintext =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba"
    "637b391aafd255";

TEST(AesGcm, KnownVectors) {
    struct Case {
        const char* key;
        const char* plaintext;
        const char* aad;
        const char* ciphertextAndTag;
    };
    const std::string p60 = std::string(kGcmPlaintext).substr(0, 120);
    const Case cases[] = {
        {"feffe9928665731c6d6a8f9467308308", kGcmPlaintext, "",
         "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aa"
         "c973d58e091473f5985"
         "4d5c2af327cd64a62cf35abd2ba6fab4"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", p60.c_str(),
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7"
         "a0abcc9f662"
         "76fc6ece0f4e1768cddf8853bb2d551b"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "", "",
         "fd2caa16a5832e76aa132c1453eeda7e"},
    };
    const Data nonce = hex("cafebabefacedbaddecaf888");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ciphertextAndTag);
        Data key = hex(c.key), plaintext = hex(c.plaintext), aad = hex(c.aad);
        AesGcmSealedBox box = aesGcmSeal(key, plaintext, aad, ByteView(nonce));
        Data expectedCombined = nonce;
        expectedCombined.append(hex(c.ciphertextAndTag));
        EXPECT_EQ(box.combined(), expectedCombined);
        EXPECT_EQ(AesGcmSealedBox::fromCombined(expectedCombined), box);
        EXPECT_EQ(aesGcmOpen(key, AesGcmSealedBox::fromCombined(expectedCombined), aad), plaintext);
    }
}

TEST(AesGcm, RoundTripWithFreshNonces) {
    Data key = *secureRandomBytes(32);
    AesGcmSealedBox a = aesGcmSeal(key, "secret credentials");
    AesGcmSealedBox b = aesGcmSeal(key, "secret credentials");
    EXPECT_NE(a.nonce, b.nonce);
    EXPECT_NE(a.ciphertext, b.ciphertext);
    EXPECT_EQ(aesGcmOpen(key, a).toString(), "secret credentials");
    EXPECT_EQ(aesGcmOpen(key, AesGcmSealedBox::fromCombined(b.combined())).toString(), "secret credentials");
}

TEST(AesGcm, AnyChangeFailsAuthentication) {
    Data key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const Data combined = aesGcmSeal(key, "pay load", "context").combined();
    auto expectAuthFailure = [&](const Data& bytes, ByteView k, ByteView aad) {
        try {
            aesGcmOpen(k, AesGcmSealedBox::fromCombined(bytes), aad);
            ADD_FAILURE() << "opened";
        } catch (const CryptoError& e) {
            EXPECT_EQ(e.code(), CryptoError::Code::authenticationFailure);
        }
    };
    for (std::size_t i = 0; i < combined.size(); ++i) {
        Data tampered = combined;
        tampered[i] ^= 0x01;
        expectAuthFailure(tampered, key, "context");
    }
    Data otherKey = key;
    otherKey[31] ^= 0x80;
    expectAuthFailure(combined, otherKey, "context");
    expectAuthFailure(combined, key, "other context");
    EXPECT_EQ(aesGcmOpen(key, AesGcmSealedBox::fromCombined(combined), "context").toString(), "pay load");
}

TEST(AesGcm, BadSizesAreRefused) {
    auto code = [](auto&& f) {
        try {
            f();
        } catch (const CryptoError& e) {
            return e.code();
        }
        return CryptoError::Code::libraryFailure;
    };
    Data key16(std::vector<std::uint8_t>(16, 1));
    EXPECT_EQ(code([] { aesGcmSeal(Data(std::vector<std::uint8_t>(15, 1)), "x"); }),
              CryptoError::Code::incorrectKeySize);
    EXPECT_EQ(code([&] { aesGcmSeal(key16, "x", {}, ByteView("short")); }), CryptoError::Code::incorrectParameterSize);
    EXPECT_EQ(code([] { AesGcmSealedBox::fromCombined(Data(std::vector<std::uint8_t>(27, 0))); }),
              CryptoError::Code::incorrectParameterSize);
    // Exactly nonce and tag: an empty message, which must still authenticate.
    EXPECT_EQ(code([&] { aesGcmOpen(key16, AesGcmSealedBox::fromCombined(Data(std::vector<std::uint8_t>(28, 0)))); }),
              CryptoError::Code::authenticationFailure);
}

// NIST SP 800-38A F.2.1 and F.2.5 (no padding), and PKCS#7 cases computed with python3 cryptography.
TEST(AesCbc, KnownVectors) {
    const Data iv = hex("000102030405060708090a0b0c0d0e0f");
    const Data blocks =
        hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df"
            "4f9b17ad2b417be66c3710");
    struct Case {
        const char* key;
        Data plaintext;
        Padding padding;
        const char* ciphertext;
    };
    const Case cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", blocks, Padding::none,
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1caa1681fa"
         "c09120eca307586e1a7"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", blocks, Padding::none,
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461b2eb05e2c39be"
         "9fcda6c19078c6a9d1b"},
        {"2b7e151628aed2a6abf7158809cf4f3c", Data(std::string_view("HLS segment bytes")), Padding::pkcs7,
         "7e809f7fd8448c6024f23f57e17247d019a4be60909620b019e8605fbada2a3d"},
        {"2b7e151628aed2a6abf7158809cf4f3c", Data(std::string_view("0123456789abcdef")), Padding::pkcs7,
         "64768548007aef9f3d258e5c34cdc21bde0a1268436e159434fc21de3696d928"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ciphertext);
        EXPECT_EQ(aesCbcEncrypt(hex(c.key), iv, c.plaintext, c.padding).hexString(), c.ciphertext);
        EXPECT_EQ(aesCbcDecrypt(hex(c.key), iv, hex(c.ciphertext), c.padding), c.plaintext);
    }
}

TEST(AesCbc, WrongKeyOrTruncationIsAnError) {
    const Data key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const Data iv = hex("000102030405060708090a0b0c0d0e0f");
    const Data ciphertext = hex("7e809f7fd8448c6024f23f57e17247d019a4be60909620b019e8605fbada2a3d");
    Data wrongKey = key;
    wrongKey[0] ^= 1;
    auto code = [](auto&& f) {
        try {
            f();
        } catch (const CryptoError& e) {
            return e.code();
        }
        return CryptoError::Code::libraryFailure;
    };
    // A wrong key almost always leaves invalid padding; this key and block do.
    EXPECT_EQ(code([&] { aesCbcDecrypt(wrongKey, iv, ciphertext); }), CryptoError::Code::invalidPadding);
    EXPECT_EQ(code([&] { aesCbcDecrypt(key, iv, ciphertext.subdata(0, 31)); }),
              CryptoError::Code::incorrectParameterSize);
    EXPECT_EQ(code([&] { aesCbcDecrypt(key, iv, Data()); }), CryptoError::Code::invalidPadding);
    EXPECT_EQ(code([&] { aesCbcEncrypt(key, iv, "17 bytes of text!", Padding::none); }),
              CryptoError::Code::incorrectParameterSize);
    EXPECT_EQ(code([&] { aesCbcEncrypt(key, iv.subdata(0, 15), "x"); }), CryptoError::Code::incorrectParameterSize);
}

// RFC 6070 (PBKDF2-HMAC-SHA1) and SHA-256 values computed with python3 hashlib.pbkdf2_hmac.
TEST(Pbkdf2, KnownValues) {
    struct Case {
        HashAlgorithm prf;
        std::string password, salt;
        std::uint32_t rounds;
        std::size_t length;
        const char* expected;
    };
    const Case cases[] = {
        {HashAlgorithm::sha1, "password", "salt", 1, 20, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {HashAlgorithm::sha1, "password", "salt", 2, 20, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
        {HashAlgorithm::sha1, "password", "salt", 4096, 20, "4b007901b765489abead49d926f721d065a429c1"},
        {HashAlgorithm::sha1, "passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {HashAlgorithm::sha1, std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16,
         "56fa6aa75548099dcc37d7f03425e0c3"},
        {HashAlgorithm::sha256, "password", "salt", 1, 32,
         "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {HashAlgorithm::sha256, "1234",
         std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16), 10000, 32,
         "91ea059bae0333a2969fc8ccd7c77851dda43f5adb96baeea246a624cdf489ec"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(pbkdf2(c.prf, c.password, c.salt, c.rounds, c.length).hexString(), c.expected);
    }
    EXPECT_THROW(pbkdf2Sha256("p", "s", 0, 32), CryptoError);
    EXPECT_THROW(pbkdf2Sha256("p", "s", 1, 0), CryptoError);
}

TEST(SecureRandom, FreshBytesAndAFailureHook) {
    auto a = secureRandomBytes(32);
    auto b = secureRandomBytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);
    {
        ScopedRandomFailure failing;
        EXPECT_FALSE(secureRandomBytes(16).has_value());
        EXPECT_THROW(aesGcmSeal(*a, "x"), CryptoError);
    }
    EXPECT_TRUE(secureRandomBytes(16).has_value());
}

}  // namespace
}  // namespace security
