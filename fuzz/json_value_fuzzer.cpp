// Feeds arbitrary bytes to the JSON reader. Whatever it accepts must write out again, the written
// text must read back as the same value in every writing style, and writing must settle.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/json_value.h"

namespace {

void check(bool ok, const char* what) { fuzz::check(ok, "fuzz_json_value", what); }

// Touches every typed view so the accessors run over whatever the reader built.
void walk(const foundation::JSONValue& v) {
    (void)v.boolValue();
    (void)v.int64Value();
    (void)v.uint64Value();
    (void)v.doubleValue();
    (void)v.size();
    if (const auto* a = v.arrayValue()) {
        for (const auto& item : *a) walk(item);
        check(v[a->size()].isNull(), "an index past the end is not null");
    } else if (const auto* o = v.objectValue()) {
        for (const auto& [key, item] : *o) {
            check(o->find(key) != nullptr, "a member's key does not find it");
            walk(item);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = foundation::JSONValue::parseIfValid(text);
    if (!value) {
        // The throwing form must refuse the same text, with an offset inside it.
        try {
            (void)foundation::JSONValue::parse(text);
            check(false, "parse accepts what parseIfValid refused");
        } catch (const foundation::JSONParseError& e) {
            check(e.offset() <= size + 1, "error offset past the end of the text");
        }
        return 0;
    }
    walk(*value);
    check(*value == *value, "a value is not equal to itself");

    for (int style = 0; style < 4; ++style) {
        foundation::JSONWritingOptions options;
        options.prettyPrinted = style & 1;
        options.withoutEscapingSlashes = style & 2;
        std::string written = value->serialize(options);
        auto again = foundation::JSONValue::parseIfValid(written);
        check(again.has_value(), "written text does not read back");
        check(*again == *value, "written text reads back as another value");
        // A double -0 is written "-0" and reads back as the integer 0, so the text is compared
        // from the second writing on.
        std::string second = again->serialize(options);
        check(foundation::JSONValue::parse(second).serialize(options) == second, "writing is not stable");
    }
    // Sorted keys change member order, which equality sees; the sorted text must still read back
    // and write the same again.
    foundation::JSONWritingOptions sorted;
    sorted.sortedKeys = true;
    std::string written = value->serialize(sorted);
    auto again = foundation::JSONValue::parseIfValid(written);
    check(again.has_value(), "sorted text does not read back");
    std::string second = again->serialize(sorted);
    check(foundation::JSONValue::parse(second).serialize(sorted) == second, "sorted writing is not stable");
    return 0;
}
