#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The locale answers the language table needs, from ICU. Any thread.

// The canonical BCP 47 form of a language identifier ("iw" gives "he", "en_gb" gives "en-GB"); the
// input unchanged when it is no identifier at all.
std::string canonicalLanguageIdentifier(std::string_view identifier);

// The name of a language code in a locale ("de" in "fr" gives "allemand"); nullopt when the
// locale data does not know the code.
std::optional<std::string> localizedLanguageName(std::string_view languageCode, std::string_view localeIdentifier);

// The locale the app shows its texts in: the user's first preferred language ("en" without one).
std::string currentLocaleIdentifier();

}  // namespace orvane
