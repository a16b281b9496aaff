/*
 * Decides whether a pan may begin as a horizontal drag and reports its progress to the closures.
 * The check leaves the scroll views under the touch in the coordinator; handling the began state
 * uses that list once and clears it, so the check has to come first.
 */
#include "app/views/design/horizontal_pan_recognizer.h"

#include <cmath>

namespace orvane {

bool HorizontalPanRecognizer::Coordinator::gestureRecognizerShouldBegin(GestureRecognizer& recognizer) {
    auto* pan = dynamic_cast<PanGestureRecognizer*>(&recognizer);
    if (!pan || !pan->view) return false;
    // Phrased as a negated "greater than", so equality, zero speed and NaN are all refused.
    if (!(std::abs(pan->velocity.width) > 1.5 * std::abs(pan->velocity.height))) return false;
    std::vector<PanScrollView*> found;
    for (PanTouchView* v = pan->view->hitTest(pan->location); v && v != pan->view; v = v->superview()) {
        if (auto* scroll = v->asScrollView()) {
            // A horizontally scrollable view inside owns the drag.
            if (scroll->contentWidth() > scroll->boundsWidth() + 1) return false;
            found.push_back(scroll);
        }
    }
    verticalScrollViews = std::move(found);
    return true;
}

void HorizontalPanRecognizer::handle(PanGestureRecognizer& recognizer, Coordinator& coordinator) const {
    switch (recognizer.state) {
        case GestureRecognizerState::began:
            for (auto* scroll : coordinator.verticalScrollViews) {
                // A recogniser still in the possible state has started no scrolling to cancel.
                if (scroll->panState() != GestureRecognizerState::possible) {
                    scroll->setPanEnabled(false);
                    scroll->setPanEnabled(true);
                }
            }
            coordinator.verticalScrollViews.clear();
            // The began state also reports its translation, so the first movement is not lost.
            [[fallthrough]];
        case GestureRecognizerState::changed:
            if (onChanged) onChanged(recognizer.translation.width);
            break;
        case GestureRecognizerState::ended:
            if (onEnded) onEnded(recognizer.translation.width, recognizer.velocity.width);
            break;
        case GestureRecognizerState::cancelled:
        case GestureRecognizerState::failed:
            // An aborted drag still ends for the receiver, with zeros instead of its last
            // movement.
            if (onEnded) onEnded(0, 0);
            break;
        case GestureRecognizerState::possible:
            break;
    }
}

}  // namespace orvane
