#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/views/design/theme.h"
#include "platform/combine/cancellable.h"
#include "platform/combine/published.h"

namespace orvane {

// What the theme manager needs of the profile manager: each profile's theme key, the active id,
// and both as publishers that send their current value on subscribe and every change after.
class ThemeProfileSource {
public:
    struct Profile {
        std::string id;
        std::optional<std::string> themeKey;
        bool operator==(const Profile&) const = default;
    };

    virtual ~ThemeProfileSource() = default;
    virtual combine::AnyPublisher<std::vector<Profile>> profilesPublisher() const = 0;
    virtual combine::AnyPublisher<std::string> activeProfileIdPublisher() const = 0;
    virtual std::optional<Profile> activeProfile() const = 0;
};

// A source with fixed values set by hand: the app's until profiles exist, and tests'.
class StaticThemeProfileSource final : public ThemeProfileSource {
public:
    explicit StaticThemeProfileSource(std::vector<Profile> profiles = {}, std::string activeId = {})
        : profiles_(std::move(profiles)), activeId_(std::move(activeId)) {}

    void setProfiles(std::vector<Profile> profiles) { profiles_.send(std::move(profiles)); }
    void setActiveProfileId(std::string id) { activeId_.send(std::move(id)); }

    combine::AnyPublisher<std::vector<Profile>> profilesPublisher() const override {
        return profiles_.eraseToAnyPublisher();
    }
    combine::AnyPublisher<std::string> activeProfileIdPublisher() const override {
        return activeId_.eraseToAnyPublisher();
    }
    std::optional<Profile> activeProfile() const override;

private:
    combine::CurrentValueSubject<std::vector<Profile>> profiles_;
    combine::CurrentValueSubject<std::string> activeId_;
};

// Publishes the active profile's theme and keeps the app-wide palette in step with it: the palette
// changes before `theme` is published, so observers that redraw read the new colours.
// Main executor only.
class ThemeManager : public combine::ObservableObject, public std::enable_shared_from_this<ThemeManager> {
public:
    static ThemeManager& shared();
    // The profile source the shared manager is made with; set it before the first shared() call.
    static void setSharedProfileSource(std::shared_ptr<ThemeProfileSource> source);

    static std::shared_ptr<ThemeManager> make(std::shared_ptr<ThemeProfileSource> source);
    explicit ThemeManager(const std::shared_ptr<ThemeProfileSource>& source);

    combine::Published<OrvaneTheme> theme;

private:
    void subscribe();
    void apply(const OrvaneTheme& theme);

    std::shared_ptr<ThemeProfileSource> source_;
    std::vector<combine::AnyCancellable> cancellables_;
};

// The live-TV timeshift switch: the stored "orvane.timeshift.enabled", true when nothing is stored.
bool isTimeshiftEnabled();

}  // namespace orvane
