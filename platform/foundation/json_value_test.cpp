/*
 * Checks how JSON values are read, looked up, compared, edited and written, and how doubles and
 * floats are described as text. The tests share no state, and the broader ones loop over tables of
 * inputs and expected results. The nesting test builds its long texts with a small helper and
 * derives the expected error offsets from the lengths of the repeated pieces.
 */
#include "platform/foundation/json_value.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/double_description.h"

namespace foundation {
namespace {

TEST(JSONValueTest, ParsePreservesMemberOrderAndNumberForms) {
    // The keys are deliberately out of alphabetical order, so a container that sorted them would
    // fail the check on keys. The spaces around the object cover surrounding white space.
    JSONValue v = JSONValue::parse(R"( {"z":1,"a":2.0,"m":[true,null,"x"],"big":18446744073709551615,"neg":-3} )");
    ASSERT_TRUE(v.isObject());
    EXPECT_EQ(v.objectValue()->keys(), (std::vector<std::string>{"z", "a", "m", "big", "neg"}));
    EXPECT_EQ(v["z"].type(), JSONValue::Type::integer);
    EXPECT_EQ(v["a"].type(), JSONValue::Type::floating);
    EXPECT_EQ(v["a"].int64Value(), 2);  // integral double reads as an integer
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value, so reading it as signed
    // has to give nullopt.
    EXPECT_EQ(v["big"].type(), JSONValue::Type::unsignedInteger);
    EXPECT_EQ(v["big"].uint64Value(), 18446744073709551615ull);
    EXPECT_FALSE(v["big"].int64Value());
    EXPECT_EQ(v["neg"].int64Value(), -3);
    EXPECT_FALSE(v["neg"].uint64Value());
    EXPECT_TRUE(v["m"][1].isNull());
    EXPECT_EQ(*v["m"][2].stringValue(), "x");
    // Lenient lookups of what is not there give null rather than failing.
    EXPECT_TRUE(v["missing"]["deeper"][3].isNull());
    EXPECT_EQ(v["m"].size(), 3u);
}

TEST(JSONValueTest, RepeatedKeyKeepsLastValueAtFirstPosition) {
    JSONValue v = JSONValue::parse(R"({"a":1,"b":2,"a":3})");
    // "a" takes the first position with 1, "b" follows, and the second "a" overwrites the 1 with 3
    // where it stands.
    EXPECT_EQ(v.serialize(), R"({"a":3,"b":2})");
}

TEST(JSONValueTest, RejectsMalformedText) {
    // Among these, C3 28 is a UTF-8 lead byte without its continuation byte, 1e999 overflows a
    // double, and 01 has a leading zero.
    const char* bad[] = {"",    "   ",          "{",       R"({"a":1,})", "[1 2]", "{\"a\":1} x", "nul",
                         "'a'", "\"\xC3\x28\"", "[1e999]", "{\"a\" 1}",   "01"};
    for (const char* text : bad) {
        EXPECT_THROW(JSONValue::parse(text), JSONParseError) << text;
        EXPECT_FALSE(JSONValue::parseIfValid(text)) << text;
    }
    try {
        JSONValue::parse("[1, 2,, 3]");
        FAIL();
    } catch (const JSONParseError& e) {
        // The second comma of the pair is at index 6, and the offset is one past it.
        EXPECT_EQ(e.offset(), 7u);
        EXPECT_EQ(std::string(e.what()).find("[json.exception"), std::string::npos);
    }
}

// Repeats open and close around a single inner text: depth 2 with "[", "1" and "]" gives [[1]].
std::string nested(std::size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
    std::string s;
    s.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < depth; ++i) s += open;
    s += inner;
    for (std::size_t i = 0; i < depth; ++i) s += close;
    return s;
}

TEST(JSONValueTest, NestingDeeperThan512LevelsIsRefused) {
    // Offsets are one past the bracket that opens level 513. Each {"k": takes 5 bytes, so that
    // brace is at index 512 * 5 = 2560 and the offset is 2561, or 513 * 5 - 4. In the string cases
    // the prefix is 14 bytes long and leaves one array open, so 512 further brackets exceed the
    // limit and 511 just reach it.
    struct Case {
        std::string text;
        bool accepted;
        std::size_t offset;  // where reading stops when refused
    } cases[] = {
        {nested(512, "[", "", "]"), true, 0},
        {nested(512, "{\"k\":", "1", "}"), true, 0},
        {nested(256, "[{\"a\":", "null", "}]"), true, 0},
        {nested(513, "[", "", "]"), false, 513},
        {nested(513, "{\"k\":", "1", "}"), false, 513 * 5 - 4},
        // Brackets inside strings and closed levels before do not count.
        {"[\"[[{\\\"\",[[]]," + nested(512, "[", "", "]") + "]", false, 14 + 512},
        {"[\"[[{\\\"\",[[]]," + nested(511, "[", "", "]") + "]", true, 0},
        {nested(100000, "[", "", "]"), false, 513},
        {std::string(1000000, '['), false, 513},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters because the longest text here is a million bytes.
        SCOPED_TRACE(c.text.substr(0, 40));
        if (c.accepted) {
            JSONValue v = JSONValue::parse(c.text);
            // The accepted texts hold no white space, slashes or repeated keys, so the default
            // output must match the input byte for byte.
            EXPECT_EQ(v.serialize(), c.text);
            continue;
        }
        try {
            JSONValue::parse(c.text);
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const JSONParseError& e) {
            EXPECT_EQ(e.offset(), c.offset);
            EXPECT_NE(std::string(e.what()).find("nested"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(JSONValue::parseIfValid(c.text));
    }
    // A syntax error before the limit is reported as such.
    try {
        JSONValue::parse("[1,,]" + nested(600, "[", "", "]"));
        ADD_FAILURE() << "accepted";
    } catch (const JSONParseError& e) {
        // The second comma is at index 3, long before the deep part, so the syntax error is met
        // first.
        EXPECT_EQ(e.offset(), 4u);
    }
}

TEST(JSONValueTest, TopLevelFragmentsAreAccepted) {
    EXPECT_EQ(JSONValue::parse("3").int64Value(), 3);
    EXPECT_EQ(*JSONValue::parse(" \"s\" ").stringValue(), "s");
    EXPECT_TRUE(JSONValue::parse("null").isNull());
}

TEST(JSONValueTest, WritesStringsWithThePlatformEscapes) {
    // Inputs are std::string with explicit lengths where needed: "nul\0x" with length 5 keeps its
    // zero byte, at which a plain C string would end.
    struct Case {
        std::string input;
        bool escapeSlashes;
        std::string expected;
    } cases[] = {
        {"http://a/b", true, R"("http:\/\/a\/b")"},
        {"http://a/b", false, R"("http://a/b")"},
        {"q\"b\\", true, R"("q\"b\\")"},
        {"\n\r\t\b\f", true, R"("\n\r\t\b\f")"},
        {std::string("\x01\x1f", 2), true, R"("\u0001\u001f")"},
        {std::string("nul\0x", 5), true, R"("nul\u0000x")"},
        {"caf\xC3\xA9 \xF0\x9F\x93\xBA", true, "\"caf\xC3\xA9 \xF0\x9F\x93\xBA\""},  // UTF-8 stays as it is
        {"bad\xFFtail", true, "\"bad\xEF\xBF\xBDtail\""},                            // invalid byte -> U+FFFD
        {"\xED\xA0\x80", true, "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},          // a surrogate is not UTF-8
    };
    for (const auto& c : cases) {
        JSONWritingOptions o;
        // The table says whether to escape, while the option says whether not to, hence the
        // negation.
        o.withoutEscapingSlashes = !c.escapeSlashes;
        EXPECT_EQ(JSONValue(c.input).serialize(o), c.expected) << c.input;
    }
}

TEST(JSONValueTest, PrettyAndSortedOutput) {
    JSONValue v = JSONValue::parse(R"({"b":[1,2],"a":{"y":null,"x":"s"},"e":[],"o":{}})");
    JSONWritingOptions pretty;
    pretty.prettyPrinted = true;
    EXPECT_EQ(v.serialize(pretty),
              "{\n  \"b\" : [\n    1,\n    2\n  ],\n  \"a\" : {\n    \"y\" : null,\n    \"x\" : \"s\"\n  },\n"
              "  \"e\" : [],\n  \"o\" : {}\n}");
    JSONWritingOptions sorted;
    sorted.sortedKeys = true;
    // The inner object is sorted too (x before y), while array elements keep their order.
    EXPECT_EQ(v.serialize(sorted), R"({"a":{"x":"s","y":null},"b":[1,2],"e":[],"o":{}})");
    EXPECT_EQ(v.serialize(), R"({"b":[1,2],"a":{"y":null,"x":"s"},"e":[],"o":{}})");
}

TEST(JSONValueTest, NumbersWriteInShortestForm) {
    // 0.1 + 0.2 is not the double nearest to 0.3, so it needs all 17 digits. The smallest 64-bit
    // integer is spelled as a subtraction because 9223372036854775808 does not fit a long long
    // before the minus applies.
    struct Case {
        JSONValue value;
        const char* expected;
    } cases[] = {
        {JSONValue(1.0), "1"},
        {JSONValue(0.5), "0.5"},
        {JSONValue(0.1 + 0.2), "0.30000000000000004"},
        {JSONValue(1e16), "1e+16"},
        {JSONValue(-2.5e-7), "-2.5e-07"},
        {JSONValue(757382400.0), "757382400"},
        {JSONValue(-9223372036854775807LL - 1), "-9223372036854775808"},
        {JSONValue(18446744073709551615ULL), "18446744073709551615"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.serialize(), c.expected);
    EXPECT_THROW(JSONValue(std::nan("")).serialize(), std::invalid_argument);
}

TEST(JSONValueTest, EqualityComparesNumbersByValueAndObjectsByOrder) {
    EXPECT_EQ(JSONValue(2), JSONValue(2.0));
    EXPECT_NE(JSONValue(2), JSONValue(2.5));
    // A boolean is not a number, so the comparison by value does not apply.
    EXPECT_NE(JSONValue(1), JSONValue(true));
    EXPECT_EQ(JSONValue::parse(R"({"a":1,"b":2})"), JSONValue::object({{"a", 1}, {"b", 2}}));
    EXPECT_NE(JSONValue::parse(R"({"a":1,"b":2})"), JSONValue::parse(R"({"b":2,"a":1})"));
}

TEST(JSONValueTest, ObjectEditing) {
    JSONObject o{{"a", 1}, {"b", 2}};
    // "a" changes in place, "c" is appended, and removing "b" closes the gap, giving a, c. The
    // second erase finds nothing and returns false.
    o.set("a", "x");
    o["c"] = JSONValue::array({1, 2});
    EXPECT_TRUE(o.erase("b"));
    EXPECT_FALSE(o.erase("b"));
    EXPECT_EQ(JSONValue(o).serialize(), R"({"a":"x","c":[1,2]})");
}

// Expected texts from python3 repr(), which agrees with the platform's printing except between
// 2^53 and 1e16, where the platform already switches to the exponent form.
TEST(SwiftDescriptionTest, DoubleTable) {
    // The table covers both zeros, where the sign must survive, and the extremes of the type:
    // 5e-324 is the smallest positive double and 1.7976931348623157e+308 the largest finite one.
    struct Case {
        double value;
        const char* expected;
    } cases[] = {
        {1.0, "1.0"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456.789, "123456.789"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {9007199254740992.0, "9007199254740992.0"},     // 2^53: still decimal
        {9007199254740994.0, "9.007199254740994e+15"},  // python: 9007199254740994.0
        {0.0001, "0.0001"},
        {1e-5, "1e-05"},
        {2.5e-7, "2.5e-07"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {-1234.5, "-1234.5"},
        {100.0, "100.0"},
        {1e100, "1e+100"},
        {INFINITY, "inf"},
        {-INFINITY, "-inf"},
        {NAN, "nan"},
    };
    // Comparing texts lets the NaN row work, as NaN is not equal to itself.
    for (const auto& c : cases) EXPECT_EQ(swiftDescription(c.value), c.expected) << c.expected;
}

TEST(SwiftDescriptionTest, FloatTable) {
    // The digits must be those that identify the float; widened to double, 0.1f would show as
    // 0.10000000149011612.
    EXPECT_EQ(swiftDescription(0.1f), "0.1");
    EXPECT_EQ(swiftDescription(16777216.0f), "16777216.0");
    // 16777216 is 2^24, beyond which floats are 2 apart, so this is the next float and the first
    // in exponent form.
    EXPECT_EQ(swiftDescription(16777218.0f), "1.6777218e+07");
    EXPECT_EQ(swiftDescription(3.4028235e38f), "3.4028235e+38");
}

}  // namespace
}  // namespace foundation
