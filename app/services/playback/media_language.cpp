/*
 * Turns the language tags and free-text labels of media tracks into a language code with an
 * optional region or script, and turns such a language back into a name for display. A label is
 * first tried as a tag and then word by word, and both ways go through fromRawTag, which cleans
 * the text and asks canonicalCode for the code. That lookup goes from the language table to ICU's
 * canonical form and last to localized names. The lookup tables are built on first use and not
 * changed afterwards, so they are read without a lock.
 */
#include "app/services/playback/media_language.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/services/playback/language_locale.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/text.h"

namespace orvane {

namespace {

// The first three maps lead from a spelling to a code, while primaryNames leads from a code to its
// display name. The vector keeps the table's order, which the set cannot, and localizedNames
// depends on that order.
struct Tables {
    std::unordered_map<std::string, std::string> twoLetter;
    std::unordered_map<std::string, std::string> terminology;
    std::unordered_map<std::string, std::string> names;
    std::unordered_map<std::string, std::string> primaryNames;
    std::unordered_set<std::string> knownCodes;
    std::vector<std::string> codesInTableOrder;
};

// Empty pieces are kept, so "a||b" gives three and an empty text gives one. The table parser needs
// this to count four fields when the third is empty.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        out.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return out;
}

const Tables& tables() {
    static const Tables built = [] {
        Tables t;
        for (const auto& rawLine : split(kMediaLanguageTableText, '\n')) {
            auto line = foundation::trimmingWhitespaceAndNewlines(rawLine);
            auto fields = split(line, '|');
            // Blank lines and lines without exactly four fields are skipped.
            if (fields.size() != 4) continue;
            const std::string& code = fields[1];
            // emplace keeps an existing entry, so on a duplicate key the earlier table line wins;
            // the same holds for the maps below.
            t.twoLetter.emplace(fields[0], code);
            if (!fields[2].empty()) t.terminology.emplace(fields[2], code);
            bool first = true;
            for (const auto& rawName : split(fields[3], ',')) {
                auto name = foundation::trimmingWhitespaceAndNewlines(rawName);
                if (name.empty()) continue;
                // Names are stored as written, while fromRawTag looks up lower-cased text, so a
                // table name must be in lower case to match.
                t.names.emplace(name, code);
                // The first name that is not empty becomes the display name; skipped empty ones do
                // not use up the flag.
                if (first) t.primaryNames.emplace(code, name);
                first = false;
            }
            if (t.knownCodes.insert(code).second) t.codesInTableOrder.push_back(code);
        }
        static const std::pair<const char*, const char*> aliases[] = {
            {"hans", "chi"},
            {"hant", "chi"},
            {"cmn", "chi"},
            {"yue", "chi"},
            {"zh-cn", "chi"},
            {"zh-tw", "chi"},
            {"zh-hk", "chi"},
            {"simplified chinese", "chi"},
            {"traditional chinese", "chi"},
            {"cantonese", "chi"},
            {"mandarin chinese", "chi"},
            {"brazilian", "por"},
            {"brazilian portuguese", "por"},
            {"pt-br", "por"},
            {"brasil", "por"},
            {"latin spanish", "spa"},
            {"latin american spanish", "spa"},
            {"castilian spanish", "spa"},
            {"espanol latino", "spa"},
            {"español latino", "spa"},
            {"eng", "eng"},
            {"english sdh", "eng"},
            {"british english", "eng"},
            {"american english", "eng"},
            {"us english", "eng"},
            {"uk english", "eng"},
            {"nederlands", "dut"},
            {"vlaams", "dut"},
            {"deutsch", "ger"},
            {"schweizerdeutsch", "ger"},
            {"japanese jpn", "jpn"},
            {"nihongo", "jpn"},
            {"filipino", "tgl"},
            {"farsi persian", "per"},
            {"serbo-croatian", "srp"},
            {"bosnian croatian serbian", "srp"},
        };
        // The aliases go in after the table, so a name that the table already has keeps its code.
        for (const auto& [alias, code] : aliases) t.names.emplace(alias, code);
        return t;
    }();
    return built;
}

// Localized language names ("allemand", "tedesco") to codes, in the user's languages and a fixed
// set of common ones.
const std::unordered_map<std::string, std::string>& localizedNames() {
    // The user's languages are read once, when the map is built; a later change has no effect on
    // it.
    static const std::unordered_map<std::string, std::string> built = [] {
        std::vector<std::string> locales;
        auto add = [&](const std::string& identifier) {
            // Only the part before the first "-" matters here: "en-US" and "en-GB" both become
            // "en", which is added once.
            auto cut = identifier.substr(0, identifier.find('-'));
            if (std::find(locales.begin(), locales.end(), cut) == locales.end()) locales.push_back(cut);
        };
        for (const auto& language : foundation::Bundle::preferredLanguages()) add(language);
        for (const char* language : {"en", "fr", "es", "de", "it", "pt", "ru", "nl", "pl", "tr"}) add(language);
        std::unordered_map<std::string, std::string> map;
        // Codes are the outer loop, so when two codes share a name, the one earlier in the table
        // wins, whatever the order of the locales.
        for (const auto& code : tables().codesInTableOrder) {
            for (const auto& locale : locales) {
                if (auto name = localizedLanguageName(code, locale)) map.emplace(foundation::lowercased(*name), code);
            }
        }
        return map;
    }();
    return built;
}

bool isASCII(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x80; });
}

// Most tags and titles are ASCII: those skip the Unicode machinery.
std::size_t characterCount(std::string_view s) { return isASCII(s) ? s.size() : foundation::characterCount(s); }

std::string lowercased(std::string_view s) {
    if (!isASCII(s)) return foundation::lowercased(s);
    std::string out(s);
    // Working byte by byte is correct here because non-ASCII text has already gone to the Unicode
    // version.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool isPlaceholder(std::string_view text) {
    static const std::unordered_set<std::string_view> placeholders = {
        "und", "unknown", "undetermined", "undefined", "unk", "mul", "multiple", "zxx", "mis", "none", "no language"};
    // The match is exact and in lower case, so callers must lower-case and trim the text first.
    return placeholders.count(text) > 0;
}

// Words such as "sub" or "dts" have the length of a language code; fromLabel skips them so that
// they are not looked up as one.
bool isNoiseWord(std::string_view word) {
    static const std::unordered_set<std::string_view> noise = {
        "track",    "audio",       "subtitle",    "subtitles", "sub",    "subs", "stream",  "forced",
        "default",  "commentary",  "comment",     "sdh",       "cc",     "full", "partial", "signs",
        "songs",    "song",        "sign",        "surround",  "stereo", "mono", "dub",     "dubbed",
        "original", "descriptive", "description", "aac",       "ac3",    "eac3", "dts",     "truehd",
        "flac",     "opus",        "mp3",         "mp2",       "pgs",    "srt",  "ass",     "ssa",
        "vobsub",   "pcm",         "channels",    "kbps"};
    return noise.count(word) > 0;
}

std::optional<std::string> lookup(const std::unordered_map<std::string, std::string>& map, const std::string& key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// Rules 1 and 2 of a token's code: by its length.
std::optional<std::string> byLength(const std::string& token, std::size_t length) {
    const auto& t = tables();
    if (length == 2) return lookup(t.twoLetter, token);
    if (length == 3) {
        // A code from the table's second field stands for itself; only after that is the token
        // tried as a third-field code.
        if (t.knownCodes.count(token)) return token;
        return lookup(t.terminology, token);
    }
    return std::nullopt;
}

bool allASCII(std::string_view s, int (*test)(int)) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [test](unsigned char c) { return test(c) != 0; });
}

// Accepts a region of two letters ("br" gives "BR") or three digits ("419"), and a script of four
// letters ("hans" gives "Hans"). Anything else gives nullopt.
std::optional<std::string> qualifiedSubtag(const std::string& piece) {
    if (piece.size() == 2 && allASCII(piece, isalpha)) return foundation::uppercased(piece);
    if (piece.size() == 3 && allASCII(piece, isdigit)) return piece;
    if (piece.size() == 4 && allASCII(piece, isalpha)) {
        std::string out = piece;
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
        return out;
    }
    return std::nullopt;
}

}  // namespace

// Tries the cheapest and most exact sources first. The token is expected in lower case, as
// fromRawTag passes it.
std::optional<std::string> MediaLanguage::canonicalCode(std::string_view tokenView) {
    const std::string token(tokenView);
    const auto length = characterCount(token);
    if (length == 2 || length == 3) {
        if (auto code = byLength(token, length)) return code;
    }
    if (auto code = lookup(tables().names, token)) return code;
    // Retired and alias codes ("iw", "in", "sh") through the locale data's canonical form.
    auto canonical = canonicalLanguageIdentifier(token);
    // An unchanged form adds nothing to the lookups already made. For "iw" the canonical form is
    // "he", which is then looked up by its length.
    if (!canonical.empty() && canonical != token) {
        auto part = canonical.substr(0, canonical.find('-'));
        if (part != token) {
            auto lower = lowercased(part);
            if (auto code = byLength(lower, characterCount(lower))) return code;
        }
    }
    // Short tokens stop here, so an unknown code of two or three letters cannot match a short word
    // from another language, nor cause the localized map to be built.
    if (length < 4) return std::nullopt;
    return lookup(localizedNames(), token);
}

// For example, " EN_us (SDH)" is trimmed and lower-cased to "en_us (sdh)", becomes "en-us (sdh)"
// and is cut to "en-us". The subtags "en" and "us" then give the code for "en" with the subtag
// "US".
std::optional<MediaLanguage> MediaLanguage::fromRawTag(const std::optional<std::string>& rawTag) {
    if (!rawTag) return std::nullopt;
    std::string text = lowercased(foundation::trimmingWhitespaceAndNewlines(*rawTag));
    if (text.empty()) return std::nullopt;
    std::replace(text.begin(), text.end(), '_', '-');
    if (auto cut = text.find_first_of("([,/;"); cut != std::string::npos) text.resize(cut);
    // The cut can leave a space at the end, or nothing at all for a text such as "(sdh)", hence
    // the second trim and check.
    text = foundation::trimmingWhitespaceAndNewlines(text);
    if (text.empty() || isPlaceholder(text)) return std::nullopt;

    std::vector<std::string> subtags;
    for (auto& piece : split(text, '-'))
        if (!piece.empty()) subtags.push_back(std::move(piece));
    // A text made only of "-" leaves no subtags, and "und-latn" is rejected by its first part
    // although the whole text is no placeholder.
    if (subtags.empty() || isPlaceholder(subtags[0])) return std::nullopt;
    const auto& first = subtags[0];
    // The codes from "qaa" to "qtz" are reserved for local use, so they name no known language.
    if (first.size() == 3 && first[0] == 'q' && first[1] >= 'a' && first[1] <= 't') return std::nullopt;

    auto code = canonicalCode(first);
    // The whole text gets a try because a hyphenated name may be known even when its first part is
    // not.
    if (!code) code = canonicalCode(text);
    if (!code) return std::nullopt;
    MediaLanguage language{*code, std::nullopt};
    // The first subtag that qualifies wins, so "zh-hant-tw" keeps "Hant" and drops the region.
    for (std::size_t i = 1; i < subtags.size() && !language.subtag; ++i) language.subtag = qualifiedSubtag(subtags[i]);
    return language;
}

std::optional<MediaLanguage> MediaLanguage::fromLabel(const std::optional<std::string>& label) {
    if (!label || label->empty()) return std::nullopt;
    // The cut in fromRawTag already handles labels such as "Nederlands (SDH)", which becomes
    // "nederlands".
    if (auto language = fromRawTag(label)) return language;

    // Words: runs of letters and "-".
    struct Word {
        std::string text;
        std::size_t length;
    };
    std::vector<Word> words;
    std::string current;
    auto flush = [&] {
        if (current.empty()) return;
        auto length = characterCount(current);
        // Single characters are dropped, including a "-" that stands alone between spaces.
        if (length >= 2) words.push_back({current, length});
        current.clear();
    };
    for (char32_t c : foundation::codePoints(lowercased(*label))) {
        if (c == U'-' || u_isalpha(static_cast<UChar32>(c))) {
            foundation::appendUTF8(current, c);
        } else {
            flush();
        }
    }
    flush();
    // Long words are more likely to be language names than short ones, so they go first: in
    // "Stereo 5.1 Deutsch", "deutsch" is tried before "stereo". Words of equal length keep their
    // order in the label.
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.length > b.length; });
    for (const auto& word : words) {
        if (isNoiseWord(word.text)) continue;
        if (auto language = fromRawTag(word.text)) return language;
    }
    return std::nullopt;
}

// Uses the name in the app's locale, then the table's first name, then the code in capitals, so a
// language with a code does not end up without a name.
std::string MediaLanguage::displayName() const {
    std::string name;
    if (auto localized = localizedLanguageName(code, currentLocaleIdentifier())) {
        name = *localized;
    } else if (auto primary = lookup(tables().primaryNames, code)) {
        name = *primary;
    } else {
        name = foundation::uppercased(code);
    }
    auto chars = foundation::characters(name);
    // Locale data may give names in lower case, such as "allemand". The rest is cut by the byte
    // size of the original first character, because its upper-case form can have a different
    // length.
    if (!chars.empty()) name = foundation::uppercased(chars[0]) + name.substr(chars[0].size());
    if (subtag) name += " (" + *subtag + ")";
    return name;
}

}  // namespace orvane
