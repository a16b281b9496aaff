/*
 * Converts values to a JSON tree and back with configurable key, date, data and float strategies,
 * and builds the error texts for both directions. When encoding, a session owns a root node;
 * encoders and containers share nodes with it, writes mark a node as leaf, object or array, and
 * finishing the session turns the nodes into a JSON value. When decoding, a session owns the
 * parsed document, and decoders and containers hold pointers into it, kept alive by shared state.
 * Both directions extend a linked coding path at each step down, which errors flatten into a list
 * of keys.
 */
#include "platform/foundation/codable.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/double_description.h"

namespace foundation {

// ---- paths and errors -------------------------------------------------------------------------

namespace detail {

// One step of a coding path, linked from child to parent. Nodes are const once built, so sibling
// encoders or decoders can share the same parent chain instead of copying a key list at each
// level. A null pointer stands for the root, which has no key.
struct PathNode {
    PathPtr parent;
    CodingKey key;
};

PathPtr appendPath(const PathPtr& parent, CodingKey key) {
    return std::make_shared<const PathNode>(PathNode{parent, std::move(key)});
}

// The chain runs from the innermost key outwards, so the keys are collected in that order and then
// reversed. For a path a, b, c the loop gathers c, b, a and the result is a, b, c. A null path
// gives an empty list.
CodingPath materialize(const PathPtr& path) {
    CodingPath out;
    for (const PathNode* n = path.get(); n; n = n->parent.get()) out.push_back(n->key);
    return CodingPath(out.rbegin(), out.rend());
}

}  // namespace detail

// Joins the keys with dots, so the keys "user" and "name" give "user.name". An empty path gives an
// empty string.
std::string codingPathText(const CodingPath& path) {
    std::string out;
    for (const auto& k : path) {
        if (!out.empty()) out.push_back('.');
        out += k.stringValue;
    }
    return out;
}

namespace {

// Escapes just the double quote and the backslash. Other characters, line breaks included, go into
// the text unchanged, so the result suits messages and is not a JSON string encoder.
std::string quotedText(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// An integer value on the key decides both the type name and the last field. A plain string key
// "id" gives CodingKeys(stringValue: "id", intValue: nil), while a key with an integer is labelled
// _JSONKey and shows its number.
std::string keyDescription(const CodingKey& k) {
    std::string name = k.intValue ? "_JSONKey" : "CodingKeys";
    return name + "(stringValue: " + quotedText(k.stringValue) +
           ", intValue: " + (k.intValue ? std::to_string(*k.intValue) : std::string("nil")) + ")";
}

std::string pathDescription(const CodingPath& path) {
    std::string out = "[";
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i) out += ", ";
        out += keyDescription(path[i]);
    }
    return out + "]";
}

// An empty underlying text means there is no underlying error and prints as nil, so a caller
// cannot report an underlying error whose text is empty.
std::string contextDescription(const CodingPath& path, const std::string& debug, const std::string& underlying) {
    return "Context(codingPath: " + pathDescription(path) + ", debugDescription: " + quotedText(debug) +
           ", underlyingError: " +
           (underlying.empty() ? std::string("nil") : "Optional(" + quotedText(underlying) + ")") + ")";
}

}  // namespace

DecodingError::DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription, std::string typeName,
                             std::optional<CodingKey> key, std::string underlyingError)
    : kind_(kind),
      codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)),
      typeName_(std::move(typeName)),
      key_(std::move(key)),
      underlyingError_(std::move(underlyingError)) {
    // The description is built once, here, from the members. The parameters were moved from in the
    // initializer list and no longer hold their text.
    std::string context = contextDescription(codingPath_, debugDescription_, underlyingError_);
    switch (kind_) {
        case Kind::typeMismatch:
            description_ = "typeMismatch(" + typeName_ + ", " + context + ")";
            break;
        case Kind::valueNotFound:
            description_ = "valueNotFound(" + typeName_ + ", " + context + ")";
            break;
        case Kind::keyNotFound:
            // The key is optional in the constructor, so a keyNotFound error created without one
            // prints an empty key instead of dereferencing an empty optional.
            description_ = "keyNotFound(" + (key_ ? keyDescription(*key_) : std::string()) + ", " + context + ")";
            break;
        case Kind::dataCorrupted:
            description_ = "dataCorrupted(" + context + ")";
            break;
    }
}

// A missing key and a null where a value was needed share one message; the other two kinds are
// reported as a format problem. Details such as the path appear in the full description instead.
std::string DecodingError::localizedDescription() const {
    if (kind_ == Kind::keyNotFound || kind_ == Kind::valueNotFound)
        return "The data couldn’t be read because it is missing.";
    return "The data couldn’t be read because it isn’t in the correct format.";
}

EncodingError::EncodingError(CodingPath codingPath, std::string debugDescription)
    : codingPath_(std::move(codingPath)), debugDescription_(std::move(debugDescription)) {
    description_ = "invalidValue(" + contextDescription(codingPath_, debugDescription_, {}) + ")";
}

// ---- key strategies ---------------------------------------------------------------------------

namespace {
// These four helpers work on ASCII letters and ignore the locale. Bytes of multi-byte UTF-8
// characters fall outside both ranges, so the key conversions copy them unchanged and never treat
// them as word starts.
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLower(char c) { return c >= 'a' && c <= 'z'; }
char toLower(char c) { return isUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char toUpper(char c) { return isLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

// Cuts the key into views, then lowercases the pieces and joins them with underscores.
// "myURLValue" is cut into "my", "URL" and "Value" and becomes "my_url_value". The views point
// into the caller's key, so nothing may outlive this call.
std::string convertToSnakeCase(std::string_view key) {
    if (key.empty()) return {};
    // Words end before an upper-case letter; a run of capitals is one word, except its last capital
    // when a lower-case letter follows ("URLValue" -> "url", "value").
    std::vector<std::string_view> words;
    std::size_t wordStart = 0;
    // The search starts at the second character, so a capital in first position does not produce
    // an empty word before it.
    std::size_t searchFrom = 1;
    while (true) {
        std::size_t upper = searchFrom;
        while (upper < key.size() && !isUpper(key[upper])) ++upper;
        if (upper >= key.size()) break;
        words.push_back(key.substr(wordStart, upper - wordStart));
        std::size_t lower = upper;
        while (lower < key.size() && !isLower(key[lower])) ++lower;
        // No lowercase letter follows the capital, so the rest of the key is one last word, pushed
        // after the loop. "myURL" leaves "URL" here and ends as "my_url".
        if (lower >= key.size()) {
            wordStart = upper;
            searchFrom = key.size();
            break;
        }
        // A single capital directly before a lowercase letter starts an ordinary word, as the V in
        // "myValue" does. It stays open until the next capital or the end of the key.
        if (lower == upper + 1) {
            wordStart = upper;
        } else {
            // The run from upper up to, but not including, the character before the lowercase
            // letter is a word of its own. In "myURLValue" upper is 2 and lower is 6, so three
            // characters, "URL", are pushed and the next word starts at index 5, the V.
            words.push_back(key.substr(upper, lower - 1 - upper));
            wordStart = lower - 1;
        }
        searchFrom = lower + 1;
    }
    words.push_back(key.substr(wordStart));
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out.push_back('_');
        for (char c : words[i]) out.push_back(toLower(c));
    }
    return out;
}

// Converts the part between leading and trailing underscores and puts those underscores back, so
// "_user_name__" becomes "_userName__". It does not undo convertToSnakeCase in general: "myURL" is
// written as "my_url" but comes back as "myUrl", and that is the name keyed lookups must then use.
std::string convertFromSnakeCase(std::string_view key) {
    std::size_t first = key.find_first_not_of('_');
    // A key that is empty or made of underscores alone has no middle part to convert, and the
    // subtraction below would have no valid positions to work with.
    if (first == std::string_view::npos) return std::string(key);
    std::size_t last = key.find_last_not_of('_');
    std::string_view middle = key.substr(first, last - first + 1);
    std::vector<std::string_view> parts;
    // The bound is inclusive and each step moves one past the separator, so the last word is taken
    // and the position then ends beyond the size. Zero-length pieces are dropped, which makes
    // "a__b" convert like "a_b".
    for (std::size_t pos = 0; pos <= middle.size();) {
        std::size_t next = middle.find('_', pos);
        if (next == std::string_view::npos) next = middle.size();
        if (next > pos) parts.push_back(middle.substr(pos, next - pos));
        pos = next + 1;
    }
    std::string joined;
    // A key with one word keeps its case, so "userName" or "URL" pass through untouched. With
    // several words the case is rewritten, so "user_ID" becomes "userId".
    if (parts.size() == 1) {
        joined = std::string(middle);
    } else {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            for (std::size_t k = 0; k < parts[i].size(); ++k) {
                char c = parts[i][k];
                joined.push_back(i > 0 && k == 0 ? toUpper(c) : toLower(c));
            }
        }
    }
    return std::string(key.substr(0, first)) + joined + std::string(key.substr(last + 1));
}

// ---- ISO 8601 ---------------------------------------------------------------------------------

namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year. With March as the first month, a
    // leap day falls at the very end of the year and needs no special case in the day-of-year
    // formula.
    y -= m <= 2;
    // C++ division truncates towards zero, so negative years are shifted first to get a floor.
    // January of year 0 arrives as y = -1 and gives era -1 with year-of-era 399, keeping the
    // year-of-era within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months are renumbered from March = 0 to February = 11, and 153 is the length of each
    // five-month stretch from March. January 1 is month 10, so (1530 + 2) / 5 gives day 306 of the
    // shifted year.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The constant moves day zero from 0000-03-01 to 1970-01-01. For 1970-01-01, era 4 gives
    // 584388 and the day of the era is 135080; their sum is 719468, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil, with the same March-based years and 400-year eras of 146097 days;
// a change to one must be matched in the other. Day 0 gives era 4, year-of-era 369, day-of-year
// 306 and shifted month 10, which is 1970-01-01.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term covers the final day of an
    // era: for 146096 the sum is 146096 - 100 + 4 - 1 = 145999, which divides to 399 and not to
    // 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the shifted year that began the March before, so the calendar
    // year is one higher.
    y += m <= 2;
}

std::string formatISO8601(const Date& date) {
    // Flooring drops the fraction of a second towards the past, also before 1970: -0.5 becomes -1
    // and prints as 1969-12-31T23:59:59Z.
    double t = std::floor(date.timeIntervalSince1970());
    std::int64_t secs = static_cast<std::int64_t>(t);
    // Rounds the day count down for negative seconds so the remainder stays within 0 to 86399. For
    // -1 this is -((1 + 86399) / 86400) = -1 day with a remainder of 86399, the last second of the
    // previous day.
    std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    std::int64_t rem = secs - days * 86400;
    std::int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[96];
    // The remainders leave valid fields as they are and bound what each two-digit field can print.
    // The time is always written in UTC, hence the fixed Z.
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y), m % 13u, d % 32u,
                  static_cast<int>(rem / 3600 % 24), static_cast<int>(rem / 60 % 60), static_cast<int>(rem % 60));
    return buf;
}

// Accepts a date, T, a time with whole seconds, and a required zone: Z, +hh, +hhmm or +hh:mm, with
// either sign. Fractional seconds and a missing zone give nullopt, as does anything left over
// after the zone. The caller turns nullopt into a decoding error.
std::optional<Date> parseISO8601(std::string_view s) {
    // Reads exactly n decimal digits and checks the bounds first, so it can be used on the zone
    // part before its length is fully known. Positions count from the start of the whole string,
    // not from the zone.
    auto digits = [&](std::size_t pos, std::size_t n, int& out) {
        if (pos + n > s.size()) return false;
        out = 0;
        for (std::size_t i = pos; i < pos + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    int y, mo, d, h, mi, se;
    // The length test must come first: it makes the separator accesses valid and leaves at least
    // one character for the zone at position 19.
    if (s.size() < 20 || !digits(0, 4, y) || s[4] != '-' || !digits(5, 2, mo) || s[7] != '-' || !digits(8, 2, d) ||
        (s[10] != 'T' && s[10] != 't') || !digits(11, 2, h) || s[13] != ':' || !digits(14, 2, mi) || s[16] != ':' ||
        !digits(17, 2, se))
        return std::nullopt;
    static const int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month is range-checked before it indexes the table. The table allows 29 days in
    // February, so the leap test separately refuses dates such as 2023-02-29. Second 60 is refused
    // too.
    if (mo < 1 || mo > 12 || d < 1 || d > monthDays[mo - 1] || (mo == 2 && d == 29 && !leap) || h > 23 || mi > 59 ||
        se > 59)
        return std::nullopt;
    std::string_view zone = s.substr(19);
    int offset = 0;
    if (zone == "Z" || zone == "z") {
        offset = 0;
    } else if (zone.size() >= 3 && (zone[0] == '+' || zone[0] == '-')) {
        int oh = 0, om = 0;
        if (!digits(20, 2, oh)) return std::nullopt;
        // The length chooses the form. Six characters need a colon at index 3, five are hhmm, and
        // three are hours alone with minutes left at 0; other lengths fail.
        if (zone.size() == 6 && zone[3] == ':') {
            if (!digits(23, 2, om)) return std::nullopt;
        } else if (zone.size() == 5) {
            if (!digits(22, 2, om)) return std::nullopt;
        } else if (zone.size() != 3) {
            return std::nullopt;
        }
        if (oh > 23 || om > 59) return std::nullopt;
        offset = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // The text gives local time, so the offset is subtracted to reach UTC: 12:00:00+01:00 has an
    // offset of 3600 and becomes 11:00:00Z. The 64-bit day count makes the whole sum 64-bit.
    std::int64_t secs = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 +
                        mi * 60 + se - offset;
    return Date::fromTimeIntervalSince1970(static_cast<double>(secs));
}

}  // namespace

// ---- encoding ---------------------------------------------------------------------------------

namespace detail {

// A mutable place in the output tree. It starts empty and its first write fixes the kind; after
// that, requests for another kind throw. Members are a vector of pairs, so keys keep the order in
// which they were first written.
struct EncodingNode {
    enum class Kind { empty, leaf, object, array };
    Kind kind = Kind::empty;
    JSONValue leaf;
    std::vector<std::pair<std::string, std::shared_ptr<EncodingNode>>> members;
    std::vector<std::shared_ptr<EncodingNode>> items;

    // Builds the JSON value recursively from the children. Nothing is cached, so writes made
    // through a still-held encoder show up if the tree is converted afterwards.
    JSONValue toJSON() const {
        switch (kind) {
            case Kind::leaf:
                return leaf;
            case Kind::array: {
                JSONArray a;
                a.reserve(items.size());
                for (const auto& i : items) a.push_back(i->toJSON());
                return JSONValue(std::move(a));
            }
            case Kind::object:
            case Kind::empty: {
                // A value that wrote nothing is an empty object, as on the platform.
                JSONObject o;
                for (const auto& [k, v] : members) o.set(k, v->toJSON());
                return JSONValue(std::move(o));
            }
        }
        return {};
    }
};

// Holds a copy of the options, shared by the encoders and containers of one session, so they do
// not depend on the caller's options object staying alive.
struct EncoderState {
    EncodingOptions options;
};

EncodingSession::EncodingSession(const EncodingOptions& options)
    : state(std::make_shared<EncoderState>(EncoderState{options})), root(std::make_shared<EncodingNode>()) {}

Encoder EncodingSession::rootEncoder() { return Encoder(state, root, nullptr); }

// A root that wrote nothing is an error, whereas a nested node in the same state becomes an empty
// object. Requesting a container is enough to count as writing, so an empty array or object at the
// top level is accepted. Call this after the value has been encoded.
JSONValue EncodingSession::finish() {
    if (root->kind == EncodingNode::Kind::empty)
        throw EncodingError::invalidValue({}, "Top-level value did not encode any values.");
    return root->toJSON();
}

}  // namespace detail

using detail::EncodingNode;

Encoder::Encoder(std::shared_ptr<detail::EncoderState> state, std::shared_ptr<EncodingNode> node, detail::PathPtr path)
    : state_(std::move(state)), node_(std::move(node)), path_(std::move(path)) {}

const CodingUserInfo& Encoder::userInfo() const { return state_->options.userInfo; }
const EncodingOptions& Encoder::options() const { return state_->options; }

// The first request turns an empty node into an object. Asking again returns another container on
// the same node, so two parts of a type can each add their keys to one object. A node already
// holding a leaf or an array throws.
KeyedEncodingContainer Encoder::container() {
    if (node_->kind == EncodingNode::Kind::empty) node_->kind = EncodingNode::Kind::object;
    if (node_->kind != EncodingNode::Kind::object)
        throw EncodingError::invalidValue(codingPath(),
                                          "Attempt to push new keyed encoding container when already previously "
                                          "encoded at this path.");
    return KeyedEncodingContainer(state_, node_, path_);
}

// Follows the same rule as container(), for arrays: repeated requests append to one shared list,
// and a node that is already a leaf or an object throws.
UnkeyedEncodingContainer Encoder::unkeyedContainer() {
    if (node_->kind == EncodingNode::Kind::empty) node_->kind = EncodingNode::Kind::array;
    if (node_->kind != EncodingNode::Kind::array)
        throw EncodingError::invalidValue(codingPath(),
                                          "Attempt to push new unkeyed encoding container when already previously "
                                          "encoded at this path.");
    return UnkeyedEncodingContainer(state_, node_, path_);
}

SingleValueEncodingContainer Encoder::singleValueContainer() { return SingleValueEncodingContainer(*this); }

namespace {
// The shared end point for scalar writes. Unlike containers, a leaf can be set just once, so a
// second scalar, or a scalar after a container request, throws with the encoder's path.
void setLeaf(EncodingNode& node, JSONValue value, const Encoder& e) {
    if (node.kind != EncodingNode::Kind::empty)
        throw EncodingError::invalidValue(e.codingPath(),
                                          "Attempt to encode value through single value container when previously "
                                          "value already encoded.");
    node.kind = EncodingNode::Kind::leaf;
    node.leaf = std::move(value);
}
}  // namespace

void Encoder::encodeNil() { setLeaf(*node_, JSONValue(), *this); }
void Encoder::encodeBool(bool value) { setLeaf(*node_, JSONValue(value), *this); }
void Encoder::encodeInt64(std::int64_t value) { setLeaf(*node_, JSONValue(static_cast<long long>(value)), *this); }
void Encoder::encodeUInt64(std::uint64_t value) {
    setLeaf(*node_, JSONValue(static_cast<unsigned long long>(value)), *this);
}
void Encoder::encodeString(std::string_view value) { setLeaf(*node_, JSONValue(value), *this); }
void Encoder::encodeJSON(const JSONValue& value) { setLeaf(*node_, value, *this); }

namespace {
// Handles values JSON has no number for. With the string strategy, the configured text is written;
// otherwise it throws, naming the value, such as Double.nan or -Float.infinity.
void encodeNonConforming(Encoder& e, double value, const char* typeName) {
    const auto& s = e.options().nonConformingFloatEncodingStrategy;
    if (s.convertToString) {
        // NaN has to be tested first, because a comparison with NaN is false and it would
        // otherwise be written as negative infinity.
        e.encodeString(std::isnan(value) ? s.nan : value > 0 ? s.positiveInfinity : s.negativeInfinity);
        return;
    }
    std::string what = std::isnan(value) ? std::string(typeName) + ".nan"
                       : value > 0       ? std::string(typeName) + ".infinity"
                                         : "-" + std::string(typeName) + ".infinity";
    throw EncodingError::invalidValue(e.codingPath(),
                                      "Unable to encode " + what +
                                          " directly in JSON. Use JSONEncoder.NonConformingFloatEncodingStrategy."
                                          "convertToString to specify how the value should be encoded.");
}
}  // namespace

void Encoder::encodeDouble(double value) {
    if (!std::isfinite(value)) return encodeNonConforming(*this, value, "Double");
    setLeaf(*node_, JSONValue(value), *this);
}

void Encoder::encodeFloat(float value) {
    if (!std::isfinite(value)) return encodeNonConforming(*this, value, "Float");
    // Keep the float's own shortest digits ("0.1", not 0.10000000149011612).
    char buf[32];
    // Without a precision argument, to_chars writes the shortest digits that read back as the same
    // float. Parsing those digits as a double gives 0.1 for 0.1f, where a direct widening would
    // carry the float's rounding error into the output.
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    *r.ptr = '\0';
    setLeaf(*node_, JSONValue(std::strtod(buf, nullptr)), *this);
}

// The numeric strategies go through encodeDouble, so a non-finite interval follows the float
// strategy. A custom strategy gets this encoder itself and must follow the same one-kind-per-node
// rules.
void Encoder::encodeDate(const Date& value) {
    const auto& s = state_->options.dateEncodingStrategy;
    switch (s.kind) {
        case DateEncodingStrategy::Kind::deferredToDate:
            return encodeDouble(value.timeIntervalSinceReferenceDate());
        case DateEncodingStrategy::Kind::secondsSince1970:
            return encodeDouble(value.timeIntervalSince1970());
        case DateEncodingStrategy::Kind::millisecondsSince1970:
            return encodeDouble(1000.0 * value.timeIntervalSince1970());
        case DateEncodingStrategy::Kind::iso8601:
            return encodeString(formatISO8601(value));
        case DateEncodingStrategy::Kind::formatted:
            return encodeString(s.formatter(value));
        case DateEncodingStrategy::Kind::custom:
            s.customEncode(value, *this);
            return;
    }
}

void Encoder::encodeData(const Data& value) {
    const auto& s = state_->options.dataEncodingStrategy;
    switch (s.kind) {
        case DataEncodingStrategy::Kind::base64:
            return encodeString(value.base64EncodedString());
        case DataEncodingStrategy::Kind::deferredToData: {
            // The container is requested before the loop, so empty data still marks the node as an
            // array and is written as [] and not {}.
            auto c = unkeyedContainer();
            for (auto b : value) c.encode(b);
            return;
        }
        case DataEncodingStrategy::Kind::custom:
            s.customEncode(value, *this);
            return;
    }
}

void Encoder::encodeUUID(const UUID& value) { encodeString(value.uuidString()); }
void Encoder::encodeURL(const URL& value) { encodeString(value.absoluteString()); }

KeyedEncodingContainer::KeyedEncodingContainer(std::shared_ptr<detail::EncoderState> state,
                                               std::shared_ptr<EncodingNode> node, detail::PathPtr path)
    : state_(std::move(state)), node_(std::move(node)), path_(std::move(path)) {}

// Adds a fresh node under the key and returns an encoder for it. The written name may be snake
// case, but the coding path keeps the key as the caller gave it, so errors show the source name.
// With rawKey set, the key is written without conversion.
Encoder KeyedEncodingContainer::encoderForKey(std::string_view key, bool rawKey) {
    std::string written = !rawKey && state_->options.keyEncodingStrategy == KeyEncodingStrategy::convertToSnakeCase
                              ? convertToSnakeCase(key)
                              : std::string(key);
    auto fresh = std::make_shared<EncodingNode>();
    bool replaced = false;
    for (auto& m : node_->members) {
        if (m.first == written) {  // the same key again: the new value takes the old one's place
            // The old node is detached, so an encoder still held for it no longer affects the
            // output. The key keeps its original position in the object. The comparison uses the
            // converted name, so "userName" and "user_name" collide under the snake case strategy.
            m.second = fresh;
            replaced = true;
            break;
        }
    }
    if (!replaced) node_->members.emplace_back(std::move(written), fresh);
    return Encoder(state_, fresh, detail::appendPath(path_, CodingKey::key(key)));
}

void KeyedEncodingContainer::encodeNil(std::string_view key) { encoderForKey(key, false).encodeNil(); }
KeyedEncodingContainer KeyedEncodingContainer::nestedContainer(std::string_view key) {
    return encoderForKey(key, false).container();
}
UnkeyedEncodingContainer KeyedEncodingContainer::nestedUnkeyedContainer(std::string_view key) {
    return encoderForKey(key, false).unkeyedContainer();
}
Encoder KeyedEncodingContainer::superEncoder() { return encoderForKey("super", false); }
Encoder KeyedEncodingContainer::superEncoder(std::string_view key) { return encoderForKey(key, false); }

UnkeyedEncodingContainer::UnkeyedEncodingContainer(std::shared_ptr<detail::EncoderState> state,
                                                   std::shared_ptr<EncodingNode> node, detail::PathPtr path)
    : state_(std::move(state)), node_(std::move(node)), path_(std::move(path)) {}

// The index is taken before the push, so it matches the element's position in the array and in the
// path. The slot exists from this point on, and an encoder that then writes nothing leaves an
// empty object there.
Encoder UnkeyedEncodingContainer::nextEncoder() {
    int index = static_cast<int>(node_->items.size());
    auto fresh = std::make_shared<EncodingNode>();
    node_->items.push_back(fresh);
    return Encoder(state_, fresh, detail::appendPath(path_, CodingKey::index(index)));
}

void UnkeyedEncodingContainer::encodeNil() { nextEncoder().encodeNil(); }
KeyedEncodingContainer UnkeyedEncodingContainer::nestedContainer() { return nextEncoder().container(); }
UnkeyedEncodingContainer UnkeyedEncodingContainer::nestedUnkeyedContainer() { return nextEncoder().unkeyedContainer(); }
int UnkeyedEncodingContainer::count() const { return static_cast<int>(node_->items.size()); }

// ---- decoding ---------------------------------------------------------------------------------

namespace detail {

// Owns the parsed document. Decoders and containers keep raw pointers into it together with a
// shared pointer to this state, so they stay valid after the session ends. The document must not
// be changed while they exist.
struct DecoderState {
    DecodingOptions options;
    JSONValue document;
};

DecodingSession::DecodingSession(const DecodingOptions& options, JSONValue document)
    : state(std::make_shared<DecoderState>(DecoderState{options, std::move(document)})) {}

Decoder DecodingSession::rootDecoder() { return Decoder(state, &state->document, nullptr); }

// Reads a whole string as a signed 64-bit number. Empty text, trailing characters as in "12a", and
// values out of range give nullopt.
std::optional<std::int64_t> parseIntegerKey(std::string_view text) {
    std::int64_t v = 0;
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    // from_chars does not accept a leading plus sign, so it is skipped by hand. A lone "+" then
    // leaves no digits and fails.
    if (*begin == '+') ++begin;
    auto r = std::from_chars(begin, text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

// The decoder's own path stops at the object, so the offending key is appended to make the error
// point at the member.
DecodingError integerKeyMismatch(const Decoder& d, std::string_view key) {
    CodingPath path = d.codingPath();
    path.push_back(CodingKey::key(key));
    return DecodingError::typeMismatch("Int", path, "Expected Int key but found String key instead.");
}

}  // namespace detail

namespace {

// How the platform's messages name the type it found.
const char* foundDescription(const JSONValue& v) {
    switch (v.type()) {
        case JSONValue::Type::null:
            return "null";
        case JSONValue::Type::boolean:
            return "bool";
        case JSONValue::Type::integer:
        case JSONValue::Type::unsignedInteger:
        case JSONValue::Type::floating:
            return "number";
        case JSONValue::Type::string:
            return "a string";
        case JSONValue::Type::array:
            return "an array";
        case JSONValue::Type::object:
            return "a dictionary";
    }
    return "a value";
}

// The argument must be a number, since the default branch dereferences the double without a check.
// Integers are printed from their stored 64-bit form, so large ones do not lose digits by passing
// through a double.
std::string numberText(const JSONValue& v) {
    switch (v.type()) {
        case JSONValue::Type::integer:
            return std::to_string(std::get<std::int64_t>(v.storage()));
        case JSONValue::Type::unsignedInteger:
            return std::to_string(std::get<std::uint64_t>(v.storage()));
        default:
            return jsonNumberText(*v.doubleValue());
    }
}

}  // namespace

Decoder::Decoder(std::shared_ptr<detail::DecoderState> state, const JSONValue* value, detail::PathPtr path)
    : state_(std::move(state)), value_(value), path_(std::move(path)) {}

const CodingUserInfo& Decoder::userInfo() const { return state_->options.userInfo; }
const DecodingOptions& Decoder::options() const { return state_->options; }

// Builds the error and leaves the throw to the caller. A null is reported as a missing value and
// not as a wrong type, which also selects the "missing" text in localizedDescription.
DecodingError Decoder::typeMismatchError(std::string_view swiftTypeName) const {
    if (value_->isNull())
        return DecodingError::valueNotFound(
            std::string(swiftTypeName), codingPath(),
            "Expected " + std::string(swiftTypeName) + " value but found null instead.");
    return DecodingError::typeMismatch(
        std::string(swiftTypeName), codingPath(),
        "Expected to decode " + std::string(swiftTypeName) + " but found " + foundDescription(*value_) + " instead.");
}

DecodingError Decoder::dataCorruptedError(std::string debugDescription) const {
    return DecodingError::dataCorrupted(codingPath(), std::move(debugDescription));
}

// The decoder keeps the address of the given value, so the value must live in the document or
// otherwise outlast the decoder.
Decoder Decoder::memberDecoder(std::string_view key, const JSONValue& value) const {
    return Decoder(state_, &value, detail::appendPath(path_, CodingKey::key(key)));
}

// Null is tested first so that it gives valueNotFound with a container-specific message. The
// container points at the object inside the document and copies no members.
KeyedDecodingContainer Decoder::container() const {
    if (value_->isNull())
        throw DecodingError::valueNotFound("KeyedDecodingContainer<CodingKeys>", codingPath(),
                                           "Cannot get keyed decoding container -- found null value instead");
    const JSONObject* o = value_->objectValue();
    if (!o) throw typeMismatchError("Dictionary<String, Any>");
    return KeyedDecodingContainer(state_, o, path_);
}

UnkeyedDecodingContainer Decoder::unkeyedContainer() const {
    if (value_->isNull())
        throw DecodingError::valueNotFound("UnkeyedDecodingContainer", codingPath(),
                                           "Cannot get unkeyed decoding container -- found null value instead");
    const JSONArray* a = value_->arrayValue();
    if (!a) throw typeMismatchError("Array<Any>");
    return UnkeyedDecodingContainer(state_, a, path_);
}

SingleValueDecodingContainer Decoder::singleValueContainer() const { return SingleValueDecodingContainer(*this); }

bool Decoder::decodeBool() const {
    if (auto b = value_->boolValue()) return *b;
    throw typeMismatchError("Bool");
}

// Separates two failures: a value that is not a number is a type mismatch, while a number outside
// the range is corrupt data. With limits -128 and 127, the number 300 reads as a 64-bit integer,
// fails the range test and is quoted in the message.
std::int64_t Decoder::decodeSigned(std::int64_t min, std::int64_t max, const char* swiftTypeName) const {
    if (!value_->isNumber()) throw typeMismatchError(swiftTypeName);
    auto i = value_->int64Value();
    if (!i || *i < min || *i > max)
        throw dataCorruptedError("Parsed JSON number <" + numberText(*value_) + "> does not fit in " + swiftTypeName +
                                 ".");
    return *i;
}

std::uint64_t Decoder::decodeUnsigned(std::uint64_t max, const char* swiftTypeName) const {
    if (!value_->isNumber()) throw typeMismatchError(swiftTypeName);
    auto u = value_->uint64Value();
    if (!u || *u > max)
        throw dataCorruptedError("Parsed JSON number <" + numberText(*value_) + "> does not fit in " + swiftTypeName +
                                 ".");
    return *u;
}

namespace {
// Matches the string exactly against the three configured texts. Any other string, or a strategy
// without string conversion, gives nullopt, and the caller then reports a type mismatch.
std::optional<double> nonConforming(const Decoder& d, const JSONValue& v) {
    const auto& s = d.options().nonConformingFloatDecodingStrategy;
    const std::string* text = v.stringValue();
    if (!s.convertToString || !text) return std::nullopt;
    if (*text == s.positiveInfinity) return INFINITY;
    if (*text == s.negativeInfinity) return -INFINITY;
    if (*text == s.nan) return NAN;
    return std::nullopt;
}
}  // namespace

double Decoder::decodeDouble() const {
    if (auto d = value_->doubleValue()) return *d;
    if (auto d = nonConforming(*this, *value_)) return *d;
    throw typeMismatchError("Double");
}

float Decoder::decodeFloat() const {
    if (auto d = value_->doubleValue()) {
        // The range is tested while the value is still a double, because converting a finite
        // double beyond the float range is undefined. Infinities from the configured strings take
        // the path below and skip this test.
        if (std::fabs(*d) > std::numeric_limits<float>::max())
            throw dataCorruptedError("Parsed JSON number <" + numberText(*value_) + "> does not fit in Float.");
        return static_cast<float>(*d);
    }
    if (auto d = nonConforming(*this, *value_)) return static_cast<float>(*d);
    throw typeMismatchError("Float");
}

std::string Decoder::decodeString() const {
    if (auto* s = value_->stringValue()) return *s;
    throw typeMismatchError("String");
}

// The underlying number or string is decoded first, so a wrong JSON type is reported as a type
// mismatch, and text of the right type that does not parse as corrupt data. Milliseconds are
// divided back, so 1500 means 1.5 seconds.
Date Decoder::decodeDate() const {
    const auto& s = state_->options.dateDecodingStrategy;
    switch (s.kind) {
        case DateDecodingStrategy::Kind::deferredToDate:
            return Date::fromTimeIntervalSinceReferenceDate(decodeDouble());
        case DateDecodingStrategy::Kind::secondsSince1970:
            return Date::fromTimeIntervalSince1970(decodeDouble());
        case DateDecodingStrategy::Kind::millisecondsSince1970:
            return Date::fromTimeIntervalSince1970(decodeDouble() / 1000.0);
        case DateDecodingStrategy::Kind::iso8601: {
            auto d = parseISO8601(decodeString());
            if (!d) throw dataCorruptedError("Expected date string to be ISO8601-formatted.");
            return *d;
        }
        case DateDecodingStrategy::Kind::formatted: {
            auto d = s.parser(decodeString());
            if (!d) throw dataCorruptedError("Date string does not match format expected by formatter.");
            return *d;
        }
        case DateDecodingStrategy::Kind::custom: {
            // This method is const, so the custom function gets its own copy. The copy reads the
            // same value with the same path and options.
            Decoder copy = *this;
            return s.customDecode(copy);
        }
    }
    return Date();
}

Data Decoder::decodeData() const {
    const auto& s = state_->options.dataDecodingStrategy;
    switch (s.kind) {
        case DataDecodingStrategy::Kind::base64: {
            auto d = Data::fromBase64(decodeString());
            if (!d) throw dataCorruptedError("Encountered Data is not valid Base64.");
            return *d;
        }
        case DataDecodingStrategy::Kind::deferredToData: {
            Data out;
            auto c = unkeyedContainer();
            while (!c.isAtEnd()) out.append(c.decode<std::uint8_t>());
            return out;
        }
        case DataDecodingStrategy::Kind::custom: {
            Decoder copy = *this;
            return s.customDecode(copy);
        }
    }
    return Data();
}

UUID Decoder::decodeUUID() const {
    auto u = UUID::fromString(decodeString());
    if (!u) throw dataCorruptedError("Attempted to decode UUID from invalid UUID string.");
    return *u;
}

URL Decoder::decodeURL() const {
    auto u = URL::fromString(decodeString());
    if (!u) throw dataCorruptedError("Invalid URL string.");
    return *u;
}

KeyedDecodingContainer::KeyedDecodingContainer(std::shared_ptr<detail::DecoderState> state, const JSONObject* object,
                                               detail::PathPtr path)
    : state_(std::move(state)), object_(object), path_(std::move(path)) {
    // With the snake case strategy a table of converted names is built once per container. It
    // holds pointers to the document's values, not copies. Without the strategy converted_ stays
    // null, which find() and allKeys() take as the sign to use the object directly.
    if (state_->options.keyDecodingStrategy == KeyDecodingStrategy::convertFromSnakeCase) {
        auto converted = std::make_shared<std::vector<std::pair<std::string, const JSONValue*>>>();
        converted->reserve(object_->size());
        for (const auto& [k, v] : *object_) {
            std::string name = convertFromSnakeCase(k);
            bool seen = false;
            // Both "user_name" and "userName" convert to "userName". The entry keeps the place of
            // the first key and takes the value of the later one, so names stay unique in the
            // table.
            for (auto& c : *converted)
                if (c.first == name) {  // two keys that convert alike: the later one wins
                    c.second = &v;
                    seen = true;
                }
            if (!seen) converted->emplace_back(std::move(name), &v);
        }
        converted_ = std::move(converted);
    }
}

// Expects the converted name when the table exists: "userName" is found, while "user_name" is not,
// even if the document spells it that way. Returns null for an absent key; a key whose value is
// JSON null is found.
const JSONValue* KeyedDecodingContainer::find(std::string_view key) const {
    if (converted_) {
        for (const auto& c : *converted_)
            if (c.first == key) return c.second;
        return nullptr;
    }
    return object_->find(key);
}

namespace {
std::string keyNotFoundText(std::string_view key) {
    return "No value associated with key " + keyDescription(CodingKey::key(key)) + " (" + quotedText(key) + ").";
}
}  // namespace

// Turns an absent key into keyNotFound. The error's path is that of the object, and the missing
// key travels separately in the error. A present null passes, and the typed decode then decides
// what to do with it.
Decoder KeyedDecodingContainer::decoderForKey(std::string_view key) const {
    const JSONValue* v = find(key);
    if (!v) throw DecodingError::keyNotFound(CodingKey::key(key), codingPath(), keyNotFoundText(key));
    return Decoder(state_, v, detail::appendPath(path_, CodingKey::key(key)));
}

// An absent key throws here and does not count as nil, since the lookup goes through
// decoderForKey.
bool KeyedDecodingContainer::decodeNil(std::string_view key) const { return decoderForKey(key).decodeNil(); }

std::vector<std::string> KeyedDecodingContainer::allKeys() const {
    if (!converted_) return object_->keys();
    std::vector<std::string> out;
    for (const auto& c : *converted_) out.push_back(c.first);
    return out;
}

KeyedDecodingContainer KeyedDecodingContainer::nestedContainer(std::string_view key) const {
    // The key is looked up ahead of decoderForKey so that the error can name the container that
    // was asked for; decoderForKey would throw with its general message.
    if (!find(key))
        throw DecodingError::keyNotFound(CodingKey::key(key), codingPath(),
                                         "Cannot get KeyedDecodingContainer<CodingKeys> -- no value found for key " +
                                             keyDescription(CodingKey::key(key)) + " (" + quotedText(key) + ")");
    return decoderForKey(key).container();
}

UnkeyedDecodingContainer KeyedDecodingContainer::nestedUnkeyedContainer(std::string_view key) const {
    if (!find(key))
        throw DecodingError::keyNotFound(CodingKey::key(key), codingPath(),
                                         "Cannot get UnkeyedDecodingContainer -- no value found for key " +
                                             keyDescription(CodingKey::key(key)) + " (" + quotedText(key) + ")");
    return decoderForKey(key).unkeyedContainer();
}

Decoder KeyedDecodingContainer::superDecoder() const { return superDecoder("super"); }

// An absent key does not throw. The decoder reads a null instead, so a superclass that needs data
// fails with a missing-value error at this path. The null is static because the decoder keeps just
// its address.
Decoder KeyedDecodingContainer::superDecoder(std::string_view key) const {
    static const JSONValue null;
    const JSONValue* v = find(key);
    return Decoder(state_, v ? v : &null, detail::appendPath(path_, CodingKey::key(key)));
}

UnkeyedDecodingContainer::UnkeyedDecodingContainer(std::shared_ptr<detail::DecoderState> state, const JSONArray* array,
                                                   detail::PathPtr path)
    : state_(std::move(state)), array_(array), path_(std::move(path)) {}

// Gives a decoder for the current element without moving the cursor; callers advance after they
// succeed. At the end it throws, and the path includes the index one past the last element, so
// reading a fourth item of three reports index 3.
Decoder UnkeyedDecodingContainer::currentDecoder(std::string_view wantedType) const {
    auto path = detail::appendPath(path_, CodingKey::index(currentIndex()));
    if (isAtEnd())
        throw DecodingError::valueNotFound(std::string(wantedType), detail::materialize(path),
                                           "Unkeyed container is at end.");
    return Decoder(state_, &(*array_)[index_], std::move(path));
}

// Moves on just when the element is null. Otherwise it stays in place, so the caller can decode
// the same element as a real value next.
bool UnkeyedDecodingContainer::decodeNil() {
    Decoder d = currentDecoder("Optional<Any>");
    if (!d.decodeNil()) return false;
    ++index_;
    return true;
}

KeyedDecodingContainer UnkeyedDecodingContainer::nestedContainer() {
    if (isAtEnd())
        throw DecodingError::valueNotFound("KeyedDecodingContainer<CodingKeys>", codingPath(),
                                           "Cannot get nested keyed container -- unkeyed container is at end.");
    auto c = currentDecoder("value").container();
    // The cursor moves after the container has been created. If the element has the wrong type,
    // container() throws first and the caller can still read the same element another way.
    ++index_;
    return c;
}

UnkeyedDecodingContainer UnkeyedDecodingContainer::nestedUnkeyedContainer() {
    if (isAtEnd())
        throw DecodingError::valueNotFound("UnkeyedDecodingContainer", codingPath(),
                                           "Cannot get nested keyed container -- unkeyed container is at end.");
    auto c = currentDecoder("value").unkeyedContainer();
    ++index_;
    return c;
}

// The element is consumed at once because its contents are not checked here. An error raised later
// through the returned decoder does not move the cursor back.
Decoder UnkeyedDecodingContainer::superDecoder() {
    Decoder d = currentDecoder("Decoder");
    ++index_;
    return d;
}

}  // namespace foundation
