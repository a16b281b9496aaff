#include "app/services/xtream/lenient_decoding.h"

#include <charconv>
#include <cmath>

#include "platform/foundation/double_description.h"

namespace orvane {

std::optional<std::int64_t> parseLenientInt(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::size_t start = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        start = 1;
    }
    if (start == text.size()) return std::nullopt;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // Accumulate as a negative number so that the full range, INT64_MIN included, fits.
    std::int64_t value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        int digit = text[i] - '0';
        if (value < (INT64_MIN + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == INT64_MIN) return std::nullopt;
    return -value;
}

std::optional<std::int64_t> decodeLenientInt(const foundation::KeyedDecodingContainer& container,
                                             std::string_view key) {
    const foundation::JSONValue* value = container.find(key);
    if (!value) return std::nullopt;
    if (value->isNumber()) {
        // Integral numbers within range only; 5.5 and 2^63 give nothing.
        if (value->type() == foundation::JSONValue::Type::floating) {
            double d = *value->doubleValue();
            if (!std::isfinite(d) || d != std::floor(d)) return std::nullopt;
        }
        return value->int64Value();
    }
    if (const std::string* text = value->stringValue()) return parseLenientInt(*text);
    return std::nullopt;
}

std::optional<std::string> decodeLenientText(const foundation::KeyedDecodingContainer& container,
                                             std::string_view key) {
    const foundation::JSONValue* value = container.find(key);
    if (!value) return std::nullopt;
    if (const std::string* text = value->stringValue()) return *text;
    switch (value->type()) {
        case foundation::JSONValue::Type::integer: return std::to_string(*value->int64Value());
        case foundation::JSONValue::Type::unsignedInteger: return std::to_string(*value->uint64Value());
        case foundation::JSONValue::Type::floating: return foundation::jsonNumberText(*value->doubleValue());
        default: return std::nullopt;
    }
}

std::optional<double> decodeLenientDouble(const foundation::KeyedDecodingContainer& container,
                                          std::string_view key) {
    const foundation::JSONValue* value = container.find(key);
    if (!value) return std::nullopt;
    if (value->isNumber()) return value->doubleValue();
    if (const std::string* text = value->stringValue()) {
        if (text->empty()) return std::nullopt;
        double d = 0;
        auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), d);
        if (ec != std::errc() || end != text->data() + text->size() || !std::isfinite(d)) return std::nullopt;
        return d;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> decodeLenientTextList(const foundation::KeyedDecodingContainer& container,
                                                              std::string_view key) {
    const foundation::JSONValue* value = container.find(key);
    if (!value) return std::nullopt;
    if (const std::string* text = value->stringValue()) return std::vector<std::string>{*text};
    const foundation::JSONArray* array = value->arrayValue();
    if (!array) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : *array)
        if (const std::string* text = element.stringValue()) out.push_back(*text);
    return out;
}

bool isAbsentPart(const foundation::KeyedDecodingContainer& container, std::string_view key) {
    const foundation::JSONValue* value = container.find(key);
    if (!value || value->isNull()) return true;
    const foundation::JSONArray* array = value->arrayValue();
    return array && array->empty();
}

}  // namespace orvane
