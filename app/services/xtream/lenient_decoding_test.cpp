/*
 * Checks the lenient readers through the real JSON decoder: small probe structs call the readers
 * on one fixed key, and the tests feed them literal JSON objects. Most checks compare the value
 * read with an expected optional, so nullopt stands for "refused without an error". The required
 * integer is tested apart, because its refusal is an exception whose kind, path and message
 * matter. No state is shared between the tests.
 */
#include "app/services/xtream/lenient_decoding.h"

#include <gtest/gtest.h>

#include "platform/foundation/codable.h"
#include "platform/foundation/json_coder.h"

namespace orvane {
namespace {

// Reads member "v" of a one-member object with the reader under test.
struct Probe {
    std::optional<std::int64_t> value;
    // decodeLenientInt itself refuses bad values with nullopt, so the probe decodes even when "v"
    // is missing, and the result can be compared directly.
    static Probe decode(foundation::Decoder& decoder) { return Probe{decodeLenientInt(decoder.container(), "v")}; }
};

// Gives nullopt for a refused value; an exception from the reader would leave this function and
// fail the test.
std::optional<std::int64_t> lenient(std::string_view json) {
    return foundation::JSONDecoder().decode<Probe>(json).value;
}

TEST(LenientIntTest, ReadsNumbersAndDecimalTextsAndNothingElse) {
    struct Case {
        const char* json;
        std::optional<std::int64_t> expected;
    };
    // The pairs around the 64-bit limits matter most: 9223372036854775807 is the largest value and
    // is read, while one more is refused rather than wrapped or clamped. The same holds at the
    // negative end. As texts, "5.0" is refused although the JSON number 5.0 is read, since a text
    // may hold only a sign and digits.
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
        {R"({"v": "true"})", std::nullopt},
        {R"({"v": 1.0})", 1},
        {R"({"v": "+5400"})", 5400},
        {R"({"v": []})", std::nullopt},
        {R"({"v": {}})", std::nullopt},
        {R"({"other": 1})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // The trace names the JSON of the failing row, and EXPECT lets the remaining rows run.
        EXPECT_EQ(lenient(c.json), c.expected);
    }
}

struct TextProbe {
    std::optional<std::string> text;
    std::optional<double> number;
    std::optional<std::vector<std::string>> softList;
    std::optional<bool> flag;
    // All four readers look at the same member, so one JSON value shows what each makes of it.
    // None of them may throw on a type meant for another, or the whole probe would fail to decode.
    static TextProbe decode(foundation::Decoder& decoder) {
        auto c = decoder.container();
        return TextProbe{decodeLenientString(c, "v"), decodeLenientDouble(c, "v"), decodeSoftStringList(c, "v"),
                         decodeSoftBool(c, "v")};
    }
};

TEST(LenientIntTest, TextsNumbersListsAndFlagsAcceptOnlyTheirForms) {
    auto read = [](std::string_view json) { return foundation::JSONDecoder().decode<TextProbe>(json); };

    struct TextCase {
        const char* json;
        std::optional<std::string> expected;
    };
    // The row for 5.0 expects "5" and the row for 4.5 expects "4.5": a whole number loses its
    // fraction part, any other keeps it. Null, arrays, objects and a missing key have no text
    // form.
    const TextCase texts[] = {
        {R"({"v": "12"})", "12"},       {R"({"v": 12})", "12"},         {R"({"v": -4})", "-4"},
        {R"({"v": 4.5})", "4.5"},       {R"({"v": 5.0})", "5"},         {R"({"v": 0.1})", "0.1"},
        {R"({"v": true})", "true"},     {R"({"v": false})", "false"},   {R"({"v": null})", std::nullopt},
        {R"({"v": []})", std::nullopt}, {R"({"v": {}})", std::nullopt}, {R"({})", std::nullopt},
    };
    for (const auto& c : texts) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(read(c.json).text, c.expected);
    }

    // Exact comparison works here because the text "4.1" and the literal 4.1 both round to the
    // nearest double.
    EXPECT_EQ(read(R"({"v": "4.1"})").number, 4.1);
    EXPECT_EQ(read(R"({"v": 4})").number, 4.0);
    EXPECT_EQ(read(R"({"v": "1e3"})").number, 1000.0);
    EXPECT_EQ(read(R"({"v": " 4.1"})").number, std::nullopt);
    EXPECT_EQ(read(R"({"v": "abc"})").number, std::nullopt);
    EXPECT_EQ(read(R"({"v": ""})").number, std::nullopt);
    EXPECT_EQ(read(R"({"v": true})").number, std::nullopt);

    // A single text is not a list; a list with one non-text element is no list.
    EXPECT_EQ(read(R"({"v": ["a.jpg", "b.jpg"]})").softList, (std::vector<std::string>{"a.jpg", "b.jpg"}));
    EXPECT_EQ(read(R"({"v": "a.jpg"})").softList, std::nullopt);
    EXPECT_EQ(read(R"({"v": ["a.jpg", 3]})").softList, std::nullopt);

    // Only a real JSON Boolean counts as a flag; 1 and "true" are refused, although the text
    // reader does turn true into "true".
    EXPECT_EQ(read(R"({"v": true})").flag, true);
    EXPECT_EQ(read(R"({"v": 1})").flag, std::nullopt);
    EXPECT_EQ(read(R"({"v": "true"})").flag, std::nullopt);
}

struct RequiredProbe {
    std::int64_t value = 0;
    static RequiredProbe decode(foundation::Decoder& decoder) {
        return RequiredProbe{decodeRequiredLenientInt(decoder.container(), "auth")};
    }
};

TEST(LenientIntTest, RequiredIntegerFailsWithTheKeyInItsMessage) {
    EXPECT_EQ(foundation::JSONDecoder().decode<RequiredProbe>(R"({"auth": "1"})").value, 1);
    EXPECT_EQ(foundation::JSONDecoder().decode<RequiredProbe>(R"({"auth": 1})").value, 1);
    // A text that is not a number, an empty text, a missing key and null must all fail in the same
    // way, with the same kind of error and the same path.
    for (const char* json : {R"({"auth": "yes"})", R"({"auth": ""})", R"({})", R"({"auth": null})"}) {
        SCOPED_TRACE(json);
        try {
            foundation::JSONDecoder().decode<RequiredProbe>(json);
            // Reached only if decoding did not throw; FAIL then returns from the test, so the
            // remaining inputs are not tried.
            FAIL() << "expected a type mismatch";
        } catch (const foundation::DecodingError& error) {
            EXPECT_EQ(error.kind(), foundation::DecodingError::Kind::typeMismatch);
            EXPECT_EQ(error.typeName(), "Int");
            EXPECT_EQ(foundation::codingPathText(error.codingPath()), "auth");
            // rfind with start position 0 can match only at the beginning, so this tests the
            // prefix; the key after it is checked separately below.
            EXPECT_EQ(error.debugDescription().rfind("Expected Int or numeric String for key ", 0), 0u);
            EXPECT_NE(error.debugDescription().find("\"auth\""), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace orvane
