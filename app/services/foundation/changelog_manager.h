#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/combine/published.h"

namespace foundation {
class Bundle;
class UserDefaults;
}  // namespace foundation

namespace orvane {

// Decides whether the what's-new sheet is due (once per version and build), marks it seen, and
// reads the built-in changelog in the user's language. Main executor only.
class ChangelogManager final : public combine::ObservableObject {
public:
    static constexpr const char* lastSeenVersionKey = "ChangelogLastSeenVersion";

    // `languageCode` gives the current locale's language ("fr"), or nothing; by default the first
    // preferred language of the process.
    explicit ChangelogManager(const foundation::Bundle* bundle = nullptr, foundation::UserDefaults* defaults = nullptr,
                              std::function<std::optional<std::string>()> languageCode = nullptr);
    static ChangelogManager& shared();

    std::string appVersion() const;
    std::string buildNumber() const;

    bool shouldShowChangelog() const;
    void markChangelogAsSeen();

    // The whole changelog text in the user's language, else the English one, else
    // "No changelog available".
    std::string loadChangelogText() const;
    std::string localizedChangelogText() const { return loadChangelogText(); }
    // The bullet entries of the text; never empty.
    std::vector<std::string> changelogEntries() const;
    std::vector<std::string> changelogBulletLines() const;

    // The lines of `text` that begin, after trimming, with "- ", without those two characters;
    // ["No changes listed"] when there are none.
    static std::vector<std::string> bulletLines(std::string_view text);

private:
    const foundation::Bundle* bundle_;
    foundation::UserDefaults* defaults_;
    std::function<std::optional<std::string>()> languageCode_;
};

}  // namespace orvane
