#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace oslog {

// One value for a printf-style log format. Log texts are written with C formats ("%s", "%ld",
// "%.3f"); the value is converted to what the conversion asks for, so a number given to "%s" prints
// as text and a text given to "%d" prints as it stands instead of reading garbage.
class FormatArgument {
public:
    enum class Kind { text, boolean, signedInteger, unsignedInteger, floating };

    FormatArgument(std::string_view text) : kind_(Kind::text), text_(text) {}
    FormatArgument(const char* text) : kind_(Kind::text), text_(text ? text : "(null)") {}
    FormatArgument(const std::string& text) : kind_(Kind::text), text_(text) {}
    FormatArgument(bool value) : kind_(Kind::boolean), signed_(value ? 1 : 0) {}
    template <std::signed_integral T>
    FormatArgument(T value) : kind_(Kind::signedInteger), signed_(value) {}
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) FormatArgument(T value) : kind_(Kind::unsignedInteger), unsigned_(value) {}
    template <std::floating_point T>
    FormatArgument(T value) : kind_(Kind::floating), floating_(static_cast<double>(value)) {}

    Kind kind() const { return kind_; }
    std::string_view text() const { return text_; }
    std::int64_t signedValue() const { return signed_; }
    std::uint64_t unsignedValue() const { return unsigned_; }
    double floatingValue() const { return floating_; }

private:
    Kind kind_;
    std::string_view text_;
    std::int64_t signed_ = 0;
    std::uint64_t unsigned_ = 0;
    double floating_ = 0;
};

// Expands a printf-style format: flags, width, precision and length modifiers are understood; "%@"
// is a text like "%s"; "%%" is a percent sign. A conversion without a value is written as it stands;
// values beyond the conversions are ignored.
std::string formatArguments(std::string_view format, std::span<const FormatArgument> arguments);

// The text of a value as plain string interpolation writes it (a double keeps ".0" when integral).
std::string describe(const FormatArgument& value);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return formatArguments(fmt, {});
    } else {
        const FormatArgument list[] = {FormatArgument(args)...};
        return formatArguments(fmt, list);
    }
}

}  // namespace oslog
