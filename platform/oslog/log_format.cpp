/*
 * Expands printf-style formats from typed arguments, so the kind of the value and not the format
 * text decides how it is read. formatArguments() walks the format, parses each conversion into a
 * Spec and passes it with the next argument to render(). Numbers go on to snprintf through
 * printfNumber(), texts to padText(). describe() supplies the plain text form used by the text
 * conversions.
 */
#include "platform/oslog/log_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace oslog {
namespace {

std::string shortestDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double,
    // such as 2.5 or 1e+05.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    // Interpolation writes integral doubles with a trailing ".0" (3.0, not 3).
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

struct Spec {
    std::string flags;
    std::string width;
    std::string precision;  // digits after '.', or "" when absent
    bool hasPrecision = false;
    char conversion = 0;
};

// Rebuilds a conversion for snprintf from the parsed parts. The caller must pass a value whose
// type fits length and conversion: long long or unsigned long long with "ll", double with "". A
// mismatch is undefined behaviour.
std::string printfNumber(const Spec& spec, const char* length, char conversion, auto value) {
    std::string pattern = "%" + spec.flags + spec.width;
    if (spec.hasPrecision) pattern += "." + spec.precision;
    pattern += length;
    pattern += conversion;
    char buffer[128];
    int n = std::snprintf(buffer, sizeof buffer, pattern.c_str(), value);
    if (n < 0) return {};
    // snprintf returns the full length without the terminator, even when it had to cut. A "%200d"
    // gives 200, which exceeds the buffer, so the text is written again into a string of 201 bytes
    // and trimmed to 200.
    if (static_cast<std::size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), pattern.c_str(), value);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

// Applies precision as a maximum and width as a minimum, both in bytes, cutting before padding.
// "%.2s" turns "xyz" into "xy", and "%5s" puts three spaces before "ab". Of the flags only '-'
// matters here.
std::string padText(const Spec& spec, std::string text) {
    if (spec.hasPrecision) {
        // A point without digits means zero, as in printf, so "%.s" gives an empty text.
        std::size_t limit = spec.precision.empty() ? 0 : std::stoul(spec.precision);
        if (text.size() > limit) text.resize(limit);
    }
    if (!spec.width.empty()) {
        std::size_t width = std::stoul(spec.width);
        if (text.size() < width) {
            std::string pad(width - text.size(), ' ');
            text = spec.flags.find('-') != std::string::npos ? text + pad : pad + text;
        }
    }
    return text;
}

std::string asText(const FormatArgument& value) { return describe(value); }

// Picks the output by conversion first and by kind of value second. The length modifier in the
// format plays no part, because integers are widened to 64 bits and printed with "ll".
std::string render(const Spec& spec, const FormatArgument& value) {
    using Kind = FormatArgument::Kind;
    switch (spec.conversion) {
        case 's':
        case '@':
        case 'S':
            return padText(spec, asText(value));
        case 'c':
            if (value.kind() == Kind::text) return padText(spec, std::string(value.text()));
            // The number is taken as a character code. A char argument arrives as an integer, so
            // 'o' given to "%c" prints as o.
            return padText(
                spec, std::string(1, static_cast<char>(value.kind() == Kind::unsignedInteger ? value.unsignedValue()
                                                                                             : value.signedValue())));
        case 'd':
        case 'i':
            switch (value.kind()) {
                case Kind::text:
                    return padText(spec, std::string(value.text()));
                case Kind::floating:
                    return printfNumber(spec, "ll", 'd', static_cast<long long>(value.floatingValue()));
                case Kind::unsignedInteger:
                    // Switches to 'u' so that values above the signed 64-bit maximum do not print
                    // as negative.
                    return printfNumber(spec, "ll", 'u', static_cast<unsigned long long>(value.unsignedValue()));
                default:
                    // Covers signed integers and booleans, so true prints as 1 here but as "true"
                    // under "%s".
                    return printfNumber(spec, "ll", 'd', static_cast<long long>(value.signedValue()));
            }
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            switch (value.kind()) {
                case Kind::text:
                    return padText(spec, std::string(value.text()));
                case Kind::floating:
                    return printfNumber(spec, "ll", spec.conversion,
                                        static_cast<unsigned long long>(static_cast<long long>(value.floatingValue())));
                case Kind::unsignedInteger:
                    return printfNumber(spec, "ll", spec.conversion,
                                        static_cast<unsigned long long>(value.unsignedValue()));
                default:
                    return printfNumber(spec, "ll", spec.conversion,
                                        static_cast<unsigned long long>(value.signedValue()));
            }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            switch (value.kind()) {
                case Kind::text:
                    return padText(spec, std::string(value.text()));
                case Kind::floating:
                    return printfNumber(spec, "", spec.conversion, value.floatingValue());
                case Kind::unsignedInteger:
                    return printfNumber(spec, "", spec.conversion, static_cast<double>(value.unsignedValue()));
                default:
                    return printfNumber(spec, "", spec.conversion, static_cast<double>(value.signedValue()));
            }
        case 'p':
            return padText(spec, asText(value));
        default:
            return {};
    }
}

// Must accept the same letters that render() handles: one accepted here alone would use up an
// argument and print nothing.
bool isConversion(char c) {
    switch (c) {
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
        case 'o':
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
        case 'c':
        case 's':
        case 'S':
        case 'p':
        case '@':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string describe(const FormatArgument& value) {
    using Kind = FormatArgument::Kind;
    switch (value.kind()) {
        case Kind::text:
            return std::string(value.text());
        case Kind::boolean:
            // Booleans are stored in the signed field as 1 or 0.
            return value.signedValue() ? "true" : "false";
        case Kind::signedInteger:
            return std::to_string(value.signedValue());
        case Kind::unsignedInteger:
            return std::to_string(value.unsignedValue());
        case Kind::floating:
            return shortestDouble(value.floatingValue());
    }
    return {};
}

std::string formatArguments(std::string_view format, std::span<const FormatArgument> arguments) {
    std::string out;
    // The 16 bytes per argument are just an estimate; the string grows when the values need more.
    out.reserve(format.size() + 16 * arguments.size());
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // Parse one conversion: flags, width, precision, length, conversion character.
        std::size_t start = i++;
        Spec spec;
        while (i < format.size() && std::string_view("-+ #0'").find(format[i]) != std::string_view::npos)
            spec.flags += format[i++];
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') spec.width += format[i++];
        if (i < format.size() && format[i] == '.') {
            spec.hasPrecision = true;
            ++i;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') spec.precision += format[i++];
        }
        while (i < format.size() && std::string_view("hlqLzjt").find(format[i]) != std::string_view::npos) ++i;
        if (i >= format.size() || !isConversion(format[i])) {
            // Not a conversion we know: keep the text as written.
            out.append(format.substr(start, i - start));
            continue;
        }
        spec.conversion = format[i++];
        // The thousands flag is not portable through snprintf in every locale; drop it.
        if (auto q = spec.flags.find('\''); q != std::string::npos) spec.flags.erase(q, 1);
        if (next < arguments.size()) {
            // Advances to the next argument only when one is rendered. Once they run out, later
            // conversions are written as they stand: "%s and %s" with "a" gives "a and %s".
            out += render(spec, arguments[next++]);
        } else {
            out.append(format.substr(start, i - start));
        }
    }
    return out;
}

}  // namespace oslog
