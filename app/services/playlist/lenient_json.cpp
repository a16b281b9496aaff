#include "app/services/playlist/lenient_json.h"

#include "app/model/playlist/channel.h"
#include "platform/foundation/url.h"

namespace orvane::m3u {

std::optional<std::int64_t> lenientInteger(const foundation::JSONValue* value) {
    if (!value) return std::nullopt;
    // int64Value() takes integers and whole floating-point numbers within range; nothing else.
    if (value->isNumber()) return value->int64Value();
    const std::string* text = value->stringValue();
    if (!text || text->empty()) return std::nullopt;
    return strictInteger(*text);
}

std::optional<std::int64_t> lenientInteger(const foundation::JSONObject& object, std::string_view key) {
    return lenientInteger(object.find(key));
}

std::string jsonTypePhrase(const foundation::JSONValue& value) {
    using T = foundation::JSONValue::Type;
    switch (value.type()) {
        case T::null:
            return "null";
        case T::boolean:
            return "a boolean";
        case T::integer:
        case T::unsignedInteger:
        case T::floating:
            return "a number";
        case T::string:
            return "a string";
        case T::array:
            return "an array";
        case T::object:
            return "a dictionary";
    }
    return "a value";
}

std::string credentialFromPath(std::string_view segment) {
    if (auto decoded = foundation::percentDecode(segment)) return *decoded;
    return std::string(segment);
}

std::string queryComponent(std::string_view text) {
    static const foundation::URLCharacterSet allowed = foundation::URLCharacterSet::urlQueryItemAllowed().removing("+");
    return foundation::percentEncode(text, allowed);
}

std::string pathComponent(std::string_view text) {
    return foundation::percentEncode(text, foundation::URLCharacterSet::urlPathComponentAllowed());
}

}  // namespace orvane::m3u
