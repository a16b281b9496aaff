/*
 * Normalising, case mapping, character iteration and collation first repair ill-formed UTF-8 and
 * then hand the repaired copy to ICU, so their results can differ in bytes from the input.
 * Trimming and rangeOf walk the caller's own bytes instead, because they return slices or offsets
 * of them. Canonical equality, hash and order all go through the NFC form, which keeps them
 * consistent with one another. The collator cache, guarded by a mutex, is the one piece of state
 * kept here between calls. A missing ICU normalizer, case map, cached collator or break iterator
 * ends the call with a std::runtime_error.
 */
#include "platform/foundation/text.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/stsearch.h>
#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace foundation {
namespace {

// ICU lengths are 32-bit, so a text must stay below 2 GiB. Ill-formed bytes become U+FFFD during
// this conversion, which is what sanitized relies on.
icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
std::string toUTF8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}
// Borrows the bytes without copying them, so the viewed string must outlive the ICU call that
// receives the piece.
icu::StringPiece piece(std::string_view s) { return icu::StringPiece(s.data(), static_cast<int32_t>(s.size())); }

// Invalid UTF-8 is replaced by U+FFFD first, so ICU's UTF-8 entry points see clean input.
std::string sanitized(std::string_view s) {
    // Valid text is copied byte for byte; the round trip through UTF-16, which does the replacing,
    // is paid for ill-formed text alone.
    if (isValidUTF8(s)) return std::string(s);
    return toUTF8(toUnicode(s));
}

// ICU owns the returned instance, so callers keep a reference and must not delete it.
const icu::Normalizer2& normalizer(bool composed) {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* n =
        composed ? icu::Normalizer2::getNFCInstance(err) : icu::Normalizer2::getNFDInstance(err);
    if (U_FAILURE(err) || !n) throw std::runtime_error("ICU normalizer unavailable");
    return *n;
}

// Gives NFC when composed is true and NFD otherwise. If ICU reports an error while normalising,
// the repaired but unnormalised text comes back instead of an exception.
std::string normalize(std::string_view text, bool composed) {
    std::string clean = sanitized(text);
    const auto& n = normalizer(composed);
    UErrorCode err = U_ZERO_ERROR;
    // Text already in the wanted form is returned as it is. If this check itself fails, err is
    // reset below and the full normalisation still runs.
    if (n.isNormalizedUTF8(piece(clean), err) && U_SUCCESS(err)) return clean;
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    err = U_ZERO_ERROR;
    n.normalizeUTF8(0, piece(clean), sink, nullptr, err);
    if (U_FAILURE(err)) return clean;
    return out;
}

enum class CaseOp { lower, upper, fold };

// Shared by the lower, upper and fold functions. An empty locale string selects ICU's root rules,
// which belong to no language; a null pointer would select the process default instead.
std::string mapCase(std::string_view text, const char* locale, CaseOp op) {
    std::string clean = sanitized(text);
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open(locale, U_FOLD_CASE_DEFAULT, &err),
                                                             ucasemap_close);
    if (U_FAILURE(err)) throw std::runtime_error("ICU case map unavailable");
    // A guess that fits texts whose mapping hardly grows, with 16 spare bytes for short ones whose
    // letters expand.
    std::string out(clean.size() + 16, '\0');
    // Two passes are enough, because an overflowing first pass reports the exact length needed.
    // Ten U+0390 take 20 bytes, so the first buffer has 36; their upper case needs 60, and the
    // second pass runs with 61.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // ICU functions return at once when err already holds a failure, so the overflow of the
        // first pass has to be cleared before the second.
        err = U_ZERO_ERROR;
        int32_t n = 0;
        auto cap = static_cast<int32_t>(out.size());
        auto len = static_cast<int32_t>(clean.size());
        switch (op) {
            case CaseOp::lower:
                n = ucasemap_utf8ToLower(map.get(), out.data(), cap, clean.data(), len, &err);
                break;
            case CaseOp::upper:
                n = ucasemap_utf8ToUpper(map.get(), out.data(), cap, clean.data(), len, &err);
                break;
            case CaseOp::fold:
                n = ucasemap_utf8FoldCase(map.get(), out.data(), cap, clean.data(), len, &err);
                break;
        }
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow n is the full output length, not the number of bytes written. The extra
            // byte leaves room for ICU's terminating null.
            out.assign(static_cast<std::size_t>(n) + 1, '\0');
            continue;
        }
        if (U_FAILURE(err)) throw std::runtime_error("ICU case mapping failed");
        // Cuts off the unused tail of the buffer, which would otherwise stay in the result as null
        // bytes.
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
    throw std::runtime_error("ICU case mapping failed");
}

// ICU wants a null-terminated name and a string_view need not end in one, hence the owned copy.
// Callers take c_str() inside the same full expression, while the temporary is still alive.
std::string localeName(std::string_view id) { return std::string(id); }

// Collators are costly to build; one per locale and mode, shared. Comparing with a const
// collator is safe from several threads.
enum class CollationMode { caseInsensitive, standard, full, primary };

// Returned references stay valid because entries are never erased and each collator sits behind
// its own unique_ptr. The lock covers both lookup and creation, so two threads asking for the same
// key cannot build it twice. Callers must not change a returned collator, since others share it.
const icu::Collator& collator(std::string_view localeIdentifier, CollationMode mode) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, int>, std::unique_ptr<icu::Collator>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    // The key holds the identifier as given, so two spellings of one locale get separate entries.
    // An empty identifier is a key of its own, bound to the default locale in force when that
    // entry was built.
    auto key = std::make_pair(std::string(localeIdentifier), static_cast<int>(mode));
    auto it = cache.find(key);
    if (it != cache.end()) return *it->second;
    UErrorCode err = U_ZERO_ERROR;
    icu::Locale loc = localeIdentifier.empty() ? icu::Locale::getDefault()
                                               : icu::Locale::createCanonical(std::string(localeIdentifier).c_str());
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(loc, err));
    if (U_FAILURE(err) || !c) throw std::runtime_error("ICU collator unavailable");
    switch (mode) {
        // Secondary strength compares base letters and accents but not case, so "ABC" equals "abc"
        // while "é" still differs from "e".
        case CollationMode::caseInsensitive:
            c->setStrength(icu::Collator::SECONDARY);
            break;
        case CollationMode::standard:
            c->setStrength(icu::Collator::SECONDARY);
            // Digit runs compare by value, so "file2" sorts before "file10" although '2' is
            // greater than '1'.
            c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, err);
            break;
        case CollationMode::full:
            // Tertiary strength adds case to letters and accents.
            c->setStrength(icu::Collator::TERTIARY);
            break;
        case CollationMode::primary:
            c->setStrength(icu::Collator::PRIMARY);
            break;
    }
    // Makes ICU normalise where needed while comparing, so canonically equivalent texts with
    // differently ordered marks compare equal without an NFC pass by the caller.
    c->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, err);
    // Taken before the move below, after which c is null.
    auto& ref = *c;
    cache.emplace(std::move(key), std::move(c));
    return ref;
}

// Reduces a result of any magnitude to its sign, since comparison functions such as
// std::string::compare promise no more than that.
ComparisonResult toResult(int r) {
    return r < 0   ? ComparisonResult::orderedAscending
           : r > 0 ? ComparisonResult::orderedDescending
                   : ComparisonResult::orderedSame;
}

ComparisonResult collate(const icu::Collator& c, std::string_view a, std::string_view b) {
    UErrorCode err = U_ZERO_ERROR;
    UCollationResult r = c.compareUTF8(piece(a), piece(b), err);
    return toResult(static_cast<int>(r));
}

}  // namespace

// ---- code points ----

void appendUTF8(std::string& out, char32_t c) {
    // The ranges follow the payload of each form: 7, 11, 16 and 21 bits. For U+00E9, 0xE9 >> 6 is
    // 3, giving 0xC3, and the low six bits are 0x29, giving 0xA9. The value is not checked, so the
    // caller must pass a Unicode scalar value to get well-formed output.
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::u32string codePoints(std::string_view text) {
    std::u32string out;
    int32_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto n = static_cast<int32_t>(text.size());
    while (i < n) {
        UChar32 c;
        // U8_NEXT moves i past at least one byte and yields a negative value for an ill-formed
        // sequence, so the loop ends on any input and bad bytes show up as U+FFFD.
        U8_NEXT(s, i, n, c);
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    return out;
}

std::size_t utf8SequenceLength(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t n;
    std::uint32_t cp;
    // C0 and C1 could only start overlong forms and F5 upwards only values past U+10FFFF, so they
    // fall through to 0, as do stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the n - 1 bytes after the lead.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits. For E2 82 AC, cp goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // The lead byte alone cannot rule these out. E0 80 AF decodes to 0x2F, which is overlong in
    // three bytes, and ED A0 80 decodes to 0xD800, a surrogate.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

bool isValidUTF8(std::string_view text) {
    int32_t i = 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto n = static_cast<int32_t>(text.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0) return false;
    }
    return true;
}

// ---- characters ----

namespace {
// Calls f with one grapheme cluster at a time until f returns false or the text ends. The views
// point into the local repaired copy, so f must copy whatever it wants to keep.
template <class F>
void forEachCharacter(std::string_view text, F f) {
    std::string clean = sanitized(text);
    if (clean.empty()) return;
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), err));
    if (U_FAILURE(err)) throw std::runtime_error("ICU break iterator unavailable");
    // Over a UTF-8 UText the iterator reports byte offsets, so its boundaries can be used directly
    // in substr.
    UText* ut = utext_openUTF8(nullptr, clean.data(), static_cast<int64_t>(clean.size()), &err);
    it->setText(ut, err);
    int32_t start = it->first();
    // Each boundary closes one cluster and opens the next. For "e" + U+0301 + "b" the boundaries
    // 0, 3 and 4 give the slices [0, 3) and [3, 4).
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        if (!f(std::string_view(clean).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start))))
            break;
    }
    utext_close(ut);
}
}  // namespace

std::size_t characterCount(std::string_view text) {
    std::size_t n = 0;
    forEachCharacter(text, [&](std::string_view) {
        ++n;
        return true;
    });
    return n;
}

std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    forEachCharacter(text, [&](std::string_view c) {
        out.emplace_back(c);
        return true;
    });
    return out;
}

std::string prefixCharacters(std::string_view text, std::size_t count) {
    std::string out;
    std::size_t n = 0;
    // Zero has to be handled here, because the callback appends a character before it looks at the
    // count.
    if (count == 0) return out;
    forEachCharacter(text, [&](std::string_view c) {
        out.append(c);
        // Stops the iteration right after the last wanted character, so the rest of a long text is
        // not segmented.
        return ++n < count;
    });
    return out;
}

// ---- case ----

std::string lowercased(std::string_view text) { return mapCase(text, "", CaseOp::lower); }
std::string uppercased(std::string_view text) { return mapCase(text, "", CaseOp::upper); }
std::string lowercased(std::string_view text, std::string_view localeIdentifier) {
    return mapCase(text, localeName(localeIdentifier).c_str(), CaseOp::lower);
}
std::string uppercased(std::string_view text, std::string_view localeIdentifier) {
    return mapCase(text, localeName(localeIdentifier).c_str(), CaseOp::upper);
}
std::string caseFolded(std::string_view text) { return mapCase(text, "", CaseOp::fold); }

// ---- white space ----

bool isWhitespace(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

bool isWhitespaceOrNewline(char32_t c) {
    // These line breaks are control characters as well, so the category test below would miss
    // them.
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
    auto t = u_charType(static_cast<UChar32>(c));
    return c == U'\t' || t == U_SPACE_SEPARATOR || t == U_LINE_SEPARATOR || t == U_PARAGRAPH_SEPARATOR;
}

namespace {
// Works on the original bytes and keeps them unrepaired: an ill-formed sequence counts as text and
// stops the trimming on its side. For "  a b \t" start ends at 2 and end at 5, leaving "a b".
std::string trimWith(std::string_view text, bool (*isSpace)(char32_t)) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto n = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < n) {
        // Decoding moves a scratch index, and start follows only once the code point proves to be
        // white space.
        int32_t i = start;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0 || !isSpace(static_cast<char32_t>(c))) break;
        start = i;
    }
    int32_t end = n;
    // In a text of nothing but white space start has already reached n, so this loop does not run
    // and the result is empty.
    while (end > start) {
        int32_t i = end;
        UChar32 c;
        U8_PREV(s, 0, i, c);
        if (c < 0 || !isSpace(static_cast<char32_t>(c))) break;
        end = i;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}
}  // namespace

std::string trimmingWhitespace(std::string_view text) { return trimWith(text, isWhitespace); }
std::string trimmingWhitespaceAndNewlines(std::string_view text) { return trimWith(text, isWhitespaceOrNewline); }

// ---- normalisation ----

std::string nfc(std::string_view text) { return normalize(text, true); }
std::string nfd(std::string_view text) { return normalize(text, false); }
// Identical bytes need no normalising, which keeps the common case cheap.
bool canonicallyEqual(std::string_view a, std::string_view b) { return a == b || nfc(a) == nfc(b); }
std::size_t canonicalHash(std::string_view text) { return std::hash<std::string>{}(nfc(text)); }
// std::string compares bytes as unsigned values, and for UTF-8 that order is the same as code
// point order.
bool canonicalLess(std::string_view a, std::string_view b) { return nfc(a) < nfc(b); }

// ---- comparison ----

ComparisonResult caseInsensitiveCompare(std::string_view a, std::string_view b) {
    icu::UnicodeString ua = toUnicode(a), ub = toUnicode(b);
    UErrorCode err = U_ZERO_ERROR;
    int32_t r = unorm_compare(ua.getBuffer(), ua.length(), ub.getBuffer(), ub.length(),
                              U_COMPARE_IGNORE_CASE | U_COMPARE_CODE_POINT_ORDER | U_FOLD_CASE_DEFAULT, &err);
    return toResult(r);
}

ComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b,
                                                 std::string_view localeIdentifier) {
    // The repaired temporaries live until the end of the full expression, so the views taken
    // inside collate stay valid.
    return collate(collator(localeIdentifier, CollationMode::caseInsensitive), sanitized(a), sanitized(b));
}

ComparisonResult localizedStandardCompare(std::string_view a, std::string_view b, std::string_view localeIdentifier) {
    std::string ca = sanitized(a), cb = sanitized(b);
    auto r = collate(collator(localeIdentifier, CollationMode::standard), ca, cb);
    if (r != ComparisonResult::orderedSame) return r;
    // Forced ordering: texts that the rules call equal still get a stable order.
    r = collate(collator(localeIdentifier, CollationMode::full), ca, cb);
    if (r != ComparisonResult::orderedSame) return r;
    // Last resort for canonically equivalent texts with different bytes. Decomposed "é" starts
    // with 0x65 and precomposed with 0xC3, so the decomposed form comes first. The result is
    // orderedSame only for identical repaired texts.
    return toResult(ca.compare(cb));
}

ComparisonResult localizedCompare(std::string_view a, std::string_view b, std::string_view localeIdentifier) {
    return collate(collator(localeIdentifier, CollationMode::full), sanitized(a), sanitized(b));
}

// ---- searching ----

namespace {

// The text as a sequence of comparable code points (decomposed, optionally folded and stripped of
// combining marks), each remembering the byte range of the code point of the source it came from.
struct FoldedText {
    std::u32string chars;
    // Parallel to chars: both vectors grow together, and source[k] belongs to chars[k]. Entries
    // made from one source code point share the same range.
    std::vector<TextRange> source;
};

// Reads the text unrepaired so that the ranges are offsets into the caller's bytes; replacing a
// bad byte by the three bytes of U+FFFD first would shift them.
FoldedText foldForSearch(std::string_view text, SearchOptions options) {
    FoldedText out;
    const auto& decomposer = normalizer(false);
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto n = static_cast<int32_t>(text.size());
    int32_t i = 0;
    icu::UnicodeString decomposition;
    while (i < n) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0) c = 0xFFFD;
        TextRange range{static_cast<std::size_t>(start), static_cast<std::size_t>(i)};
        icu::UnicodeString parts;
        if (decomposer.getDecomposition(c, decomposition))
            parts = decomposition;
        else
            parts = icu::UnicodeString(c);
        for (int32_t k = 0; k < parts.length();) {
            UChar32 p = parts.char32At(k);
            k += U16_LENGTH(p);
            // Runs after decomposition, so a precomposed "é" loses its accent as well. A dropped
            // mark leaves no entry in either vector.
            if (options.diacriticInsensitive && u_charType(p) == U_NON_SPACING_MARK) continue;
            if (options.caseInsensitive) {
                icu::UnicodeString folded(p);
                folded.foldCase(U_FOLD_CASE_DEFAULT);
                // Folding can turn one code point into several. The "ß" of "Straße" becomes two
                // "s" entries, both with the range [4, 6).
                for (int32_t m = 0; m < folded.length();) {
                    UChar32 f = folded.char32At(m);
                    m += U16_LENGTH(f);
                    out.chars.push_back(static_cast<char32_t>(f));
                    out.source.push_back(range);
                }
            } else {
                out.chars.push_back(static_cast<char32_t>(p));
                out.source.push_back(range);
            }
        }
    }
    return out;
}

}  // namespace

std::optional<TextRange> rangeOf(std::string_view text, std::string_view needle, SearchOptions options) {
    if (needle.empty() || text.empty()) return std::nullopt;
    FoldedText hay = foldForSearch(text, options);
    FoldedText pin = foldForSearch(needle, options);
    // A needle made only of nonspacing marks folds to nothing when diacritics are ignored. An
    // empty pattern would match at 0 and make last wrap below zero.
    if (pin.chars.empty()) return std::nullopt;
    std::size_t from = 0;
    while (true) {
        auto at = hay.chars.find(pin.chars, from);
        if (at == std::u32string::npos) return std::nullopt;
        std::size_t last = at + pin.chars.size() - 1;
        // A match must cover whole source code points: not half of a decomposed or folded one.
        bool startsClean = at == 0 || hay.source[at - 1].start != hay.source[at].start;
        bool endsClean = last + 1 == hay.chars.size() || hay.source[last + 1].start != hay.source[last].start;
        // A match must not stop before combining marks that belong to its last character.
        bool markFollows = false;
        if (endsClean && last + 1 < hay.chars.size()) {
            auto t = u_charType(static_cast<UChar32>(hay.chars[last + 1]));
            markFollows = !options.diacriticInsensitive &&
                          (t == U_NON_SPACING_MARK || t == U_ENCLOSING_MARK || t == U_COMBINING_SPACING_MARK);
        }
        if (startsClean && endsClean && !markFollows) return TextRange{hay.source[at].start, hay.source[last].end};
        // Moves on by one entry, not by the needle's length, so a valid match overlapping a
        // refused one is still found.
        from = at + 1;
    }
}

bool contains(std::string_view text, std::string_view needle, SearchOptions options) {
    // Differs on purpose from rangeOf, which finds no range for an empty needle.
    if (needle.empty()) return true;
    return rangeOf(text, needle, options).has_value();
}

// Here an empty needle gives false, unlike contains. ICU failures also give false instead of an
// exception.
bool localizedStandardContains(std::string_view text, std::string_view needle, std::string_view localeIdentifier) {
    if (needle.empty()) return false;
    if (text.empty()) return false;
    UErrorCode err = U_ZERO_ERROR;
    icu::Locale loc = localeIdentifier.empty() ? icu::Locale::getDefault()
                                               : icu::Locale::createCanonical(std::string(localeIdentifier).c_str());
    // StringSearch needs a non-const RuleBasedCollator, so this call builds its own and leaves the
    // shared cached ones alone.
    std::unique_ptr<icu::Collator> base(icu::Collator::createInstance(loc, err));
    if (U_FAILURE(err)) return false;
    // Primary strength looks at base letters alone, which lets "BRULEE" match "Brûlée". It is set
    // before the search is built from this collator.
    base->setStrength(icu::Collator::PRIMARY);
    auto* rbc = dynamic_cast<icu::RuleBasedCollator*>(base.get());
    if (!rbc) return false;
    icu::UnicodeString ut = toUnicode(text), un = toUnicode(needle);
    // The search borrows the collator. base is declared earlier and so destroyed later, which
    // keeps the pointer valid.
    icu::StringSearch search(un, ut, rbc, nullptr, err);
    if (U_FAILURE(err)) return false;
    int32_t pos = search.first(err);
    return U_SUCCESS(err) && pos != USEARCH_DONE;
}

}  // namespace foundation
