#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/combine/published.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/data.h"
#include "platform/foundation/date.h"
#include "platform/foundation/url.h"

namespace foundation {
class Bundle;
class UserDefaults;
}  // namespace foundation
namespace network {
class URLSession;
}

namespace orvane {

// Side-loaded builds get no store updates: this fetches the manifest the maker publishes for them,
// and publishes a newer build on offer and whether the running one is below the oldest supported.
// Main executor only.
class SideloadUpdateChecker final : public combine::ObservableObject {
public:
    static constexpr const char* dismissedReleaseKey = "com.pellmark.orvane.sideload.dismissedRelease";
    static constexpr const char* dismissedAtKey = "com.pellmark.orvane.sideload.dismissedAt";
    // The setting that names the maker's web host (scheme, host and port, e.g. "https://orvane.app");
    // the manifest is at "/sideload/manifest.json" there.
    static constexpr const char* manifestHostKey = "com.pellmark.orvane.sideload.manifestHost";
    static constexpr const char* defaultManifestHost = "https://orvane.app";
    static constexpr double checkInterval = 86400;
    static constexpr double dismissalPeriod = 259200;

    struct Manifest {
        struct IPA {
            std::optional<std::string> version;
            std::optional<std::string> build;
            bool operator==(const IPA&) const = default;
        };
        std::string latest;
        std::optional<std::string> minimumSupported;
        std::optional<std::string> notes;
        foundation::URL downloadPage;
        std::optional<std::string> publishedAt;
        std::optional<std::map<std::string, IPA>> ipas;

        bool operator==(const Manifest&) const = default;

        // Nothing when the body is not a manifest (not JSON, a required key missing, a wrong type).
        static std::optional<Manifest> decode(std::string_view json);

        const IPA* ios() const;
        std::string effectiveVersion() const;
        std::string releaseLabel() const;
        std::vector<std::string> noteLines() const;
        std::optional<foundation::Date> publishedDate() const;
    };

    struct Services {
        network::URLSession* session = nullptr;        // the shared session unless given
        foundation::UserDefaults* defaults = nullptr;  // the standard defaults unless given
        const foundation::Bundle* bundle = nullptr;    // the main bundle unless given
    };

    SideloadUpdateChecker();
    explicit SideloadUpdateChecker(Services services);
    static SideloadUpdateChecker& shared();

    combine::Published<std::optional<Manifest>> availableUpdate{this, std::nullopt};
    combine::Published<bool> isUpdateRequired{this, false};
    const std::optional<foundation::Date>& lastCheckedAt() const { return lastCheckedAt_; }
    const std::string& currentVersion() const { return currentVersion_; }
    const std::string& currentBuild() const { return currentBuild_; }

    // The manifest address, from the host setting.
    foundation::URL manifestURL() const;

    dispatch::Task<void> checkForUpdate();
    void dismissCurrentUpdate();

    // Dot-separated numbers compared numerically; a missing or non-numeric component counts as 0.
    static bool isVersion(std::string_view a, std::string_view lowerThan);
    bool isNewer(const Manifest& manifest) const;
    bool isDismissed(const Manifest& manifest) const;

private:
    Services services_;
    std::optional<foundation::Date> lastCheckedAt_;
    std::string currentVersion_;
    std::string currentBuild_;
};

}  // namespace orvane
