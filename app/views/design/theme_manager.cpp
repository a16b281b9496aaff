/*
 * Keeps the published theme and the app-wide palette in line with the active profile. The
 * constructor sets both from the source's current values, then a subscription joins the profile
 * list with the active id, maps the pair to a theme, and passes on changes of theme id to apply.
 */
#include "app/views/design/theme_manager.h"

#include "platform/foundation/user_defaults.h"

namespace orvane {

namespace {
// Starts with an empty static source, so without another one the manager settles on the default
// theme.
std::shared_ptr<ThemeProfileSource>& sharedSource() {
    static std::shared_ptr<ThemeProfileSource> source = std::make_shared<StaticThemeProfileSource>();
    return source;
}
}  // namespace

std::optional<ThemeProfileSource::Profile> StaticThemeProfileSource::activeProfile() const {
    const std::string id = activeId_.value();
    for (const auto& p : profiles_.value())
        if (p.id == id) return p;
    return std::nullopt;
}

// The source is read once, when the manager is created; replacing it afterwards does not reach
// this manager.
ThemeManager& ThemeManager::shared() {
    static std::shared_ptr<ThemeManager> manager = make(sharedSource());
    return *manager;
}

void ThemeManager::setSharedProfileSource(std::shared_ptr<ThemeProfileSource> source) {
    sharedSource() = std::move(source);
}

// Subscribing is a second step because weak_from_this is still empty while the constructor runs.
std::shared_ptr<ThemeManager> ThemeManager::make(std::shared_ptr<ThemeProfileSource> source) {
    auto manager = std::make_shared<ThemeManager>(source);
    manager->subscribe();
    return manager;
}

// theme is declared before source_ and so is initialised first; its initialiser therefore has to
// read the parameter, not the member.
ThemeManager::ThemeManager(const std::shared_ptr<ThemeProfileSource>& source)
    : theme(this, OrvaneTheme::themeForKey(source->activeProfile() ? source->activeProfile()->themeKey : std::nullopt)),
      source_(source) {
    const OrvaneTheme initial = theme.get();
    if (OrvaneThemePalette::current().theme.id != initial.id)
        OrvaneThemePalette::setCurrent(OrvaneThemePalette(initial));
}

void ThemeManager::subscribe() {
    // The manager owns the subscription and the subscription owns this closure, so a strong
    // pointer would keep the manager alive for good.
    std::weak_ptr<ThemeManager> weak = weak_from_this();
    auto themes = source_->profilesPublisher()
                      .combineLatest(source_->activeProfileIdPublisher())
                      .map([](const std::tuple<std::vector<ThemeProfileSource::Profile>, std::string>& pair) {
                          const auto& [profiles, activeId] = pair;
                          std::optional<std::string> key;
                          // An active id that matches no profile leaves the key empty, which gives
                          // the default theme.
                          for (const auto& p : profiles) {
                              if (p.id == activeId) {
                                  key = p.themeKey;
                                  break;
                              }
                          }
                          return OrvaneTheme::themeForKey(key);
                      })
                      .removeDuplicates([](const OrvaneTheme& a, const OrvaneTheme& b) { return a.id == b.id; });
    cancellables_.push_back(themes.sink([weak](const OrvaneTheme& t) {
        if (auto self = weak.lock()) self->apply(t);
    }));
}

void ThemeManager::apply(const OrvaneTheme& next) {
    if (next.id == theme.get().id) return;
    if (OrvaneThemePalette::current().theme.id != next.id) OrvaneThemePalette::setCurrent(OrvaneThemePalette(next));
    theme = next;
}

bool isTimeshiftEnabled() {
    auto& defaults = foundation::UserDefaults::standard();
    // Checked first because a bool alone cannot tell a missing value from a stored false.
    if (!defaults.object("orvane.timeshift.enabled")) return true;
    return defaults.boolValue("orvane.timeshift.enabled");
}

}  // namespace orvane
