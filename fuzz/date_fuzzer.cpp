// Date parsing from outside text: ISO 8601 in the formatter's option sets, the fixed patterns
// that guides and servers use, and the ISO 8601 date strategy of the JSON decoder. What parses
// must format and write the same text again. The first byte picks the reader, the second its
// options, or its pattern and time zone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/date.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/json_value.h"
#include "platform/foundation/time_zone.h"

namespace {

// Runs one input through one of four date readers and holds three of them to a round trip: a date
// that parses is written, parsed again and written again, and both written texts must be equal.
// Texts are compared, not dates, so a format that leaves out part of a date can still pass. The
// formatters for the fixed option sets and patterns live in function-local statics, built on first
// use and shared by later inputs. Text a reader refuses is a normal end; a broken property aborts
// through the shared check.
void check(bool ok, const char* what) { fuzz::check(ok, "fuzz_date", what); }

using ISO = foundation::ISO8601DateFormatter;

// Each set here must be able to read its own output, because the round trip is checked for all of
// them. The choice byte is reduced by the table's length, so 10 picks entry 2, the full date
// alone.
const unsigned kISOOptions[] = {
    ISO::withInternetDateTime,
    ISO::withInternetDateTime | ISO::withFractionalSeconds,
    ISO::withFullDate,
    ISO::withFullDate | ISO::withTime | ISO::withColonSeparatorInTime,
    ISO::withInternetDateTime | ISO::withSpaceBetweenDateAndTime,
    ISO::withYear | ISO::withMonth | ISO::withDay | ISO::withTime | ISO::withTimeZone,
    ISO::withYear | ISO::withWeekOfYear | ISO::withDay,
    ISO::withFullTime,
};

// Patterns without a zone field take the zone from their formatter, so the same text means a
// different moment in each entry of kZones. Inserting an entry changes which pattern a saved input
// reaches.
const char* const kPatterns[] = {
    "yyyy-MM-dd HH:mm:ss",            // guide listings
    "yyyyMMddHHmmss Z",               // XMLTV times
    "yyyyMMddHHmmss",                 //
    "EEE, dd MMM yyyy HH:mm:ss zzz",  // HTTP dates
    "yyyy-MM-dd",                     // release dates
    "yyyy-MM-dd'T'HH:mm:ssZZZZZ",     //
    "dd/MM/yyyy HH:mm",               //
};

// Kolkata is a half hour off whole-hour zones, and Lord Howe shifts by only half an hour for
// summer time. Each entry must be an identifier the time zone lookup knows, since its result is
// dereferenced directly.
const char* const kZones[] = {"GMT", "Europe/Berlin", "America/New_York", "Asia/Kolkata", "Australia/Lord_Howe"};

const std::vector<ISO>& isoFormatters() {
    static const std::vector<ISO> all = [] {
        std::vector<ISO> v;
        for (unsigned o : kISOOptions) v.emplace_back(o);
        return v;
    }();
    return all;
}

// One formatter per pattern and zone, strict; made once, since ICU set-up is slow.
const foundation::DateFormatter& patternFormatter(std::size_t pattern, std::size_t zone) {
    static const std::vector<foundation::DateFormatter> all = [] {
        std::vector<foundation::DateFormatter> v;
        for (const char* p : kPatterns)
            for (const char* z : kZones) v.emplace_back(p, "en_US_POSIX", *foundation::TimeZone::fromIdentifier(z));
        return v;
    }();
    // This must mirror the nesting of the loops above, patterns outside and zones inside: pattern
    // 2 with zone 3 is entry 2 * 5 + 3 = 13.
    return all[pattern * std::size(kZones) + zone];
}

foundation::DateFormatter& lenientFormatter() {
    static foundation::DateFormatter f = [] {
        foundation::DateFormatter d("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", foundation::TimeZone::gmt());
        // Set inside the initializer, so no input ever sees this formatter in its strict state.
        d.setLenient(true);
        return d;
    }();
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    std::uint8_t mode = in.byte();
    std::uint8_t choice = in.byte();
    std::string_view text = in.rest();

    switch (mode % 4) {
        case 0: {
            const ISO& f = isoFormatters()[choice % std::size(kISOOptions)];
            // Text that does not parse ends the case without a failure. The has_value check has to
            // come before the second dereference.
            if (auto d = f.date(text)) {
                std::string written = f.string(*d);
                auto again = f.date(written);
                check(again.has_value(), "ISO 8601 text written from a parsed date does not parse");
                check(f.string(*again) == written, "ISO 8601 date does not format the same twice");
            }
            break;
        }
        // The low two bits of mode chose this case, so its high four bits are free to supply
        // option bits 0 to 3, with choice above them: mode 0x51 and choice 0x23 give 0x235. Only
        // the absence of a crash is tested, as an arbitrary set need not read back what it writes.
        case 1: {
            // Any option bits, including sets no caller uses: nothing may crash.
            ISO f(static_cast<unsigned>(choice) << 4 | (mode >> 4), foundation::TimeZone::gmt());
            if (auto d = f.date(text)) (void)f.string(*d);
            break;
        }
        case 2: {
            // The pattern comes from the whole byte and the zone from its high half: 0x25 is 37,
            // so pattern 37 % 7 = 2 and zone 2 % 5 = 2, New York.
            const auto& f = patternFormatter(choice % std::size(kPatterns), (choice >> 4) % std::size(kZones));
            if (auto d = f.date(text)) {
                std::string written = f.string(*d);
                auto again = f.date(written);
                check(again.has_value(), "text written with a pattern does not parse with it");
                check(f.string(*again) == written, "pattern date does not format the same twice");
            }
            // The same text is read leniently whether or not the strict formatter took it, and no
            // round trip is asked of the result.
            auto& lenient = lenientFormatter();
            if (auto d = lenient.date(text)) (void)lenient.string(*d);
            break;
        }
        default: {
            foundation::DecodingOptions options;
            options.dateDecodingStrategy = foundation::DateDecodingStrategy::iso8601();
            try {
                // The text becomes a JSON value directly, without passing through the JSON parser,
                // so the fuzzer need not produce quotes or escapes to reach the date strategy. The
                // choice byte has no effect here.
                auto d = foundation::decodeFromJSONValue<foundation::Date>(foundation::JSONValue(text), options);
                foundation::EncodingOptions out;
                out.dateEncodingStrategy = foundation::DateEncodingStrategy::iso8601();
                auto written = foundation::encodeToJSONValue(d, out);
                auto again = foundation::decodeFromJSONValue<foundation::Date>(written, options);
                check(foundation::encodeToJSONValue(again, out) == written, "ISO 8601 date strategy is not stable");
            } catch (const foundation::DecodingError&) {
            }
            break;
        }
    }
    return 0;
}
