/*
 * Reads credits, images and episode details from JSON text into the app's values, in one forward
 * pass. Each public function makes a Reader, hands it a callback that picks the known members by
 * key, and requires the text to end after the value. Unknown members are skipped, but must still
 * be well formed. Text that does not fit raises Unsupported inside, which the public functions
 * turn into nullopt, so a caller gets a whole value or none.
 */
#include "app/services/guide/guide_json.h"

#include <charconv>
#include <cmath>

#include "app/model/playlist/raw_values.h"
#include "platform/foundation/text.h"

namespace orvane::guidejson {
namespace {

// Thrown for malformed text and for values the readers do not accept. It carries no detail because
// the catchers only return nullopt.
struct Unsupported {};

// A cursor over text it does not own, so the text must outlive the reader. The position never
// passes the end, which keeps the substr() calls in range. After a throw it is not rewound, so the
// reader has to be dropped.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    void ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    // Skips whitespace even when the character does not match, but consumes the character only on
    // a match, so callers can use it to probe.
    bool eat(char c) {
        ws();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!eat(c)) throw Unsupported{};
    }
    char peek() {
        ws();
        if (i_ >= s_.size()) throw Unsupported{};
        return s_[i_];
    }
    bool atEnd() {
        ws();
        return i_ == s_.size();
    }
    // Consumes the word only when it is there, so a value can be read next. Only four letters are
    // compared; "nullx" passes here and fails at the separator that must follow.
    bool null() {
        ws();
        if (s_.substr(i_, 4) == "null") {
            i_ += 4;
            return true;
        }
        return false;
    }

    // Returns the text with its escapes resolved. Whitespace is skipped before the opening quote
    // and kept after it.
    std::string string() {
        expect('"');
        std::string out;
        while (true) {
            if (i_ >= s_.size()) throw Unsupported{};
            char c = s_[i_++];
            if (c == '"') return out;
            // Raw control characters must be escaped in JSON. Without the cast, UTF-8 bytes from
            // 0x80 up would be negative where char is signed and be refused too.
            if (static_cast<unsigned char>(c) < 0x20) throw Unsupported{};
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (i_ >= s_.size()) throw Unsupported{};
            char e = s_[i_++];
            switch (e) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    char32_t cp = hex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (s_.substr(i_, 2) != "\\u") throw Unsupported{};
                        i_ += 2;
                        char32_t lo = hex4();
                        if (lo < 0xDC00 || lo > 0xDFFF) throw Unsupported{};
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        throw Unsupported{};
                    }
                    foundation::appendUTF8(out, cp);
                    break;
                }
                default:
                    throw Unsupported{};
            }
        }
    }

    // Accepts whole numbers that fit 64 bits; from_chars reports an overflow as an error.
    std::int64_t integer() {
        ws();
        std::int64_t v = 0;
        auto [p, ec] = std::from_chars(s_.data() + i_, s_.data() + s_.size(), v);
        if (ec != std::errc()) throw Unsupported{};
        i_ = static_cast<std::size_t>(p - s_.data());
        // from_chars stops at the first character it cannot use, so "12.5" would otherwise read as
        // 12 and "1e3" as 1.
        if (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E')) throw Unsupported{};
        return v;
    }

    double number() {
        ws();
        double v = 0;
        auto [p, ec] = std::from_chars(s_.data() + i_, s_.data() + s_.size(), v);
        // from_chars also accepts words such as "inf" and "nan", which JSON does not have.
        if (ec != std::errc() || !std::isfinite(v)) throw Unsupported{};
        i_ = static_cast<std::size_t>(p - s_.data());
        return v;
    }

    std::vector<std::string> strings() {
        std::vector<std::string> out;
        expect('[');
        if (eat(']')) return out;
        // After a comma another string must follow, so a trailing comma as in ["a",] is refused.
        do out.push_back(string());
        while (eat(','));
        expect(']');
        return out;
    }

    // Calls f(key) for each member; f reads the value.
    template <class F>
    void object(F&& f) {
        // The callback must consume exactly the member's value. If it leaves something behind, the
        // check for a comma or the closing brace fails.
        expect('{');
        if (eat('}')) return;
        do {
            std::string key = string();
            expect(':');
            f(key);
        } while (eat(','));
        expect('}');
    }

    // Moves past a value of any kind, calling itself for nested objects and arrays. What is none
    // of the other kinds must parse as a number.
    void skipValue() {
        char c = peek();
        if (c == '"') {
            string();
        } else if (c == '{') {
            object([&](const std::string&) { skipValue(); });
        } else if (c == '[') {
            expect('[');
            if (eat(']')) return;
            do skipValue();
            while (eat(','));
            expect(']');
        } else if (null()) {
        } else if (s_.substr(i_, 4) == "true") {
            i_ += 4;
        } else if (s_.substr(i_, 5) == "false") {
            i_ += 5;
        } else {
            number();
        }
    }

private:
    char32_t hex4() {
        // Checking for all four digits up front lets the loop index without further tests.
        if (i_ + 4 > s_.size()) throw Unsupported{};
        char32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_++];
            // Each digit moves the earlier ones up by four bits: "00e9" builds 0, 0, 0xE, then
            // 0xE9.
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<char32_t>(c - 'A' + 10);
            else
                throw Unsupported{};
        }
        return v;
    }
    std::string_view s_;
    std::size_t i_ = 0;
};

template <class T>
std::optional<T> optionalInt(Reader& r) {
    // An explicit null and a missing member end up the same for callers, as an empty optional.
    if (r.null()) return std::nullopt;
    return r.integer();
}

}  // namespace

std::optional<ProgramCredits> readCredits(std::string_view text) {
    try {
        Reader r(text);
        ProgramCredits c;
        int seen = 0;
        r.object([&](const std::string& key) {
            std::vector<std::string>* list = key == "directors"    ? &c.directors
                                             : key == "actors"     ? &c.actors
                                             : key == "writers"    ? &c.writers
                                             : key == "producers"  ? &c.producers
                                             : key == "presenters" ? &c.presenters
                                             : key == "guests"     ? &c.guests
                                                                   : nullptr;
            if (!list) return r.skipValue();
            *list = r.strings();
            ++seen;
        });
        // The count of recognised lists must come to six, so credits without "guests" are refused
        // even if that list would be empty. A null in place of a list is refused as well.
        if (seen != 6 || !r.atEnd()) return std::nullopt;
        return c;
    } catch (const Unsupported&) {
        return std::nullopt;
    }
}

// One image that does not fit refuses the whole array. An empty array is a valid result, distinct
// from nullopt.
std::optional<std::vector<ProgramImage>> readImages(std::string_view text) {
    try {
        Reader r(text);
        std::vector<ProgramImage> out;
        r.expect('[');
        if (!r.eat(']')) {
            do {
                ProgramImage im;
                // Declared inside the loop, so every image has to bring its own id, type and url;
                // the size and the cached path may be missing.
                bool hasId = false, hasType = false, hasURL = false;
                r.object([&](const std::string& key) {
                    if (key == "id") {
                        auto id = foundation::UUID::fromString(r.string());
                        if (!id) throw Unsupported{};
                        im.id = *id;
                        hasId = true;
                    } else if (key == "type") {
                        auto t = fromRaw<ProgramImage::ImageType>(r.string());
                        if (!t) throw Unsupported{};
                        im.type = *t;
                        hasType = true;
                    } else if (key == "url") {
                        auto u = foundation::URL::fromString(r.string());
                        if (!u) throw Unsupported{};
                        im.url = *u;
                        hasURL = true;
                    } else if (key == "width") {
                        im.width = optionalInt<std::int64_t>(r);
                    } else if (key == "height") {
                        im.height = optionalInt<std::int64_t>(r);
                    } else if (key == "cachedPath") {
                        if (!r.null()) im.cachedPath = r.string();
                    } else {
                        r.skipValue();
                    }
                });
                if (!hasId || !hasType || !hasURL) return std::nullopt;
                out.push_back(std::move(im));
            } while (r.eat(','));
            r.expect(']');
        }
        if (!r.atEnd()) return std::nullopt;
        return out;
    } catch (const Unsupported&) {
        return std::nullopt;
    }
}

// No member is required here: an empty object gives an EpisodeInfo with its defaults, not nullopt.
std::optional<EpisodeInfo> readEpisodeInfo(std::string_view text) {
    try {
        Reader r(text);
        EpisodeInfo e;
        r.object([&](const std::string& key) {
            if (key == "seriesTitle") {
                if (!r.null()) e.seriesTitle = r.string();
            } else if (key == "seasonNumber") {
                e.seasonNumber = optionalInt<std::int64_t>(r);
            } else if (key == "episodeNumber") {
                e.episodeNumber = optionalInt<std::int64_t>(r);
            } else if (key == "totalEpisodes") {
                e.totalEpisodes = optionalInt<std::int64_t>(r);
            } else if (key == "productionYear") {
                e.productionYear = optionalInt<std::int64_t>(r);
            } else if (key == "originalAirDate") {
                // Read as a floating-point number, so a date with fractions of a second is
                // accepted, unlike in the integer fields above.
                if (!r.null()) e.originalAirDate = foundation::Date::fromTimeIntervalSinceReferenceDate(r.number());
            } else {
                r.skipValue();
            }
        });
        // Anything but whitespace after the closing brace refuses the text.
        if (!r.atEnd()) return std::nullopt;
        return e;
    } catch (const Unsupported&) {
        return std::nullopt;
    }
}

}  // namespace orvane::guidejson
