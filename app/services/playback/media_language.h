#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// A track's language: a canonical ISO 639-2 bibliographic code ("eng", "ger", "chi") and an
// optional region ("US", "419") or script ("Hant") subtag. Built from whatever tag or title a
// stream gives. The tables behind it are built once, on first use, and are read-only after, so
// every member may be used from any thread.
struct MediaLanguage {
    std::string code;
    std::optional<std::string> subtag;

    bool operator==(const MediaLanguage&) const = default;

    // From a language tag of any shape ("en_US", "zh-Hant-TW", "English (SDH)", "deu"); nullopt
    // for no tag, a placeholder ("und", "mul"), a local-use code (qaa-qtz) or an unknown language.
    static std::optional<MediaLanguage> fromRawTag(const std::optional<std::string>& rawTag);
    // From a track title: the title as a tag, else its words, longest first, noise words skipped.
    static std::optional<MediaLanguage> fromLabel(const std::optional<std::string>& label);
    // The canonical code of one lower-case token, nullopt when it names no known language.
    static std::optional<std::string> canonicalCode(std::string_view token);

    // The name for menus in the current locale ("Portuguese (BR)").
    std::string displayName() const;
};

// The built-in table, one line per ISO 639-1 language:
// "two-letter|bibliographic|terminology (when it differs)|english name,alternates...".
extern const std::string_view kMediaLanguageTableText;

}  // namespace orvane

template <>
struct std::hash<orvane::MediaLanguage> {
    std::size_t operator()(const orvane::MediaLanguage& language) const noexcept {
        std::size_t h = std::hash<std::string>()(language.code);
        return h * 31 + (language.subtag ? std::hash<std::string>()(*language.subtag) : 0x9e3779b9u);
    }
};
