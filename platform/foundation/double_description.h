#pragma once

#include <string>

namespace foundation {

// The text a Swift program prints for a Double: the shortest digits that read back as the same
// value, in decimal form ("1.0", "0.001", "123456.789") while the magnitude is at most 2^53 and the
// decimal exponent is not below -4, in exponential form otherwise ("1e+16", "1e-05",
// "1.7976931348623157e+308"); "inf", "-inf", "nan", "0.0" and "-0.0" for the special values.
std::string swiftDescription(double value);
// The same rules for a Float: shortest digits for single precision, exponential above 2^24.
std::string swiftDescription(float value);

// A Double as a JSON number the way the JSON encoder writes it: the description above with a
// trailing ".0" removed ("1", "0.5", "1e+16"). Only for finite values.
std::string jsonNumberText(double value);

}  // namespace foundation
