/*
 * Hides the navigation bar and publishes a back action while a view is inside the More tab. The
 * hider puts an invisible probe behind its content. When the probe appears it compares controllers
 * and, if its place has changed, hands the action or an empty one to the hider's state, which
 * feeds it to the content through the environment.
 */
#include "app/views/design/more_tab_navigation_bar_hider.h"

#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

std::shared_ptr<MoreTabNavigationController> MoreTabProbe::ProbeController::enclosingMoreNavigationController() const {
    if (!placement) return nullptr;
    auto tabs = placement->tabBarController();
    auto navigation = placement->navigationController();
    if (!tabs || !navigation) return nullptr;
    auto more = tabs->moreNavigationController();
    // Being in some navigation controller is not enough: it must be the More tab's own, compared
    // by pointer.
    return more && more == navigation ? more : nullptr;
}

void MoreTabProbe::ProbeController::viewIsAppearing(bool animated) {
    auto more = enclosingMoreNavigationController();
    if (more) more->setNavigationBarHidden(true, animated);
    const bool inMore = more != nullptr;
    // The bar is hidden on every appearance inside More, but onChange runs just when the place
    // changes.
    if (inMore == isInMore) return;
    isInMore = inMore;
    if (!inMore) {
        onChange({});
        return;
    }
    // Holds the controller weakly: once it is gone the action does nothing.
    onChange([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // Looked up again at the time of the call, so a tab root that has since moved out of More
        // pops nothing.
        if (auto nav = self->enclosingMoreNavigationController()) nav->popToRootViewController(true);
    });
}

void MoreTabProbe::ProbeController::viewWillDisappear(bool animated) {
    // The More tab's own list keeps its bar.
    if (auto more = enclosingMoreNavigationController()) more->setNavigationBarHidden(false, animated);
}

AnyView MoreTabProbe::body() const {
    auto probe = controller.get();
    probe->onChange = onChange;
    // The probe draws nothing and takes no touches.
    return ColorView(Color::clear())
        .allowsHitTesting(false)
        .onAppear([probe, placement = placement.get()] {
            // Must come first: without a placement the lookup in viewIsAppearing returns null.
            probe->placement = placement;
            probe->viewIsAppearing(false);
        })
        .onDisappear([probe] { probe->viewWillDisappear(false); });
}

AnyView MoreTabNavigationBarHider::body() const {
    auto store = back;
    return content.environment<MoreTabBackKey>(back.get())
        .background(MoreTabProbe{[store](std::function<void()> action) { store.set(std::move(action)); }});
}

}  // namespace orvane
