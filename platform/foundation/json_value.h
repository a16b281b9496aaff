#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace foundation {

// Raised when a text is not valid JSON. `offset` is the byte position where reading stopped.
class JSONParseError : public std::runtime_error {
public:
    JSONParseError(const std::string& message, std::size_t offset) : std::runtime_error(message), offset_(offset) {}
    std::size_t offset() const { return offset_; }

private:
    std::size_t offset_;
};

// How a JSON text is written.
struct JSONWritingOptions {
    bool prettyPrinted = false;           // two-space indent, "key" : value, one member per line
    bool sortedKeys = false;              // object keys in byte (code point) order
    bool withoutEscapingSlashes = false;  // by default "/" is written as "\/"
};

class JSONValue;

// A JSON object: members in the order they were inserted (or read). Setting an existing key
// replaces its value in place, so the key keeps its position.
class JSONObject {
public:
    using Member = std::pair<std::string, JSONValue>;
    using Members = std::vector<Member>;

    JSONObject() = default;
    JSONObject(std::initializer_list<Member> members);

    // Defined after JSONValue: the vector of members needs the complete type.
    std::size_t size() const;
    bool empty() const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    const JSONValue* find(std::string_view key) const;
    JSONValue* find(std::string_view key);
    // The value for `key`, inserted as null at the end when missing.
    JSONValue& operator[](std::string_view key);
    void set(std::string_view key, JSONValue value);
    bool erase(std::string_view key);
    std::vector<std::string> keys() const;

    Members::const_iterator begin() const { return members_.begin(); }
    Members::const_iterator end() const { return members_.end(); }
    Members::iterator begin() { return members_.begin(); }
    Members::iterator end() { return members_.end(); }
    const Members& members() const { return members_; }

    // Order matters for equality, as it does for the written text.
    bool operator==(const JSONObject& other) const;

private:
    Members members_;
};

using JSONArray = std::vector<JSONValue>;

// One JSON value as read from or written to a text: null, a boolean, a number (kept as a signed or
// unsigned 64-bit integer when it was written without fraction or exponent and fits, else as a
// double), a string, an array or an object whose keys keep their order.
class JSONValue {
public:
    enum class Type { null, boolean, integer, unsignedInteger, floating, string, array, object };

    JSONValue() = default;
    JSONValue(std::nullptr_t) {}
    JSONValue(bool b) : v_(b) {}
    JSONValue(int i) : v_(static_cast<std::int64_t>(i)) {}
    JSONValue(long i) : v_(static_cast<std::int64_t>(i)) {}
    JSONValue(long long i) : v_(static_cast<std::int64_t>(i)) {}
    JSONValue(unsigned int i) : v_(static_cast<std::int64_t>(i)) {}
    JSONValue(unsigned long i) { setUnsigned(i); }
    JSONValue(unsigned long long i) { setUnsigned(i); }
    JSONValue(double d) : v_(d) {}
    JSONValue(const char* s) : v_(std::string(s)) {}
    JSONValue(std::string s) : v_(std::move(s)) {}
    JSONValue(std::string_view s) : v_(std::string(s)) {}
    JSONValue(JSONArray a) : v_(std::move(a)) {}
    JSONValue(JSONObject o) : v_(std::move(o)) {}

    static JSONValue array(std::initializer_list<JSONValue> items = {}) { return JSONValue(JSONArray(items)); }
    static JSONValue object(std::initializer_list<JSONObject::Member> members = {}) {
        return JSONValue(JSONObject(members));
    }

    // Reads one JSON text (any value at top level; surrounding white space allowed). Throws
    // JSONParseError for anything else, including invalid UTF-8 and trailing characters.
    static JSONValue parse(std::string_view text);
    // nullopt instead of an exception.
    static std::optional<JSONValue> parseIfValid(std::string_view text);

    // Writes the value as JSON text. Non-finite doubles cannot be written: std::invalid_argument.
    // Invalid UTF-8 in strings is written as U+FFFD.
    std::string serialize(const JSONWritingOptions& options = {}) const;

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNull() const { return type() == Type::null; }
    bool isBool() const { return type() == Type::boolean; }
    bool isNumber() const {
        auto t = type();
        return t == Type::integer || t == Type::unsignedInteger || t == Type::floating;
    }
    bool isString() const { return type() == Type::string; }
    bool isArray() const { return type() == Type::array; }
    bool isObject() const { return type() == Type::object; }

    // Typed views: nullopt / nullptr when the value is of another type.
    std::optional<bool> boolValue() const;
    // Any number whose value is an integer that fits (2.0 gives 2; 2.5 gives nullopt).
    std::optional<std::int64_t> int64Value() const;
    std::optional<std::uint64_t> uint64Value() const;
    // Any number, converted.
    std::optional<double> doubleValue() const;
    const std::string* stringValue() const { return std::get_if<std::string>(&v_); }
    const JSONArray* arrayValue() const { return std::get_if<JSONArray>(&v_); }
    JSONArray* arrayValue() { return std::get_if<JSONArray>(&v_); }
    const JSONObject* objectValue() const { return std::get_if<JSONObject>(&v_); }
    JSONObject* objectValue() { return std::get_if<JSONObject>(&v_); }

    // Lenient reading in the style of a dynamic JSON object: the member / element, or a shared null
    // value when this is not an object / array or the key / index is missing.
    const JSONValue& operator[](std::string_view key) const;
    const JSONValue& operator[](std::size_t index) const;
    // Members and elements, counted (0 for scalars).
    std::size_t size() const;

    // Numbers compare by value across integer and double forms; everything else by type and content.
    bool operator==(const JSONValue& other) const;

    // The raw alternatives, for visitors.
    using Storage =
        std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, JSONArray, JSONObject>;
    const Storage& storage() const { return v_; }

private:
    void setUnsigned(unsigned long long i) {
        if (i <= static_cast<unsigned long long>(INT64_MAX))
            v_ = static_cast<std::int64_t>(i);
        else
            v_ = static_cast<std::uint64_t>(i);
    }
    Storage v_;
};

inline std::size_t JSONObject::size() const { return members_.size(); }
inline bool JSONObject::empty() const { return members_.empty(); }

inline JSONObject::JSONObject(std::initializer_list<Member> members) {
    for (const auto& m : members) set(m.first, m.second);
}

}  // namespace foundation
