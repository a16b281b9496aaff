/*
 * Turns numbers, dates and localised keys into Text values. Numbers go through ICU's number
 * formatter and dates through the foundation's DateFormatter, in the given locale. Keys are first
 * looked up in a bundle, then their format specifiers are replaced by string arguments; that
 * second step can also be called alone.
 */
#include "platform/ui/formatted_text.h"

#include <cctype>
#include <string_view>

#include <unicode/currunit.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include "platform/foundation/bundle.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/time_zone.h"

namespace ui {

namespace {
icu::Locale localeFor(const std::string& identifier) {
    return identifier.empty() ? icu::Locale::getDefault() : icu::Locale::createFromName(identifier.c_str());
}
}  // namespace

Text FormattedText(double value, const NumberFormat& format, const std::string& localeIdentifier) {
    using namespace icu::number;
    // One status serves the whole function: a failure while making the currency unit skips
    // formatting, and a failure in either step leaves the result empty for the fallback below.
    UErrorCode status = U_ZERO_ERROR;
    LocalizedNumberFormatter f = NumberFormatter::withLocale(localeFor(localeIdentifier));
    switch (format.style) {
        case NumberFormat::Style::number:
            break;
        case NumberFormat::Style::percent:
            // The unit only adds the sign; the scale multiplies by 100, so 0.25 shows as 25%.
            f = f.unit(icu::NoUnit::percent()).scale(Scale::powerOfTen(2));
            break;
        case NumberFormat::Style::currency: {
            icu::UnicodeString code = icu::UnicodeString::fromUTF8(format.currencyCode);
            f = f.unit(icu::CurrencyUnit(code.getTerminatedBuffer(), status));
            break;
        }
    }
    // Fixed means both rounding and padding: with 2 digits, 3 becomes 3.00.
    if (format.fractionLength) f = f.precision(Precision::fixedFraction(*format.fractionLength));
    std::string out;
    if (U_SUCCESS(status)) {
        icu::UnicodeString s = f.formatDouble(value, status).toString(status);
        if (U_SUCCESS(status)) s.toUTF8String(out);
    }
    // A bad currency code is a programming error; show the plain number rather than nothing.
    if (out.empty()) out = std::to_string(value);
    return Text(std::move(out));
}

Text FormattedText(foundation::Date date, TextDateStyle style, const std::string& localeIdentifier) {
    foundation::DateFormatter f;
    if (!localeIdentifier.empty()) f.setLocaleIdentifier(localeIdentifier);
    using S = foundation::DateFormatter::Style;
    // Each part is switched off only when the other is asked for alone, so dateTime shows both.
    f.setDateStyle(style == TextDateStyle::time ? S::none : S::longStyle);
    f.setTimeStyle(style == TextDateStyle::date ? S::none : S::shortStyle);
    return Text(f.string(date));
}

// The arguments are finished text; the conversion letter only marks where one goes. "%2$@ of
// %1$lld" with "10" and "3" gives "3 of 10". Inserted text is not scanned again, so a percent sign
// in an argument stays as it is.
std::string formatLocalized(const std::string& format, const std::vector<std::string>& arguments) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        std::size_t j = i + 1;
        if (format[j] == '%') {
            out += '%';
            i = j;
            continue;
        }
        // An optional position ("1$"), length modifiers, then the conversion.
        std::size_t position = 0;
        std::size_t k = j;
        while (k < format.size() && std::isdigit(static_cast<unsigned char>(format[k]))) ++k;
        // Digits count as a position only when a $ follows. Otherwise j stays put, so "%5d" is no
        // specifier and is copied as written.
        if (k > j && k < format.size() && format[k] == '$') {
            position = static_cast<std::size_t>(std::stoul(format.substr(j, k - j)));
            j = k + 1;
        }
        while (j < format.size() && (format[j] == 'l' || format[j] == 'h' || format[j] == 'q' || format[j] == 'z')) ++j;
        if (j >= format.size() || std::string_view("@dDiuUxXfeEgGs").find(format[j]) == std::string_view::npos) {
            out += format[i];
            continue;
        }
        // Only specifiers without a position advance next. An index past the arguments writes
        // nothing, yet the specifier is still dropped.
        std::size_t index = position ? position - 1 : next++;
        if (index < arguments.size()) out += arguments[index];
        i = j;
    }
    return out;
}

Text LocalizedText(const std::string& key, const std::vector<std::string>& arguments,
                   const foundation::Bundle* bundle) {
    const foundation::Bundle& b = bundle ? *bundle : foundation::Bundle::main();
    return Text(formatLocalized(b.localizedString(key), arguments));
}

}  // namespace ui
