#pragma once

#include <functional>
#include <memory>

#include "platform/ui/environment.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The action that returns the platform's More tab to its list; empty outside the More tab.
struct MoreTabBackKey {
    using Value = std::function<void()>;
    static Value defaultValue() { return {}; }
};

// The platform's navigation and tab bar controllers as the probe sees them. The window layer
// implements them where its tab bar gathers extra tabs under a More tab; tests fake them.
class MoreTabNavigationController {
public:
    virtual ~MoreTabNavigationController() = default;
    virtual void setNavigationBarHidden(bool hidden, bool animated) = 0;
    virtual void popToRootViewController(bool animated) = 0;
};

class MoreTabTabBarController {
public:
    virtual ~MoreTabTabBarController() = default;
    virtual std::shared_ptr<MoreTabNavigationController> moreNavigationController() const = 0;
};

// Where a tab root's view controller stands: its enclosing tab bar and navigation controllers
// (either may be absent). It can change between appearances, as when the tab set grows.
class MoreTabPlacement {
public:
    virtual ~MoreTabPlacement() = default;
    virtual std::shared_ptr<MoreTabTabBarController> tabBarController() const = 0;
    virtual std::shared_ptr<MoreTabNavigationController> navigationController() const = 0;
};

struct MoreTabPlacementKey {
    using Value = std::shared_ptr<MoreTabPlacement>;
    static Value defaultValue() { return nullptr; }
};

// A view bridging a probe view controller that reports whether the tab root it sits behind is
// shown inside the More tab.
struct MoreTabProbe {
    std::function<void(std::function<void()>)> onChange;

    class ProbeController : public std::enable_shared_from_this<ProbeController> {
    public:
        std::function<void(std::function<void()>)> onChange = [](std::function<void()>) {};
        bool isInMore = false;
        std::shared_ptr<MoreTabPlacement> placement;

        // The More tab's navigation controller when this controller sits right inside it.
        std::shared_ptr<MoreTabNavigationController> enclosingMoreNavigationController() const;
        void viewIsAppearing(bool animated);
        void viewWillDisappear(bool animated);
    };

    ui::Environment<MoreTabPlacementKey> placement;
    ui::State<std::shared_ptr<ProbeController>> controller{std::make_shared<ProbeController>()};

    ui::AnyView body() const;
};

// While a tab root is on screen inside the More tab, hides the platform's navigation bar there
// and publishes `moreTabBack`, so the screen can offer its own back control. Elsewhere it changes
// nothing and `moreTabBack` stays empty.
struct MoreTabNavigationBarHider {
    ui::AnyView content;
    ui::State<std::function<void()>> back;

    ui::AnyView body() const;
};

inline ui::AnyView moreTabNavigationBarHider(const ui::AnyView& content) {
    return MoreTabNavigationBarHider{content, {}};
}

}  // namespace orvane
