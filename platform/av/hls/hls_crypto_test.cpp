/*
 * Checks the AES-128 helpers for encrypted segments against fixed values. One test feeds segmentIV
 * a table of IV texts and sequence numbers; the other decrypts a ciphertext made with the openssl
 * command, then spoils one input at a time. decryptAES128 writes its result into the string it is
 * given, so each attempt gets a string of its own.
 */
#include "platform/av/hls/hls_crypto.h"

#include <gtest/gtest.h>

namespace av::hls {
namespace {

// Bytes the list leaves out stay zero. The index is not checked, so a list must not be longer than
// the block.
AESBlock block(std::initializer_list<int> bytes) {
    AESBlock b{};
    std::size_t i = 0;
    for (int v : bytes) b[i++] = std::uint8_t(v);
    return b;
}

TEST(HLSCrypto, SegmentIVFromTheAttributeOrTheSequenceNumber) {
    struct Case {
        std::optional<std::string> iv;
        std::int64_t sequence;
        // nullopt: the IV text must be refused, with no fallback to the sequence number.
        std::optional<AESBlock> expected;
    };
    // 4294967296 is 2^32, so its 1 lands at index 11, four bytes above the last; 258 is 0x0102 and
    // fills indexes 14 and 15. Thirty-four hex digits make 17 bytes, one more than a block.
    const Case cases[] = {
        // No IV: the sequence number, big-endian in the low bytes.
        {std::nullopt, 0, AESBlock{}},
        {std::nullopt, 4294967296, block({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0})},
        {std::nullopt, 258, block({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2})},
        // The attribute wins over the sequence number; a short one is right-aligned.
        {"0x0F0E0D0C0B0A09080706050403020100", 7, block({15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0})},
        {"0x1", 7, block({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
        {"0xabc", 7, block({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0xbc})},
        {"0x", 7, std::nullopt},
        {"1234", 7, std::nullopt},
        {"0xZZ", 7, std::nullopt},
        {"0x" + std::string(34, '1'), 7, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iv.value_or("(none)"));
        Key k;
        k.method = "AES-128";
        k.iv = c.iv;
        EXPECT_EQ(segmentIV(k, c.sequence), c.expected);
    }
}

TEST(HLSCrypto, DecryptsWhatOpenSSLEncryptedAndRefusesDamage) {
    // `printf 'segment bytes, twenty-nine.' | openssl enc -aes-128-cbc
    //   -K 000102030405060708090a0b0c0d0e0f -iv 0f0e0d0c0b0a09080706050403020100`
    const unsigned char cipher[] = {0xd2, 0x15, 0x17, 0x5f, 0x37, 0xa2, 0xc7, 0x85, 0x37, 0xcf, 0x1c,
                                    0x70, 0xa2, 0x2b, 0xd9, 0x92, 0x9a, 0x7a, 0x6a, 0x9b, 0xc7, 0x78,
                                    0x3d, 0x34, 0xa7, 0xd6, 0xe5, 0x07, 0xae, 0xc4, 0xed, 0xba};
    const AESBlock key = block({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    const AESBlock iv = block({15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
    std::string bytes(reinterpret_cast<const char*>(cipher), sizeof cipher);
    // The text has 27 bytes, so the padding added five to fill two 16-byte blocks; the comparison
    // below also proves that they are gone.
    ASSERT_TRUE(decryptAES128(bytes, key, iv));
    EXPECT_EQ(bytes, "segment bytes, twenty-nine.");

    // 31 bytes are not a whole number of blocks.
    std::string cut(reinterpret_cast<const char*>(cipher), sizeof cipher - 1);
    EXPECT_FALSE(decryptAES128(cut, key, iv));
    std::string empty;
    EXPECT_FALSE(decryptAES128(empty, key, iv));
    // The wrong key leaves bad padding behind (this one does; a wrong key can pass by chance).
    std::string wrong(reinterpret_cast<const char*>(cipher), sizeof cipher);
    EXPECT_FALSE(decryptAES128(wrong, iv, key));

    EXPECT_EQ(keyFromBytes(std::string(16, 'k')).has_value(), true);
    EXPECT_FALSE(keyFromBytes(std::string(15, 'k')));
    EXPECT_FALSE(keyFromBytes(std::string(17, 'k')));
}

}  // namespace
}  // namespace av::hls
