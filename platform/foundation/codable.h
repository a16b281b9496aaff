#pragma once

// Typed coding of values to and from JSON, with the rules of the platform's Codable: a type is
// codable when it has
//     void encode(foundation::Encoder&) const;
//     static T decode(foundation::Decoder&);
// or when foundation::CodingTraits<T> is specialised for it. Built in: bool, every integer type
// (range checked), double and float, std::string, std::optional, std::vector, std::set,
// std::unordered_set (as arrays), std::map / std::unordered_map with string or integer keys (as
// objects), UUID, Date, URL, Data and JSONValue.
//
// Integers: a JSON number that is integral ("3", "3.0", "3e0") decodes as an integer when it fits
// the type; a number with a fraction or out of range is data-corrupted ("Parsed JSON number <1.5>
// does not fit in Int."), a string or bool is a type mismatch. Bool accepts only true and false.

#include <any>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/json_value.h"
#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"

namespace foundation {

// One step of a coding path: an object key, or an array position ("Index 3", intValue 3).
struct CodingKey {
    std::string stringValue;
    std::optional<int> intValue;

    static CodingKey key(std::string_view name) { return CodingKey{std::string(name), std::nullopt}; }
    static CodingKey index(int i) { return CodingKey{"Index " + std::to_string(i), i}; }
    bool operator==(const CodingKey&) const = default;
};
using CodingPath = std::vector<CodingKey>;

// "items.Index 2.name"; empty for the top level.
std::string codingPathText(const CodingPath& path);

// Thrown when a JSON document does not fit the type asked for.
class DecodingError : public std::exception {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    // typeName: the type that was wanted ("Int", "String", "Dictionary<String, Any>") for
    // typeMismatch and valueNotFound; key: the missing key for keyNotFound.
    DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription, std::string typeName = {},
                  std::optional<CodingKey> key = std::nullopt, std::string underlyingError = {});

    static DecodingError typeMismatch(std::string typeName, CodingPath path, std::string debugDescription) {
        return DecodingError(Kind::typeMismatch, std::move(path), std::move(debugDescription), std::move(typeName));
    }
    static DecodingError valueNotFound(std::string typeName, CodingPath path, std::string debugDescription) {
        return DecodingError(Kind::valueNotFound, std::move(path), std::move(debugDescription), std::move(typeName));
    }
    static DecodingError keyNotFound(CodingKey key, CodingPath path, std::string debugDescription) {
        return DecodingError(Kind::keyNotFound, std::move(path), std::move(debugDescription), {}, std::move(key));
    }
    static DecodingError dataCorrupted(CodingPath path, std::string debugDescription, std::string underlying = {}) {
        return DecodingError(Kind::dataCorrupted, std::move(path), std::move(debugDescription), {}, std::nullopt,
                             std::move(underlying));
    }

    Kind kind() const { return kind_; }
    const CodingPath& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }
    const std::string& typeName() const { return typeName_; }
    const std::optional<CodingKey>& key() const { return key_; }
    // Text of the error underneath (the JSON reader's message for unreadable text), or empty.
    const std::string& underlyingError() const { return underlyingError_; }

    // "keyNotFound(CodingKeys(stringValue: \"id\", intValue: nil), Context(codingPath: [...],
    // debugDescription: \"...\", underlyingError: nil))", the form the platform prints.
    const std::string& description() const { return description_; }
    // "The data couldn’t be read because it is missing." (key / value not found) or
    // "The data couldn’t be read because it isn’t in the correct format." (the others).
    std::string localizedDescription() const;
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    CodingPath codingPath_;
    std::string debugDescription_;
    std::string typeName_;
    std::optional<CodingKey> key_;
    std::string underlyingError_;
    std::string description_;
};

// Thrown when a value cannot be written (a non-finite number without a strategy, nothing encoded).
class EncodingError : public std::exception {
public:
    EncodingError(CodingPath codingPath, std::string debugDescription);
    static EncodingError invalidValue(CodingPath path, std::string debugDescription) {
        return EncodingError(std::move(path), std::move(debugDescription));
    }
    const CodingPath& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }
    std::string localizedDescription() const {
        return "The data couldn’t be written because it isn’t in the correct format.";
    }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    CodingPath codingPath_;
    std::string debugDescription_;
    std::string description_;
};

class Encoder;
class Decoder;
template <class T, class Enable = void>
struct CodingTraits;

using CodingUserInfo = std::map<std::string, std::any>;

// ---- strategies ---------------------------------------------------------------------------

struct DateEncodingStrategy {
    enum class Kind { deferredToDate, secondsSince1970, millisecondsSince1970, iso8601, formatted, custom };
    Kind kind = Kind::deferredToDate;
    std::function<std::string(const Date&)> formatter;
    std::function<void(const Date&, Encoder&)> customEncode;

    // A number of seconds since 2001-01-01T00:00:00Z (the default).
    static DateEncodingStrategy deferredToDate() { return {}; }
    static DateEncodingStrategy secondsSince1970() { return {Kind::secondsSince1970, {}, {}}; }
    static DateEncodingStrategy millisecondsSince1970() { return {Kind::millisecondsSince1970, {}, {}}; }
    // "2024-05-01T12:00:00Z": UTC, whole seconds (a fraction is dropped).
    static DateEncodingStrategy iso8601() { return {Kind::iso8601, {}, {}}; }
    static DateEncodingStrategy formatted(std::function<std::string(const Date&)> f) {
        return {Kind::formatted, std::move(f), {}};
    }
    static DateEncodingStrategy custom(std::function<void(const Date&, Encoder&)> f) {
        return {Kind::custom, {}, std::move(f)};
    }
};

struct DateDecodingStrategy {
    enum class Kind { deferredToDate, secondsSince1970, millisecondsSince1970, iso8601, formatted, custom };
    Kind kind = Kind::deferredToDate;
    std::function<std::optional<Date>(std::string_view)> parser;
    std::function<Date(Decoder&)> customDecode;

    static DateDecodingStrategy deferredToDate() { return {}; }
    static DateDecodingStrategy secondsSince1970() { return {Kind::secondsSince1970, {}, {}}; }
    static DateDecodingStrategy millisecondsSince1970() { return {Kind::millisecondsSince1970, {}, {}}; }
    // "YYYY-MM-DDTHH:MM:SS" with "Z" or a "+hh:mm" / "-hh:mm" offset; no fraction.
    static DateDecodingStrategy iso8601() { return {Kind::iso8601, {}, {}}; }
    // The parser gives nullopt for a text it does not accept: data corrupted.
    static DateDecodingStrategy formatted(std::function<std::optional<Date>(std::string_view)> p) {
        return {Kind::formatted, std::move(p), {}};
    }
    static DateDecodingStrategy custom(std::function<Date(Decoder&)> f) { return {Kind::custom, {}, std::move(f)}; }
};

struct DataEncodingStrategy {
    enum class Kind { base64, deferredToData, custom };
    Kind kind = Kind::base64;
    std::function<void(const Data&, Encoder&)> customEncode;
    // Standard base64 text (the default).
    static DataEncodingStrategy base64() { return {}; }
    // An array of byte values.
    static DataEncodingStrategy deferredToData() { return {Kind::deferredToData, {}}; }
    static DataEncodingStrategy custom(std::function<void(const Data&, Encoder&)> f) {
        return {Kind::custom, std::move(f)};
    }
};

struct DataDecodingStrategy {
    enum class Kind { base64, deferredToData, custom };
    Kind kind = Kind::base64;
    std::function<Data(Decoder&)> customDecode;
    static DataDecodingStrategy base64() { return {}; }
    static DataDecodingStrategy deferredToData() { return {Kind::deferredToData, {}}; }
    static DataDecodingStrategy custom(std::function<Data(Decoder&)> f) { return {Kind::custom, std::move(f)}; }
};

// NaN and the infinities: an error by default, or written as / read from these strings.
struct NonConformingFloatStrategy {
    bool convertToString = false;
    std::string positiveInfinity;
    std::string negativeInfinity;
    std::string nan;
    static NonConformingFloatStrategy throwError() { return {}; }
    static NonConformingFloatStrategy convert(std::string posInf, std::string negInf, std::string nanText) {
        return {true, std::move(posInf), std::move(negInf), std::move(nanText)};
    }
};

enum class KeyEncodingStrategy { useDefaultKeys, convertToSnakeCase };
enum class KeyDecodingStrategy { useDefaultKeys, convertFromSnakeCase };

// "myURLValue" -> "my_url_value"; "oneTwo" -> "one_two".
std::string convertToSnakeCase(std::string_view key);
// "one_two_three" -> "oneTwoThree"; leading and trailing underscores stay; a key without "_" is kept.
std::string convertFromSnakeCase(std::string_view key);

struct EncodingOptions {
    DateEncodingStrategy dateEncodingStrategy;
    DataEncodingStrategy dataEncodingStrategy;
    NonConformingFloatStrategy nonConformingFloatEncodingStrategy;
    KeyEncodingStrategy keyEncodingStrategy = KeyEncodingStrategy::useDefaultKeys;
    CodingUserInfo userInfo;
};

struct DecodingOptions {
    DateDecodingStrategy dateDecodingStrategy;
    DataDecodingStrategy dataDecodingStrategy;
    NonConformingFloatStrategy nonConformingFloatDecodingStrategy;
    KeyDecodingStrategy keyDecodingStrategy = KeyDecodingStrategy::useDefaultKeys;
    CodingUserInfo userInfo;
};

namespace detail {
struct EncodingNode;
struct EncoderState;
struct DecoderState;
struct PathNode;
using PathPtr = std::shared_ptr<const PathNode>;
PathPtr appendPath(const PathPtr& parent, CodingKey key);
CodingPath materialize(const PathPtr& path);

// How errors name a wanted type: the platform's names for the built-in types, "value" otherwise.
template <class T>
constexpr const char* typeNameOf();
}  // namespace detail

// ---- encoding ---------------------------------------------------------------------------------

class KeyedEncodingContainer;
class UnkeyedEncodingContainer;
class SingleValueEncodingContainer;

// Hands a value its place in the document being written.
class Encoder {
public:
    KeyedEncodingContainer container();
    UnkeyedEncodingContainer unkeyedContainer();
    SingleValueEncodingContainer singleValueContainer();
    CodingPath codingPath() const { return detail::materialize(path_); }
    const CodingUserInfo& userInfo() const;
    const EncodingOptions& options() const;

    // Building blocks of the built-in types (and of CodingTraits specialisations): each writes this
    // encoder's value once.
    void encodeNil();
    void encodeBool(bool value);
    void encodeInt64(std::int64_t value);
    void encodeUInt64(std::uint64_t value);
    void encodeDouble(double value);
    void encodeFloat(float value);
    void encodeString(std::string_view value);
    void encodeDate(const Date& value);       // by the date strategy
    void encodeData(const Data& value);       // by the data strategy
    void encodeUUID(const UUID& value);       // upper-case text
    void encodeURL(const URL& value);         // absolute text
    void encodeJSON(const JSONValue& value);  // as it stands

    Encoder(std::shared_ptr<detail::EncoderState> state, std::shared_ptr<detail::EncodingNode> node,
            detail::PathPtr path);

private:
    friend class KeyedEncodingContainer;
    friend class UnkeyedEncodingContainer;
    std::shared_ptr<detail::EncoderState> state_;
    std::shared_ptr<detail::EncodingNode> node_;
    detail::PathPtr path_;
};

class KeyedEncodingContainer {
public:
    template <class T>
    void encode(std::string_view key, const T& value) {
        Encoder e = encoderForKey(key, false);
        CodingTraits<T>::encode(value, e);
    }
    void encode(std::string_view key, const char* value) { encode(key, std::string_view(value)); }
    // Leaves the key out when the value is absent (encode() of an absent optional writes null).
    template <class T>
    void encodeIfPresent(std::string_view key, const std::optional<T>& value) {
        if (value) encode(key, *value);
    }
    void encodeNil(std::string_view key);
    KeyedEncodingContainer nestedContainer(std::string_view key);
    UnkeyedEncodingContainer nestedUnkeyedContainer(std::string_view key);
    // An encoder for the value at "super" / `key`.
    Encoder superEncoder();
    Encoder superEncoder(std::string_view key);
    CodingPath codingPath() const { return detail::materialize(path_); }

    // For dictionaries: `key` is written as given, never converted by the key strategy.
    Encoder encoderForKey(std::string_view key, bool rawKey);

    KeyedEncodingContainer(std::shared_ptr<detail::EncoderState> state, std::shared_ptr<detail::EncodingNode> node,
                           detail::PathPtr path);

private:
    std::shared_ptr<detail::EncoderState> state_;
    std::shared_ptr<detail::EncodingNode> node_;
    detail::PathPtr path_;
};

class UnkeyedEncodingContainer {
public:
    template <class T>
    void encode(const T& value) {
        Encoder e = nextEncoder();
        CodingTraits<T>::encode(value, e);
    }
    void encode(const char* value) { encode(std::string_view(value)); }
    void encodeNil();
    KeyedEncodingContainer nestedContainer();
    UnkeyedEncodingContainer nestedUnkeyedContainer();
    Encoder superEncoder() { return nextEncoder(); }
    int count() const;
    CodingPath codingPath() const { return detail::materialize(path_); }

    Encoder nextEncoder();
    UnkeyedEncodingContainer(std::shared_ptr<detail::EncoderState> state, std::shared_ptr<detail::EncodingNode> node,
                             detail::PathPtr path);

private:
    std::shared_ptr<detail::EncoderState> state_;
    std::shared_ptr<detail::EncodingNode> node_;
    detail::PathPtr path_;
};

class SingleValueEncodingContainer {
public:
    explicit SingleValueEncodingContainer(Encoder encoder) : encoder_(std::move(encoder)) {}
    template <class T>
    void encode(const T& value) {
        CodingTraits<T>::encode(value, encoder_);
    }
    void encode(const char* value) { encoder_.encodeString(value); }
    void encodeNil() { encoder_.encodeNil(); }
    CodingPath codingPath() const { return encoder_.codingPath(); }

private:
    Encoder encoder_;
};

// ---- decoding ---------------------------------------------------------------------------------

class KeyedDecodingContainer;
class UnkeyedDecodingContainer;
class SingleValueDecodingContainer;

// Hands a value its part of the document being read.
class Decoder {
public:
    KeyedDecodingContainer container() const;
    UnkeyedDecodingContainer unkeyedContainer() const;
    SingleValueDecodingContainer singleValueContainer() const;
    CodingPath codingPath() const { return detail::materialize(path_); }
    const CodingUserInfo& userInfo() const;
    const DecodingOptions& options() const;
    // The JSON value this decoder reads, for lenient readers that look at it before choosing.
    const JSONValue& json() const { return *value_; }

    // Building blocks of the built-in types.
    bool decodeNil() const { return value_->isNull(); }
    bool decodeBool() const;
    // A signed integer within [min, max]; swiftTypeName names the type in errors ("Int", "Int32").
    std::int64_t decodeSigned(std::int64_t min, std::int64_t max, const char* swiftTypeName) const;
    std::uint64_t decodeUnsigned(std::uint64_t max, const char* swiftTypeName) const;
    double decodeDouble() const;
    float decodeFloat() const;
    std::string decodeString() const;
    Date decodeDate() const;
    Data decodeData() const;
    UUID decodeUUID() const;
    URL decodeURL() const;
    JSONValue decodeJSON() const { return *value_; }

    // A decoder for one member of this decoder's object (`key` taken as it stands), for readers
    // that walk the members themselves.
    Decoder memberDecoder(std::string_view key, const JSONValue& value) const;

    DecodingError typeMismatchError(std::string_view swiftTypeName) const;
    DecodingError dataCorruptedError(std::string debugDescription) const;

    Decoder(std::shared_ptr<detail::DecoderState> state, const JSONValue* value, detail::PathPtr path);

private:
    friend class KeyedDecodingContainer;
    friend class UnkeyedDecodingContainer;
    std::shared_ptr<detail::DecoderState> state_;
    const JSONValue* value_;
    detail::PathPtr path_;
};

class KeyedDecodingContainer {
public:
    // Throws keyNotFound when the key is missing, valueNotFound when it holds null (unless T is
    // an optional), typeMismatch / dataCorrupted as the value's type decides.
    template <class T>
    T decode(std::string_view key) const {
        Decoder d = decoderForKey(key);
        return CodingTraits<T>::decode(d);
    }
    // A missing key or null gives nullopt; any other value must decode.
    template <class T>
    std::optional<T> decodeIfPresent(std::string_view key) const {
        const JSONValue* v = find(key);
        if (!v || v->isNull()) return std::nullopt;
        Decoder d(state_, v, detail::appendPath(path_, CodingKey::key(key)));
        return CodingTraits<T>::decode(d);
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // True when the key holds null; keyNotFound when it is missing.
    bool decodeNil(std::string_view key) const;
    // Keys of the object (after the key strategy), in document order.
    std::vector<std::string> allKeys() const;
    KeyedDecodingContainer nestedContainer(std::string_view key) const;
    UnkeyedDecodingContainer nestedUnkeyedContainer(std::string_view key) const;
    Decoder superDecoder() const;
    Decoder superDecoder(std::string_view key) const;
    CodingPath codingPath() const { return detail::materialize(path_); }

    // The value under `key` (after the key strategy), or nullptr.
    const JSONValue* find(std::string_view key) const;
    Decoder decoderForKey(std::string_view key) const;

    KeyedDecodingContainer(std::shared_ptr<detail::DecoderState> state, const JSONObject* object, detail::PathPtr path);

private:
    std::shared_ptr<detail::DecoderState> state_;
    const JSONObject* object_;
    // Converted keys, when the key strategy converts them.
    std::shared_ptr<const std::vector<std::pair<std::string, const JSONValue*>>> converted_;
    detail::PathPtr path_;
};

class UnkeyedDecodingContainer {
public:
    std::optional<int> count() const { return static_cast<int>(array_->size()); }
    bool isAtEnd() const { return index_ >= array_->size(); }
    int currentIndex() const { return static_cast<int>(index_); }

    // valueNotFound "Unkeyed container is at end." past the last element. The position moves on
    // only when the element decodes.
    template <class T>
    T decode() {
        Decoder d = currentDecoder(detail::typeNameOf<T>());
        T value = CodingTraits<T>::decode(d);
        ++index_;
        return value;
    }
    template <class T>
    std::optional<T> decodeIfPresent() {
        if (decodeNil()) return std::nullopt;
        return decode<T>();
    }
    // True (and moves on) when the current element is null.
    bool decodeNil();
    KeyedDecodingContainer nestedContainer();
    UnkeyedDecodingContainer nestedUnkeyedContainer();
    Decoder superDecoder();
    CodingPath codingPath() const { return detail::materialize(path_); }

    Decoder currentDecoder(std::string_view wantedType) const;
    UnkeyedDecodingContainer(std::shared_ptr<detail::DecoderState> state, const JSONArray* array, detail::PathPtr path);

private:
    std::shared_ptr<detail::DecoderState> state_;
    const JSONArray* array_;
    std::size_t index_ = 0;
    detail::PathPtr path_;
};

class SingleValueDecodingContainer {
public:
    explicit SingleValueDecodingContainer(Decoder decoder) : decoder_(std::move(decoder)) {}
    bool decodeNil() const { return decoder_.decodeNil(); }
    template <class T>
    T decode() const {
        return CodingTraits<T>::decode(decoder_);
    }
    CodingPath codingPath() const { return decoder_.codingPath(); }

private:
    mutable Decoder decoder_;
};

// ---- the traits -------------------------------------------------------------------------------

// Types with encode/decode members.
template <class T, class Enable>
struct CodingTraits {
    static void encode(const T& value, Encoder& encoder) requires requires(const T& v, Encoder& e) { v.encode(e); }
    { value.encode(encoder); }
    static T decode(Decoder& decoder) requires requires(Decoder& d) {
        { T::decode(d) } -> std::convertible_to<T>;
    }
    { return T::decode(decoder); }
};

template <>
struct CodingTraits<bool> {
    static void encode(bool v, Encoder& e) { e.encodeBool(v); }
    static bool decode(Decoder& d) { return d.decodeBool(); }
};

namespace detail {
template <class I>
constexpr const char* integerTypeName() {
    if constexpr (std::is_signed_v<I>) {
        if constexpr (sizeof(I) == 1)
            return "Int8";
        else if constexpr (sizeof(I) == 2)
            return "Int16";
        else if constexpr (sizeof(I) == 4)
            return "Int32";
        else
            return "Int";
    } else {
        if constexpr (sizeof(I) == 1)
            return "UInt8";
        else if constexpr (sizeof(I) == 2)
            return "UInt16";
        else if constexpr (sizeof(I) == 4)
            return "UInt32";
        else
            return "UInt";
    }
}
template <class I>
constexpr bool isCodingInteger =
    std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char> && !std::is_same_v<I, wchar_t> &&
    !std::is_same_v<I, char8_t> && !std::is_same_v<I, char16_t> && !std::is_same_v<I, char32_t>;
}  // namespace detail

// 64-bit integers are the platform's Int / UInt; the narrower ones keep their width in errors.
template <class I>
struct CodingTraits<I, std::enable_if_t<detail::isCodingInteger<I>>> {
    static void encode(I v, Encoder& e) {
        if constexpr (std::is_signed_v<I>)
            e.encodeInt64(static_cast<std::int64_t>(v));
        else
            e.encodeUInt64(static_cast<std::uint64_t>(v));
    }
    static I decode(Decoder& d) {
        if constexpr (std::is_signed_v<I>)
            return static_cast<I>(d.decodeSigned(std::numeric_limits<I>::min(), std::numeric_limits<I>::max(),
                                                 detail::integerTypeName<I>()));
        else
            return static_cast<I>(d.decodeUnsigned(std::numeric_limits<I>::max(), detail::integerTypeName<I>()));
    }
};

template <>
struct CodingTraits<double> {
    static void encode(double v, Encoder& e) { e.encodeDouble(v); }
    static double decode(Decoder& d) { return d.decodeDouble(); }
};
template <>
struct CodingTraits<float> {
    static void encode(float v, Encoder& e) { e.encodeFloat(v); }
    static float decode(Decoder& d) { return d.decodeFloat(); }
};
template <>
struct CodingTraits<std::string> {
    static void encode(const std::string& v, Encoder& e) { e.encodeString(v); }
    static std::string decode(Decoder& d) { return d.decodeString(); }
};
template <>
struct CodingTraits<std::string_view> {
    static void encode(std::string_view v, Encoder& e) { e.encodeString(v); }
};
template <>
struct CodingTraits<Date> {
    static void encode(const Date& v, Encoder& e) { e.encodeDate(v); }
    static Date decode(Decoder& d) { return d.decodeDate(); }
};
template <>
struct CodingTraits<Data> {
    static void encode(const Data& v, Encoder& e) { e.encodeData(v); }
    static Data decode(Decoder& d) { return d.decodeData(); }
};
template <>
struct CodingTraits<UUID> {
    static void encode(const UUID& v, Encoder& e) { e.encodeUUID(v); }
    static UUID decode(Decoder& d) { return d.decodeUUID(); }
};
template <>
struct CodingTraits<URL> {
    static void encode(const URL& v, Encoder& e) { e.encodeURL(v); }
    static URL decode(Decoder& d) { return d.decodeURL(); }
};
template <>
struct CodingTraits<JSONValue> {
    static void encode(const JSONValue& v, Encoder& e) { e.encodeJSON(v); }
    static JSONValue decode(Decoder& d) { return d.decodeJSON(); }
};

// An absent optional is null; a null decodes as absent.
template <class T>
struct CodingTraits<std::optional<T>> {
    static void encode(const std::optional<T>& v, Encoder& e) {
        if (v)
            CodingTraits<T>::encode(*v, e);
        else
            e.encodeNil();
    }
    static std::optional<T> decode(Decoder& d) {
        if (d.decodeNil()) return std::nullopt;
        return CodingTraits<T>::decode(d);
    }
};

namespace detail {
template <class C>
void encodeSequence(const C& items, Encoder& e) {
    auto c = e.unkeyedContainer();
    for (const auto& item : items) c.encode(item);
}
template <class T, class Insert>
void decodeSequence(Decoder& d, Insert insert) {
    auto c = d.unkeyedContainer();
    while (!c.isAtEnd()) insert(c.template decode<T>());
}

template <class K>
std::string mapKeyText(const K& key) {
    if constexpr (std::is_same_v<K, std::string>)
        return key;
    else
        return std::to_string(key);
}
std::optional<std::int64_t> parseIntegerKey(std::string_view text);

template <class M>
void encodeMap(const M& map, Encoder& e) {
    using K = typename M::key_type;
    static_assert(std::is_same_v<K, std::string> || isCodingInteger<K>, "map keys must be strings or integers");
    auto c = e.container();
    for (const auto& [k, v] : map) {
        Encoder sub = c.encoderForKey(mapKeyText(k), true);
        CodingTraits<typename M::mapped_type>::encode(v, sub);
    }
}
DecodingError integerKeyMismatch(const Decoder& d, std::string_view key);
template <class M>
M decodeMap(Decoder& d) {
    using K = typename M::key_type;
    using V = typename M::mapped_type;
    static_assert(std::is_same_v<K, std::string> || isCodingInteger<K>, "map keys must be strings or integers");
    M out;
    const JSONObject* object = d.json().objectValue();
    if (!object) {
        d.container();  // throws the right error
        return out;
    }
    for (const auto& [k, v] : *object) {
        Decoder sub = d.memberDecoder(k, v);
        if constexpr (std::is_same_v<K, std::string>) {
            out.insert_or_assign(k, CodingTraits<V>::decode(sub));
        } else {
            auto n = parseIntegerKey(k);
            if (!n || *n < static_cast<std::int64_t>(std::numeric_limits<K>::min()) ||
                (*n > 0 && static_cast<std::uint64_t>(*n) > static_cast<std::uint64_t>(std::numeric_limits<K>::max())))
                throw integerKeyMismatch(d, k);
            out.insert_or_assign(static_cast<K>(*n), CodingTraits<V>::decode(sub));
        }
    }
    return out;
}

template <class T>
constexpr const char* typeNameOf() {
    if constexpr (std::is_same_v<T, bool>)
        return "Bool";
    else if constexpr (isCodingInteger<T>)
        return integerTypeName<T>();
    else if constexpr (std::is_same_v<T, double>)
        return "Double";
    else if constexpr (std::is_same_v<T, float>)
        return "Float";
    else if constexpr (std::is_same_v<T, std::string>)
        return "String";
    else if constexpr (std::is_same_v<T, UUID>)
        return "UUID";
    else if constexpr (std::is_same_v<T, Date>)
        return "Date";
    else if constexpr (std::is_same_v<T, URL>)
        return "URL";
    else if constexpr (std::is_same_v<T, Data>)
        return "Data";
    else
        return "value";
}
}  // namespace detail

template <class T, class A>
struct CodingTraits<std::vector<T, A>> {
    static void encode(const std::vector<T, A>& v, Encoder& e) { detail::encodeSequence(v, e); }
    static std::vector<T, A> decode(Decoder& d) {
        std::vector<T, A> out;
        detail::decodeSequence<T>(d, [&](T&& item) { out.push_back(std::move(item)); });
        return out;
    }
};
template <class T, class C, class A>
struct CodingTraits<std::set<T, C, A>> {
    static void encode(const std::set<T, C, A>& v, Encoder& e) { detail::encodeSequence(v, e); }
    static std::set<T, C, A> decode(Decoder& d) {
        std::set<T, C, A> out;
        detail::decodeSequence<T>(d, [&](T&& item) { out.insert(std::move(item)); });
        return out;
    }
};
template <class T, class H, class E, class A>
struct CodingTraits<std::unordered_set<T, H, E, A>> {
    static void encode(const std::unordered_set<T, H, E, A>& v, Encoder& e) { detail::encodeSequence(v, e); }
    static std::unordered_set<T, H, E, A> decode(Decoder& d) {
        std::unordered_set<T, H, E, A> out;
        detail::decodeSequence<T>(d, [&](T&& item) { out.insert(std::move(item)); });
        return out;
    }
};
// Dictionary keys are written as they are: the key strategy does not touch them.
template <class K, class V, class C, class A>
struct CodingTraits<std::map<K, V, C, A>> {
    static void encode(const std::map<K, V, C, A>& v, Encoder& e) { detail::encodeMap(v, e); }
    static std::map<K, V, C, A> decode(Decoder& d) { return detail::decodeMap<std::map<K, V, C, A>>(d); }
};
template <class K, class V, class H, class E, class A>
struct CodingTraits<std::unordered_map<K, V, H, E, A>> {
    static void encode(const std::unordered_map<K, V, H, E, A>& v, Encoder& e) { detail::encodeMap(v, e); }
    static std::unordered_map<K, V, H, E, A> decode(Decoder& d) {
        return detail::decodeMap<std::unordered_map<K, V, H, E, A>>(d);
    }
};

// Enumerations with raw texts: `toRaw(value)` gives the text, `fromRaw(text)` an optional value.
// An unknown text is data-corrupted: "Cannot initialize <TypeName> from invalid String value <text>".
template <class E, class ToRaw>
void encodeRawValue(Encoder& encoder, const E& value, ToRaw toRaw) {
    encoder.encodeString(toRaw(value));
}
template <class E, class FromRaw>
E decodeRawValue(Decoder& decoder, FromRaw fromRaw, std::string_view typeName) {
    std::string text = decoder.decodeString();
    std::optional<E> value = fromRaw(text);
    if (!value)
        throw decoder.dataCorruptedError("Cannot initialize " + std::string(typeName) + " from invalid String value " +
                                         text);
    return *value;
}

// Runs one coding of `value` into a JSON value / from a JSON value; the JSON coder classes wrap
// these with text reading and writing.
namespace detail {
struct EncodingSession {
    explicit EncodingSession(const EncodingOptions& options);
    Encoder rootEncoder();
    JSONValue finish();
    std::shared_ptr<EncoderState> state;
    std::shared_ptr<EncodingNode> root;
};
struct DecodingSession {
    DecodingSession(const DecodingOptions& options, JSONValue document);
    Decoder rootDecoder();
    std::shared_ptr<DecoderState> state;
};
}  // namespace detail

template <class T>
JSONValue encodeToJSONValue(const T& value, const EncodingOptions& options = {}) {
    detail::EncodingSession session(options);
    Encoder e = session.rootEncoder();
    CodingTraits<T>::encode(value, e);
    return session.finish();
}

template <class T>
T decodeFromJSONValue(JSONValue document, const DecodingOptions& options = {}) {
    detail::DecodingSession session(options, std::move(document));
    Decoder d = session.rootDecoder();
    return CodingTraits<T>::decode(d);
}

}  // namespace foundation
