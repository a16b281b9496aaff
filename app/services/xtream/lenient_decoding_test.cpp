#include "app/services/xtream/lenient_decoding.h"

#include <gtest/gtest.h>

#include "platform/foundation/json_coder.h"

namespace orvane {
namespace {

// Reads member "v" of a one-member object with the reader under test.
struct Probe {
    std::optional<std::int64_t> value;
    static Probe decode(foundation::Decoder& decoder) { return Probe{decodeLenientInt(decoder.container(), "v")}; }
};

std::optional<std::int64_t> lenient(std::string_view json) {
    return foundation::JSONDecoder().decode<Probe>(json).value;
}

TEST(LenientIntTest, ReadsNumbersAndDecimalTextsAndNothingElse) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {R"({"v": 42})", 42},
        {R"({"v": "42"})", 42},
        {R"({"v": "+7"})", 7},
        {R"({"v": "-3"})", -3},
        {R"({"v": -3})", -3},
        {R"({"v": 5.0})", 5},
        {R"({"v": "0"})", 0},
        {R"({"v": "007"})", 7},
        {R"({"v": "9223372036854775807"})", INT64_MAX},
        {R"({"v": "-9223372036854775808"})", INT64_MIN},
        {R"({"v": 9223372036854775807})", INT64_MAX},
        {R"({"v": ""})", std::nullopt},
        {R"({"v": " 5"})", std::nullopt},
        {R"({"v": "5 "})", std::nullopt},
        {R"({"v": "5.0"})", std::nullopt},
        {R"({"v": 5.5})", std::nullopt},
        {R"({"v": null})", std::nullopt},
        {R"({"v": "99999999999999999999"})", std::nullopt},
        {R"({"v": "9223372036854775808"})", std::nullopt},
        {R"({"v": "-9223372036854775809"})", std::nullopt},
        {R"({"v": 18446744073709551615})", std::nullopt},
        {R"({"v": 1e30})", std::nullopt},
        {R"({"v": "+"})", std::nullopt},
        {R"({"v": "-"})", std::nullopt},
        {R"({"v": "+-1"})", std::nullopt},
        {R"({"v": "0x10"})", std::nullopt},
        {R"({"v": "١٢"})", std::nullopt},  // Arabic-Indic digits are not ASCII digits
        {R"({"v": true})", std::nullopt},
        {R"({"v": []})", std::nullopt},
        {R"({"v": {}})", std::nullopt},
        {R"({"other": 1})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(lenient(c.json), c.expected);
    }
}

struct TextProbe {
    std::optional<std::string> text;
    std::optional<double> number;
    std::optional<std::vector<std::string>> list;
    bool absentPart = false;
    static TextProbe decode(foundation::Decoder& decoder) {
        auto c = decoder.container();
        return TextProbe{decodeLenientText(c, "v"), decodeLenientDouble(c, "v"), decodeLenientTextList(c, "v"),
                         isAbsentPart(c, "v")};
    }
};

TEST(LenientIntTest, TextsNumbersAndListsAcceptEitherForm) {
    auto read = [](std::string_view json) { return foundation::JSONDecoder().decode<TextProbe>(json); };

    EXPECT_EQ(read(R"({"v": "12"})").text, "12");
    EXPECT_EQ(read(R"({"v": 12})").text, "12");
    EXPECT_EQ(read(R"({"v": 4.5})").text, "4.5");
    EXPECT_EQ(read(R"({"v": true})").text, std::nullopt);

    EXPECT_EQ(read(R"({"v": "4.5"})").number, 4.5);
    EXPECT_EQ(read(R"({"v": 3})").number, 3.0);
    EXPECT_EQ(read(R"({"v": "n/a"})").number, std::nullopt);
    EXPECT_EQ(read(R"({"v": ""})").number, std::nullopt);

    EXPECT_EQ(read(R"({"v": "a.jpg"})").list, (std::vector<std::string>{"a.jpg"}));
    EXPECT_EQ(read(R"({"v": ["a.jpg", 3, "b.jpg"]})").list, (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(read(R"({"v": {}})").list, std::nullopt);

    EXPECT_TRUE(read(R"({"v": []})").absentPart);
    EXPECT_TRUE(read(R"({"v": null})").absentPart);
    EXPECT_TRUE(read(R"({})").absentPart);
    EXPECT_FALSE(read(R"({"v": {}})").absentPart);
    EXPECT_FALSE(read(R"({"v": [1]})").absentPart);
}

}  // namespace
}  // namespace orvane
