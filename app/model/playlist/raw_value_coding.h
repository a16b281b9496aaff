#pragma once

// JSON coding of the enumerations with raw texts: written as the text, read back by exact match;
// an unknown text is data-corrupted.

#include <string>
#include <type_traits>

#include "app/model/playlist/raw_values.h"
#include "platform/foundation/codable.h"

namespace orvane {
template <class E>
concept RawValueEnum = std::is_enum_v<E> && requires {
    RawValues<E>::table;
};
}  // namespace orvane

template <class E>
struct foundation::CodingTraits<E, std::enable_if_t<orvane::RawValueEnum<E>>> {
    static void encode(const E& value, Encoder& encoder) { encoder.encodeString(orvane::toRaw(value)); }
    static E decode(Decoder& decoder) {
        return foundation::decodeRawValue<E>(
            decoder, [](const std::string& text) { return orvane::fromRaw<E>(text); }, orvane::RawValues<E>::typeName);
    }
};
