#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/geometry.h"

namespace orvane {

// The platform's touch-view hierarchy as a pan recogniser sees it: the views a touch passes
// through on its way up, and among them the scroll views with their own pan recognisers. The
// window layer implements these for its views; tests build small trees.
class PanScrollView;
class PanTouchView {
public:
    virtual ~PanTouchView() = default;
    virtual PanTouchView* superview() const = 0;
    // The deepest view at a point in this view's coordinates (no event).
    virtual PanTouchView* hitTest(ui::Point p) = 0;
    virtual PanScrollView* asScrollView() { return nullptr; }
};

// A recogniser's states, as the platform names them.
enum class GestureRecognizerState { possible, began, changed, ended, cancelled, failed };

class PanScrollView : public PanTouchView {
public:
    PanScrollView* asScrollView() override { return this; }
    virtual ui::Float contentWidth() const = 0;
    virtual ui::Float boundsWidth() const = 0;
    // The scroll view's own pan recogniser.
    virtual GestureRecognizerState panState() const = 0;
    // Turning it off and on again cancels the scrolling it has started.
    virtual void setPanEnabled(bool enabled) = 0;
};

// A gesture recogniser of the platform; a pan recogniser is one kind.
class GestureRecognizer {
public:
    virtual ~GestureRecognizer() = default;
    PanTouchView* view = nullptr;
    GestureRecognizerState state = GestureRecognizerState::possible;
};

class PanGestureRecognizer final : public GestureRecognizer {
public:
    // In the recogniser's view.
    ui::Point location;
    ui::Size translation;
    ui::Size velocity;  // points per second
};

// Reports horizontal drags to two closures. It claims a drag only when it is clearly horizontal
// (horizontal speed above 1.5 times the vertical one) and does not start inside a horizontally
// scrollable view; when it claims one it cancels the vertical scrolling that the same touch
// started in the scroll views around it. It recognises together with every other gesture.
// Main thread only.
struct HorizontalPanRecognizer {
    std::function<void(ui::Float)> onChanged;
    std::function<void(ui::Float translation, ui::Float velocity)> onEnded;

    // The recogniser's delegate: remembers the scroll views under the touch of the last drag it
    // let begin.
    class Coordinator {
    public:
        std::vector<PanScrollView*> verticalScrollViews;

        bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer);
        bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) const { return true; }
    };

    std::shared_ptr<Coordinator> makeCoordinator() const { return std::make_shared<Coordinator>(); }
    // A pan recogniser with default settings; `delegate` is the coordinator it answers to.
    struct Made {
        std::shared_ptr<PanGestureRecognizer> recognizer;
        std::shared_ptr<Coordinator> delegate;
    };
    Made makeRecognizer(std::shared_ptr<Coordinator> coordinator) const {
        return {std::make_shared<PanGestureRecognizer>(), std::move(coordinator)};
    }
    void updateRecognizer(PanGestureRecognizer&) const {}

    // The recogniser's action, at every change of its state.
    void handle(PanGestureRecognizer& recognizer, Coordinator& coordinator) const;
};

// The element before (`backwards`) or after the first occurrence of `element`, if any.
template <class T>
std::optional<T> adjacentElement(const T& element, const std::vector<T>& array, bool backwards) {
    auto it = std::find(array.begin(), array.end(), element);
    if (it == array.end()) return std::nullopt;
    const auto index = static_cast<std::ptrdiff_t>(it - array.begin()) + (backwards ? -1 : 1);
    if (index < 0 || index >= static_cast<std::ptrdiff_t>(array.size())) return std::nullopt;
    return array[static_cast<std::size_t>(index)];
}

}  // namespace orvane
