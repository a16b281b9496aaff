#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/codable.h"
#include "platform/foundation/data.h"
#include "platform/foundation/json_value.h"

namespace foundation {

// Writes codable values as JSON text. Defaults: compact, keys in the order the value writes them,
// "/" escaped, dates as seconds since 2001-01-01 (a number), data as base64 text, NaN and the
// infinities refused (EncodingError).
class JSONEncoder {
public:
    struct OutputFormatting {
        bool prettyPrinted = false;
        bool sortedKeys = false;
        bool withoutEscapingSlashes = false;
    };

    OutputFormatting outputFormatting;
    DateEncodingStrategy dateEncodingStrategy;
    DataEncodingStrategy dataEncodingStrategy;
    NonConformingFloatStrategy nonConformingFloatEncodingStrategy;
    KeyEncodingStrategy keyEncodingStrategy = KeyEncodingStrategy::useDefaultKeys;
    CodingUserInfo userInfo;

    template <class T>
    JSONValue encodeToJSONValue(const T& value) const {
        return foundation::encodeToJSONValue(value, options());
    }
    template <class T>
    std::string encodeToString(const T& value) const {
        return write(encodeToJSONValue(value));
    }
    template <class T>
    Data encode(const T& value) const {
        return Data(encodeToString(value));
    }

    EncodingOptions options() const;
    std::string write(const JSONValue& value) const;
};

// Reads codable values from JSON text. Text that is not JSON is data-corrupted at the top level
// ("The given data was not valid JSON.", with the reader's message as the underlying error).
class JSONDecoder {
public:
    DateDecodingStrategy dateDecodingStrategy;
    DataDecodingStrategy dataDecodingStrategy;
    NonConformingFloatStrategy nonConformingFloatDecodingStrategy;
    KeyDecodingStrategy keyDecodingStrategy = KeyDecodingStrategy::useDefaultKeys;
    CodingUserInfo userInfo;

    template <class T>
    T decode(std::string_view text) const {
        return foundation::decodeFromJSONValue<T>(read(text), options());
    }
    template <class T>
    T decode(const Data& data) const {
        return decode<T>(data.view());
    }
    template <class T>
    T decodeFromJSONValue(JSONValue document) const {
        return foundation::decodeFromJSONValue<T>(std::move(document), options());
    }

    DecodingOptions options() const;
    // Parses the text, throwing DecodingError (dataCorrupted) when it is not JSON.
    static JSONValue read(std::string_view text);
};

}  // namespace foundation
