/*
 * Decides whether the changelog should be shown for the running version and turns its text into
 * bullet lines. The text comes from a bundled file chosen by language, with a general file and
 * then a fixed sentence as fallbacks. Marking it as seen stores version and build in the user
 * defaults, and the check compares against that same string, so both must build it alike.
 */
#include "app/services/foundation/changelog_manager.h"

#include <fstream>
#include <sstream>

#include "platform/foundation/bundle.h"
#include "platform/foundation/text.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {

namespace {

// Keeps the part before the first dash or underscore in lower case, so pt-BR gives pt. A tag
// without either is taken whole.
std::optional<std::string> firstPreferredLanguage() {
    auto languages = foundation::Bundle::preferredLanguages();
    if (languages.empty()) return std::nullopt;
    const std::string& tag = languages.front();
    auto end = tag.find_first_of("-_");
    std::string code = tag.substr(0, end);
    if (code.empty()) return std::nullopt;
    return foundation::lowercased(code);
}

std::optional<std::string> readUTF8Resource(const foundation::Bundle& bundle, std::string_view name) {
    auto path = bundle.path(name, "txt");
    if (!path) return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    if (!in.good() && !in.eof()) return std::nullopt;
    std::string s = text.str();
    // Text that is not valid UTF-8 counts as a missing file, so the caller moves on to its next
    // fallback.
    if (!foundation::isValidUTF8(s)) return std::nullopt;
    return s;
}

bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

}  // namespace

// A null pointer or empty function selects the shared default. The bundle and defaults are kept as
// plain pointers, so they must outlive the manager.
ChangelogManager::ChangelogManager(const foundation::Bundle* bundle, foundation::UserDefaults* defaults,
                                   std::function<std::optional<std::string>()> languageCode)
    : bundle_(bundle ? bundle : &foundation::Bundle::main()),
      defaults_(defaults ? defaults : &foundation::UserDefaults::standard()),
      languageCode_(languageCode ? std::move(languageCode) : firstPreferredLanguage) {}

ChangelogManager& ChangelogManager::shared() {
    static ChangelogManager manager;
    return manager;
}

std::string ChangelogManager::appVersion() const {
    return bundle_->objectForInfoDictionaryKey("CFBundleShortVersionString").value_or("1.0.0");
}

std::string ChangelogManager::buildNumber() const {
    return bundle_->objectForInfoDictionaryKey("CFBundleVersion").value_or("1");
}

bool ChangelogManager::shouldShowChangelog() const {
    auto stored = defaults_->object(lastSeenVersionKey);
    const std::string* seen = stored ? stored->get<std::string>() : nullptr;
    if (!seen || seen->empty()) return true;
    return *seen != appVersion() + "." + buildNumber();
}

void ChangelogManager::markChangelogAsSeen() {
    defaults_->set(lastSeenVersionKey, appVersion() + "." + buildNumber());
    objectWillChange.send();
}

std::string ChangelogManager::loadChangelogText() const {
    const std::string language = languageCode_().value_or("en");
    std::optional<std::string> suffix;
    if (language == "es" || language == "fr" || language == "de" || language == "tr") suffix = language;
    if (language == "zh") suffix = "zh-Hans";  // whatever the script
    if (suffix) {
        if (auto text = readUTF8Resource(*bundle_, "Changelog-" + *suffix)) return *text;
    }
    if (auto text = readUTF8Resource(*bundle_, "Changelog")) return *text;
    return "No changelog available";
}

std::vector<std::string> ChangelogManager::bulletLines(std::string_view text) {
    std::vector<std::string> bullets;
    auto takeLine = [&](std::string_view line) {
        std::string trimmed = foundation::trimmingWhitespace(line);
        // Trimming comes first, so indented bullets count, while a dash with nothing after it
        // loses its space and is dropped.
        if (trimmed.rfind("- ", 0) == 0) bullets.push_back(trimmed.substr(2));
    };
    // Walk by code points so that U+0085, U+2028 and U+2029 separate lines like the ASCII breaks.
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes the character takes, so the walk never tests the
        // middle of one.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = 0;
        if (length == 1) {
            c = lead;
        } else {
            auto points = foundation::codePoints(text.substr(i, length));
            c = points.empty() ? 0 : points.front();
        }
        if (isNewline(c)) {
            // A CR LF pair ends two lines, the second of them empty, which adds no bullet.
            takeLine(text.substr(start, i - start));
            start = i + length;
        }
        i += length;
    }
    // The last line may have no break after it. The min keeps substr from throwing if start has
    // gone past the end.
    takeLine(text.substr(std::min(start, text.size())));
    if (bullets.empty()) bullets.push_back("No changes listed");
    return bullets;
}

std::vector<std::string> ChangelogManager::changelogEntries() const { return bulletLines(loadChangelogText()); }

std::vector<std::string> ChangelogManager::changelogBulletLines() const {
    return bulletLines(localizedChangelogText());
}

}  // namespace orvane
