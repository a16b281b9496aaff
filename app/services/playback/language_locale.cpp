/*
 * Answers language questions through ICU: the canonical form of a tag, the name of a language in a
 * given locale, and the locale of the app's own texts. Canonical forms are kept in one map for the
 * whole process, guarded by a mutex; the other functions keep nothing between calls.
 */
#include "app/services/playback/language_locale.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <mutex>
#include <unordered_map>

#include "platform/foundation/bundle.h"

namespace orvane {

namespace {

std::string canonicalize(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(text, status);
    if (U_FAILURE(status) || locale.isBogus()) return text;
    locale.canonicalize(status);
    if (U_FAILURE(status)) return text;
    std::string tag = locale.toLanguageTag<std::string>(status);
    // "und" means that ICU found no language, so the caller gets its own text back.
    if (U_FAILURE(status) || tag.empty() || tag == "und") return text;
    return tag;
}

}  // namespace

std::string canonicalLanguageIdentifier(std::string_view identifier) {
    std::string text(identifier);
    if (text.empty()) return text;
    // ICU's canonical form is costly and the same few tokens recur with every stream: remember
    // the answers, up to a bound.
    static std::mutex lock;
    static std::unordered_map<std::string, std::string> known;
    {
        // The lock is released before the slow ICU call. Two threads may then work out the same
        // text, and emplace keeps the first answer.
        std::lock_guard guard(lock);
        if (auto it = known.find(text); it != known.end()) return it->second;
    }
    auto canonical = canonicalize(text);
    std::lock_guard guard(lock);
    // Nothing is evicted: once the map is full, new texts are worked out on every call.
    if (known.size() < 4096) known.emplace(text, canonical);
    return canonical;
}

std::optional<std::string> localizedLanguageName(std::string_view languageCode, std::string_view localeIdentifier) {
    if (languageCode.empty()) return std::nullopt;
    std::string code(languageCode);
    // Bibliographic codes ("ger", "fre") are aliases the canonical form resolves.
    icu::Locale language = icu::Locale::createCanonical(code.c_str());
    if (language.isBogus() || *language.getLanguage() == '\0') return std::nullopt;
    icu::Locale display = icu::Locale::createCanonical(std::string(localeIdentifier).c_str());
    icu::UnicodeString name;
    language.getDisplayLanguage(display, name);
    std::string out;
    // ICU shortens a code such as "deu" to "de", so an echo may equal the shortened code instead
    // of the input.
    name.toUTF8String(out);
    // ICU echoes a code it cannot name.
    if (out.empty() || out == code || out == language.getLanguage()) return std::nullopt;
    return out;
}

std::string currentLocaleIdentifier() {
    auto languages = foundation::Bundle::preferredLanguages();
    if (languages.empty() || languages.front().empty()) return "en";
    return languages.front();
}

}  // namespace orvane
