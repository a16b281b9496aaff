/*
 * Reads JSON text into an ordered value tree and writes such a tree back as text. parse feeds the
 * library's event parser into a Builder, whose stack holds the containers still open and hands
 * each finished one to its parent; a refused text surfaces as a JSONParseError with a byte offset.
 * serialize walks the tree recursively through a Writer that appends to one string. Objects are
 * member vectors searched from the front, so order survives both ways but a lookup takes time
 * proportional to the object's size.
 */
#include "platform/foundation/json_value.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/foundation/double_description.h"
#include "platform/foundation/text.h"

namespace foundation {

// ---- JSONObject -------------------------------------------------------------------------------

const JSONValue* JSONObject::find(std::string_view key) const {
    // The first match is enough, because operator[] searches here before it appends and so adds no
    // second member with the same key.
    for (const auto& m : members_)
        if (m.first == key) return &m.second;
    return nullptr;
}

JSONValue* JSONObject::find(std::string_view key) {
    for (auto& m : members_)
        if (m.first == key) return &m.second;
    return nullptr;
}

JSONValue& JSONObject::operator[](std::string_view key) {
    if (auto* v = find(key)) return *v;
    // Appending may reallocate the vector, which invalidates references and pointers obtained
    // earlier from find or from this operator.
    members_.emplace_back(std::string(key), JSONValue());
    return members_.back().second;
}

void JSONObject::set(std::string_view key, JSONValue value) { (*this)[key] = std::move(value); }

bool JSONObject::erase(std::string_view key) {
    auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.first == key; });
    if (it == members_.end()) return false;
    // Later members shift down by one, so their order is kept but pointers to them no longer refer
    // to the same member.
    members_.erase(it);
    return true;
}

std::vector<std::string> JSONObject::keys() const {
    std::vector<std::string> out;
    out.reserve(members_.size());
    for (const auto& m : members_) out.push_back(m.first);
    return out;
}

// Values are compared with JSONValue's own operator, so {"a":1} equals {"a":1.0}.
bool JSONObject::operator==(const JSONObject& other) const { return members_ == other.members_; }

// ---- JSONValue accessors ----------------------------------------------------------------------

std::optional<bool> JSONValue::boolValue() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::int64Value() const {
    switch (type()) {
        case Type::integer:
            return std::get<std::int64_t>(v_);
        case Type::unsignedInteger:
            return std::nullopt;  // only stored this way above INT64_MAX
        case Type::floating: {
            // The tests have to come before the cast, since converting a double outside the target
            // range is undefined behaviour.
            double d = std::get<double>(v_);
            // -2^63 is exact; 2^63 is already out of range.
            if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
                return static_cast<std::int64_t>(d);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<std::uint64_t> JSONValue::uint64Value() const {
    switch (type()) {
        case Type::integer: {
            auto i = std::get<std::int64_t>(v_);
            // Refused rather than wrapped: a cast would turn -3 into 18446744073709551613.
            if (i < 0) return std::nullopt;
            return static_cast<std::uint64_t>(i);
        }
        case Type::unsignedInteger:
            return std::get<std::uint64_t>(v_);
        case Type::floating: {
            // The upper bound is 2^64, which a double holds exactly, and it is excluded; the
            // largest double below it, 2^64 - 2048, still fits.
            double d = std::get<double>(v_);
            if (std::isfinite(d) && std::trunc(d) == d && d >= 0 && d < 18446744073709551616.0)
                return static_cast<std::uint64_t>(d);
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<double> JSONValue::doubleValue() const {
    switch (type()) {
        case Type::integer:
            // Integers beyond 2^53 in magnitude may be rounded: 9007199254740993 gives
            // 9007199254740992.
            return static_cast<double>(std::get<std::int64_t>(v_));
        case Type::unsignedInteger:
            return static_cast<double>(std::get<std::uint64_t>(v_));
        case Type::floating:
            return std::get<double>(v_);
        default:
            return std::nullopt;
    }
}

namespace {
const JSONValue& sharedNull() {
    // Built once on first use and handed out as const, so a lookup can return a reference that
    // stays valid without creating a null for each miss.
    static const JSONValue null;
    return null;
}
}  // namespace

const JSONValue& JSONValue::operator[](std::string_view key) const {
    // A null result is itself a valid base for the next lookup, which is why chains over missing
    // keys work. A stored null and a missing key look the same here; use find on the object to
    // tell them apart.
    if (auto* o = objectValue())
        if (auto* v = o->find(key)) return *v;
    return sharedNull();
}

const JSONValue& JSONValue::operator[](std::size_t index) const {
    if (auto* a = arrayValue())
        if (index < a->size()) return (*a)[index];
    return sharedNull();
}

std::size_t JSONValue::size() const {
    if (auto* a = arrayValue()) return a->size();
    if (auto* o = objectValue()) return o->size();
    return 0;
}

bool JSONValue::operator==(const JSONValue& other) const {
    // Numbers are handled before the variant comparison, which would call integer 2 and floating
    // 2.0 different because they are different alternatives.
    if (isNumber() && other.isNumber()) {
        if (type() == Type::floating || other.type() == Type::floating) return *doubleValue() == *other.doubleValue();
        if (type() != other.type()) return false;  // one negative-or-small, one above INT64_MAX
        return v_ == other.v_;
    }
    // Different alternatives are unequal, so true differs from 1. Arrays and objects come back to
    // this operator for their elements.
    return v_ == other.v_;
}

// ---- parsing ----------------------------------------------------------------------------------

namespace {

// Deeper texts are refused: writing, comparing and destroying a value recurse once per level, so an
// unbounded depth from outside input would overflow the stack.
constexpr std::size_t kMaxNestingDepth = 512;

// Builds a JSONValue straight from the parser's events, so no second tree is made.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    JSONValue result;
    std::string error;
    std::size_t errorOffset = 0;
    // Set by enter just before it stops the parser, so parse can tell a depth refusal from a
    // syntax error.
    bool tooDeep = false;

    bool null() override { return put(JSONValue()); }
    bool boolean(bool v) override { return put(JSONValue(v)); }
    bool number_integer(number_integer_t v) override { return put(JSONValue(static_cast<long long>(v))); }
    // Non-negative integers arrive here, and the constructor stores those up to INT64_MAX as
    // signed: 1 becomes integer, while 18446744073709551615 stays unsignedInteger.
    bool number_unsigned(number_unsigned_t v) override { return put(JSONValue(static_cast<unsigned long long>(v))); }
    bool number_float(number_float_t v, const string_t&) override {
        // The writer throws on non-finite doubles, so none may enter the tree through reading.
        if (!std::isfinite(v)) {
            error = "Number out of range";
            return false;
        }
        return put(JSONValue(static_cast<double>(v)));
    }
    bool string(string_t& v) override { return put(JSONValue(std::move(v))); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override {
        if (!enter()) return false;
        stack_.push_back(Frame{JSONValue(JSONObject()), {}});
        return true;
    }
    bool key(string_t& k) override {
        // The key waits in its object's frame while a nested container is built above it, and is
        // still there when that container closes.
        stack_.back().pendingKey = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        if (!enter()) return false;
        stack_.push_back(Frame{JSONValue(JSONArray()), {}});
        return true;
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        error = ex.what();
        errorOffset = position;
        return false;
    }

private:
    // A container still being filled. It owns its value until it is closed, which avoids pointers
    // into a parent's vector that could move as it grows. pendingKey matters only for objects.
    struct Frame {
        JSONValue value;
        std::string pendingKey;
    };

    bool enter() {
        // Runs before the push: with 511 containers open the 512th is allowed, and with 512 open
        // the next one is refused.
        if (stack_.size() < kMaxNestingDepth) return true;
        tooDeep = true;
        return false;
    }
    bool put(JSONValue v) {
        // No open container means this is the top-level value.
        if (stack_.empty()) {
            result = std::move(v);
            return true;
        }
        Frame& top = stack_.back();
        if (auto* o = top.value.objectValue())
            o->set(top.pendingKey, std::move(v));  // a repeated key: the last value wins
        else
            top.value.arrayValue()->push_back(std::move(v));
        return true;
    }
    bool close() {
        // The value is moved out before pop_back destroys its frame, and the pop comes before put
        // so that put sees the parent on top. For {"a":[1]}, closing the array leaves the object
        // on top, which then stores the array under "a".
        JSONValue done = std::move(stack_.back().value);
        stack_.pop_back();
        return put(std::move(done));
    }

    std::vector<Frame> stack_;
};

// Where reading stops on the first array or object opened deeper than `limit`: one past its bracket,
// as for the parser's own errors. Only called once the parser stopped there, so the text before it
// is valid JSON and string quotes and escapes can be followed without checking them.
std::size_t offsetPastNesting(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, "[[[" reaches depth 3 at index 2 and gives 3.
            if (++depth > limit) return i + 1;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return text.size();
}

std::string cleanMessage(std::string message) {
    // nlohmann prefixes "[json.exception.parse_error.101] parse error at line 1, column 2: "
    auto bracket = message.find("] ");
    // The prefix is cut only when the message starts with it, so "Number out of range" comes back
    // unchanged.
    if (message.rfind("[json.exception", 0) == 0 && bracket != std::string::npos) message.erase(0, bracket + 2);
    return message;
}

}  // namespace

JSONValue JSONValue::parse(std::string_view text) {
    Builder builder;
    // The last two arguments demand that the whole input is consumed, so text after the value is
    // an error, and that comments are rejected.
    bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true,
                                        false);
    // Checked first because a depth refusal leaves error empty and errorOffset at 0. The start
    // events carry no position, so the offset is found by scanning the text again.
    if (!ok && builder.tooDeep)
        throw JSONParseError(
            "Too many nested arrays or objects (more than " + std::to_string(kMaxNestingDepth) + " levels)",
            offsetPastNesting(text, kMaxNestingDepth));
    if (!ok) {
        std::string message = builder.error.empty() ? "The data is not valid JSON" : cleanMessage(builder.error);
        throw JSONParseError(message, builder.errorOffset);
    }
    // The move is explicit because result is a member of a local, which a plain return would copy.
    return std::move(builder.result);
}

std::optional<JSONValue> JSONValue::parseIfValid(std::string_view text) {
    try {
        return parse(text);
    } catch (const JSONParseError&) {
        // Only parse errors become nullopt; other exceptions, such as a failed allocation, still
        // reach the caller.
        return std::nullopt;
    }
}

// ---- writing ----------------------------------------------------------------------------------

namespace {

void writeString(std::string& out, std::string_view s, bool escapeSlashes) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    for (std::size_t i = 0; i < s.size();) {
        // Plain char may be signed, and bytes from 0x80 up would then be negative and miss the
        // test below.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            std::size_t n = utf8SequenceLength(s, i);
            // Only one byte is skipped, so scanning resumes at the very next one: ED A0 80 comes
            // out as three replacement characters.
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(s.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += escapeSlashes ? "\\/" : "/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++i;
    }
    out.push_back('"');
}

struct Writer {
    const JSONWritingOptions& options;
    std::string out;

    void newline(int depth) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    // Writes one value and calls itself for each child with depth + 1; depth affects indentation
    // only. If it throws, the partial text is dropped along with the Writer.
    void write(const JSONValue& v, int depth) {
        switch (v.type()) {
            case JSONValue::Type::null:
                out += "null";
                break;
            case JSONValue::Type::boolean:
                out += *v.boolValue() ? "true" : "false";
                break;
            case JSONValue::Type::integer:
                out += std::to_string(std::get<std::int64_t>(v.storage()));
                break;
            case JSONValue::Type::unsignedInteger:
                out += std::to_string(std::get<std::uint64_t>(v.storage()));
                break;
            case JSONValue::Type::floating: {
                double d = std::get<double>(v.storage());
                if (!std::isfinite(d))
                    throw std::invalid_argument("Invalid number value (" + swiftDescription(d) + ") in JSON write");
                // A whole double can lose its point (1.0 is written as 1) and then read back as an
                // integer; operator== still treats the two as equal.
                out += jsonNumberText(d);
                break;
            }
            case JSONValue::Type::string:
                writeString(out, *v.stringValue(), !options.withoutEscapingSlashes);
                break;
            case JSONValue::Type::array: {
                const auto& a = *v.arrayValue();
                out.push_back('[');
                // Leaving early keeps an empty array as [] in pretty output too, instead of
                // putting the brackets on separate lines.
                if (a.empty()) {
                    out.push_back(']');
                    break;
                }
                bool first = true;
                for (const auto& item : a) {
                    if (!first) out.push_back(',');
                    first = false;
                    if (options.prettyPrinted) newline(depth + 1);
                    write(item, depth + 1);
                }
                if (options.prettyPrinted) newline(depth);
                out.push_back(']');
                break;
            }
            case JSONValue::Type::object: {
                const auto& o = *v.objectValue();
                out.push_back('{');
                if (o.empty()) {
                    out.push_back('}');
                    break;
                }
                // Sorting pointers leaves the const object untouched and copies no members. They
                // stay valid because nothing changes the object during the write.
                std::vector<const JSONObject::Member*> members;
                members.reserve(o.size());
                for (const auto& m : o) members.push_back(&m);
                // Nested objects pass through this branch as well, so sorting applies at every
                // level. Byte order puts "B" before "a".
                if (options.sortedKeys)
                    std::stable_sort(
                        members.begin(), members.end(),
                        [](const JSONObject::Member* a, const JSONObject::Member* b) { return a->first < b->first; });
                bool first = true;
                for (const auto* m : members) {
                    if (!first) out.push_back(',');
                    first = false;
                    if (options.prettyPrinted) newline(depth + 1);
                    writeString(out, m->first, !options.withoutEscapingSlashes);
                    out += options.prettyPrinted ? " : " : ":";
                    write(m->second, depth + 1);
                }
                if (options.prettyPrinted) newline(depth);
                out.push_back('}');
                break;
            }
        }
    }
};

}  // namespace

std::string JSONValue::serialize(const JSONWritingOptions& options) const {
    // Each call has its own Writer, which refers to options only until the call returns.
    Writer w{options, {}};
    w.write(*this, 0);
    return std::move(w.out);
}

}  // namespace foundation
