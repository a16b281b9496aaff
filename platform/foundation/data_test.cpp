/*
 * Checks Data's base64 and hex conversions, slicing, appending, equality and hashing on fixed
 * samples, running each base64 vector in both directions.
 */
#include "platform/foundation/data.h"

#include <gtest/gtest.h>

using foundation::Data;

TEST(Data, Base64RoundTripsTheRfc4648Vectors) {
    // RFC 4648 section 10, plus high bytes that use "+" and "/".
    struct Case {
        // std::string with an explicit length keeps the leading zero byte that a plain C string
        // would end at.
        std::string bytes, base64;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xff\xfe\xfd", 4), "AP/+/Q=="},
        {"\xfa\xfb\xfc\xfd\xfe\xff", "+vv8/f7/"},
    };
    for (const auto& c : cases) {
        Data d(c.bytes);
        EXPECT_EQ(d.base64EncodedString(), c.base64);
        auto back = Data::fromBase64(c.base64);
        // ASSERT leaves the test here, so the next line does not dereference an empty optional.
        ASSERT_TRUE(back) << c.base64;
        EXPECT_EQ(*back, d);
    }
}

TEST(Data, Base64RejectsMalformedText) {
    const char* bad[] = {
        "Zg",    // padding missing
        "Zg=",   // length not a multiple of four
        "Z===",  // too much padding
        "====",
        "Zg==Zg==",  // padding in the middle
        "Zm9v\n",    // line break
        "Zm 9v",
        "Zm9-",  // URL-safe alphabet
        "Zm9_",     "Zm=v",
    };
    // "Zm=v" has the right length and no trailing '=', so it is the table lookup that rejects it;
    // "Zg==Zg==" fails in its first group, where all four characters must be in the alphabet.
    for (const char* s : bad) EXPECT_FALSE(Data::fromBase64(s)) << s;
}

TEST(Data, Base64CanSkipUnknownCharacters) {
    auto d = Data::fromBase64("Zm9v\r\nYmFy\n", true);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->toString(), "foobar");
    // Five characters remain once the line break is dropped, and 5 % 4 is not 0.
    EXPECT_FALSE(Data::fromBase64("Zm9vY\n", true));  // still needs whole quads
}

TEST(Data, HexBothWays) {
    Data d{0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(d.hexString(), "000fa5ff");
    EXPECT_EQ(Data::fromHex("000FA5ff"), d);
    EXPECT_FALSE(Data::fromHex("abc"));
    EXPECT_FALSE(Data::fromHex("zz"));
    // Empty text is valid and gives an empty buffer, not nullopt.
    EXPECT_EQ(Data::fromHex("")->size(), 0u);
}

TEST(Data, BytesEqualityAndSlices) {
    Data a("hello world");
    EXPECT_EQ(a.size(), 11u);
    EXPECT_EQ(a.subdata(6, 5).toString(), "world");
    EXPECT_EQ(a.subdata(6, 500).toString(), "world");
    EXPECT_TRUE(a.subdata(50, 2).empty());
    EXPECT_TRUE(a.startsWith(Data("hello")));
    EXPECT_FALSE(a.startsWith(Data("world")));
    Data b("hel");
    b.append("lo");
    b.append(std::uint8_t(' '));
    b.append(Data("world"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Data>{}(a), std::hash<Data>{}(b));
    EXPECT_NE(a, Data("hello worle"));
    // Embedded zero bytes are bytes like any other.
    EXPECT_NE(Data(std::string("a\0b", 3)), Data(std::string("a\0c", 3)));
}
