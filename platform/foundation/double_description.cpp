/*
 * Turns floating-point values into their shortest round-trip text. The standard library supplies
 * the digits and the decimal exponent, and the layout is then done by hand, because the choice
 * between decimal and exponential form follows its own limits. The JSON form reuses that text and
 * only trims it.
 */
#include "platform/foundation/double_description.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace foundation {
namespace {

// Splits the shortest round-trip scientific form of `value` ("d.ddde±x") into its digits and the
// exponent of the leading digit.
template <class F>
void shortestDigits(F value, std::string& digits, int& exponent) {
    // Ample room: the shortest scientific form of a double takes at most 24 characters.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    auto e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    digits.clear();
    for (char c : mantissa)
        if (c != '.') digits.push_back(c);
    // atoi needs a terminated string, which a view into the buffer is not, hence the copy. It
    // accepts the sign and leading zero, so "+05" gives 5.
    exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
}

// Staying in the type F matters: 0.1f yields the digit "1", while the same value widened to double
// would yield 0.10000000149011612.
template <class F>
std::string describe(F value, F integerLimit) {
    // NaN and infinity must leave before shortestDigits, since their text has no exponent part to
    // split off.
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return std::signbit(value) ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    std::string digits;
    int exponent = 0;  // value = d.ddd x 10^exponent
    shortestDigits(value, digits, exponent);
    std::string out;
    if (std::signbit(value)) out.push_back('-');
    const int count = static_cast<int>(digits.size());
    // The limit itself stays decimal: 2^53 prints as "9007199254740992.0".
    if (exponent < -4 || std::fabs(value) > integerLimit) {
        out.push_back(digits[0]);
        if (count > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        int magnitude = exponent < 0 ? -exponent : exponent;
        std::string e = std::to_string(magnitude);
        // The exponent has at least two digits, as in "1e-05".
        if (e.size() < 2) e.insert(e.begin(), '0');
        out += e;
    } else if (exponent < 0) {
        // 0.001 has digits "1" and exponent -3, so two zeros go in front: "0.001".
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else if (exponent + 1 < count) {
        // The point falls inside the digits: 123456.789 has nine digits and exponent 5, so six go
        // before it.
        out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(exponent + 1), std::string::npos);
    } else {
        // A whole number is padded with zeros up to its units place: 100 has digits "1" and
        // exponent 2, giving "100.0".
        out += digits;
        out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
        out += ".0";
    }
    return out;
}

}  // namespace

std::string swiftDescription(double value) { return describe(value, 9007199254740992.0); }
std::string swiftDescription(float value) { return describe(value, 16777216.0f); }

std::string jsonNumberText(double value) {
    std::string text = swiftDescription(value);
    // "1.0" becomes "1" and "-0.0" becomes "-0"; "1e+16" has no such ending and stays as it is.
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
    return text;
}

}  // namespace foundation
