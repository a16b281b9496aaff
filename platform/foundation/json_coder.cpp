/*
 * Gathers the coders' public settings into the option structs used by the codable layer and
 * connects the coders to the JSON text reader and writer.
 */
#include "platform/foundation/json_coder.h"

namespace foundation {

EncodingOptions JSONEncoder::options() const {
    // The values are matched by position, so their order must follow the fields of
    // EncodingOptions.
    return EncodingOptions{dateEncodingStrategy, dataEncodingStrategy, nonConformingFloatEncodingStrategy,
                           keyEncodingStrategy, userInfo};
}

std::string JSONEncoder::write(const JSONValue& value) const {
    JSONWritingOptions w;
    w.prettyPrinted = outputFormatting.prettyPrinted;
    w.sortedKeys = outputFormatting.sortedKeys;
    w.withoutEscapingSlashes = outputFormatting.withoutEscapingSlashes;
    return value.serialize(w);
}

DecodingOptions JSONDecoder::options() const {
    return DecodingOptions{dateDecodingStrategy, dataDecodingStrategy, nonConformingFloatDecodingStrategy,
                           keyDecodingStrategy, userInfo};
}

JSONValue JSONDecoder::read(std::string_view text) {
    try {
        // Only JSONParseError is translated; any other exception reaches the caller unchanged.
        return JSONValue::parse(text);
    } catch (const JSONParseError& e) {
        throw DecodingError::dataCorrupted({}, "The given data was not valid JSON.", e.what());
    }
}

}  // namespace foundation
