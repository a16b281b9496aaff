#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/url.h"

namespace foundation {

// The program's bundle: its info dictionary and its read-only resources. Localised resources live
// in "<language>.lproj" folders under the resources folder ("en.lproj", "zh-Hans.lproj", "Base.lproj").
class Bundle {
public:
    using InfoDictionary = std::map<std::string, std::string>;

    // The running program: identifier "com.pellmark.Orvane", the project version as
    // "CFBundleShortVersionString", build "1" as "CFBundleVersion", resources from
    // FileLocations::resourcesDirectory() (looked up on each call, so tests can move it).
    static Bundle& main();

    // A bundle over any folder, for tests. An empty `resources` path means "ask FileLocations".
    Bundle(std::filesystem::path resources, InfoDictionary info, std::string developmentLocalization = "en");

    const InfoDictionary& infoDictionary() const { return info_; }
    std::optional<std::string> objectForInfoDictionaryKey(std::string_view key) const;
    std::optional<std::string> bundleIdentifier() const { return objectForInfoDictionaryKey("CFBundleIdentifier"); }
    std::filesystem::path resourcePath() const;
    const std::string& developmentLocalization() const { return developmentLocalization_; }

    // Finds "<name>.<extension>" (just "<name>" when the extension is empty), optionally inside
    // `subdirectory`. Order: the resources folder itself, then the .lproj folder of each preferred
    // localization, then Base.lproj. With `localization` set only "<localization>.lproj" is searched.
    std::optional<URL> url(std::string_view name, std::string_view extension,
                           std::optional<std::string_view> subdirectory = std::nullopt,
                           std::optional<std::string_view> localization = std::nullopt) const;
    std::optional<std::filesystem::path> path(std::string_view name, std::string_view extension) const;

    // Localizations present (names of the .lproj folders, without "Base").
    std::vector<std::string> localizations() const;
    // The present localizations that match the preferred languages, best first; the development
    // localization when none matches. "zh-Hans-CN" matches "zh-Hans" and then "zh"; "pt-BR" matches "pt".
    std::vector<std::string> preferredLocalizations() const;

    // The text for `key` in "<table>.strings" (default table "Localizable") of the preferred
    // localizations; else `value` when given and not empty; else the key.
    std::string localizedString(std::string_view key, std::optional<std::string_view> value = std::nullopt,
                                std::optional<std::string_view> table = std::nullopt) const;

    // The user's languages, best first, as BCP 47 tags ("de-DE", "zh-Hans"): LANGUAGE, then
    // LC_ALL / LC_MESSAGES / LANG, then "en". An override (for tests) replaces them.
    static std::vector<std::string> preferredLanguages();
    static void setPreferredLanguagesOverride(std::optional<std::vector<std::string>> languages);

private:
    using Table = std::map<std::string, std::string>;
    const Table& table(const std::string& localization, const std::string& name) const;

    std::filesystem::path resources_;
    InfoDictionary info_;
    std::string developmentLocalization_;
    mutable std::mutex tablesLock_;
    mutable std::map<std::string, std::unique_ptr<Table>> tables_;
};

// Reads the text of a ".strings" file ("key" = "value"; with C comments); malformed entries are
// skipped. Exposed for tests.
std::map<std::string, std::string> parseStringsFile(std::string_view text);

}  // namespace foundation
