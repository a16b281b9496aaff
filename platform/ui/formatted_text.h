#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/date.h"
#include "platform/ui/text.h"

namespace foundation {
class Bundle;
}

namespace ui {

// Text(value, format: .number / .percent / .currency(code:)), optionally with a fixed number of
// fraction digits (.precision(.fractionLength(n))).
struct NumberFormat {
    enum class Style : std::uint8_t { number, percent, currency };
    Style style = Style::number;
    std::string currencyCode;
    std::optional<int> fractionLength = std::nullopt;

    static NumberFormat number() { return {}; }
    static NumberFormat percent() { return {Style::percent, {}, std::nullopt}; }
    static NumberFormat currency(std::string code) { return {Style::currency, std::move(code), std::nullopt}; }
    NumberFormat precision(int fractionDigits) const {
        NumberFormat f = *this;
        f.fractionLength = fractionDigits;
        return f;
    }
};

// Text(date, style:): .date is the long date ("January 1, 2001"), .time the short time.
enum class TextDateStyle : std::uint8_t { date, time, dateTime };

// The locale identifier is ICU's ("en_US", "de_DE"); empty means the process's locale.
Text FormattedText(double value, const NumberFormat& format, const std::string& localeIdentifier = {});
Text FormattedText(foundation::Date date, TextDateStyle style, const std::string& localeIdentifier = {});

// Text("key") with localisation: the key's text in the bundle's "Localizable" table for the
// preferred languages (the key itself when there is none). Arguments fill its format
// specifiers (%@, %d, %lld, %ld, and positional %1$@ forms) in order.
Text LocalizedText(const std::string& key, const std::vector<std::string>& arguments = {},
                   const foundation::Bundle* bundle = nullptr);

// The substitution alone, for what is not a Text (titles, prompts).
std::string formatLocalized(const std::string& format, const std::vector<std::string>& arguments);

}  // namespace ui
