#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/combine/published.h"
#include "platform/ui/environment.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// A frosted information chip: an icon, a title and an optional second line.
struct InfoChip {
    struct Data {
        std::string icon;  // a system image name
        std::string title;
        std::optional<std::string> subtitle;  // absent differs from empty: an empty one keeps its line
        bool operator==(const Data&) const = default;
    };

    Data data;
    bool isFocusable = false;  // kept for callers; the drawing does not depend on it
    ui::Environment<ui::IsFocusedKey> isFocused;

    ui::AnyView body() const;
};

// The title-and-value pairs of a title's information rows.
struct InfoRow {
    struct Data {
        std::string title;
        std::string value;
        bool operator==(const Data&) const = default;
    };
    InfoRow() = delete;
};

// The app's CarPlay coordinator as the banner sees it: whether playback runs in the car. Main
// thread only.
class CarPlayCoordinator final : public combine::ObservableObject {
public:
    CarPlayCoordinator() = default;
    static const std::shared_ptr<CarPlayCoordinator>& shared();

    combine::Published<bool> isCarPlayPlaybackActive{this, false};
};

// The notice "Playing in your car" in the chip's frosted capsule.
struct CarPlayActiveBanner {
    ui::AnyView body() const;
};

// Shows the banner at the top of the content while the coordinator reports playback in the car,
// sliding in from the top edge with a fade.
struct CarPlayActiveBannerOverlay {
    ui::ObservedObject<CarPlayCoordinator> coordinator;
    ui::AnyView content;

    ui::AnyView body() const;
};

inline ui::AnyView carPlayActiveBannerOverlay(const ui::AnyView& content,
                                              std::shared_ptr<CarPlayCoordinator> coordinator) {
    return CarPlayActiveBannerOverlay{std::move(coordinator), content};
}

}  // namespace orvane

template <>
struct std::hash<orvane::InfoChip::Data> {
    std::size_t operator()(const orvane::InfoChip::Data& d) const noexcept;
};
