#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/clock.h"
#include "platform/ui/modifier.h"
#include "platform/ui/shapes.h"

namespace ui {

class HostCore;

struct DragValue {
    Point startLocation;
    Point location;
    Size translation;
    Size velocity;                 // points per second
    Size predictedEndTranslation;  // where a release now would coast to
    Point predictedEndLocation;
};

// How far a release coasts: the predicted end is the translation plus the velocity times this.
inline constexpr double kDragPredictionSeconds = 0.25;
// Taps of a multiple tap follow each other within this time and distance.
inline constexpr std::chrono::milliseconds kMultiTapInterval{350};
inline constexpr double kMultiTapDistance = 45;

// A gesture description (TapGesture, LongPressGesture, DragGesture).
struct Gesture {
    enum class Kind : std::uint8_t { tap, longPress, drag };
    Kind kind = Kind::tap;
    int count = 1;
    double minimumDuration = 0.5;
    Float maximumDistance = 10;
    Float minimumDistance = 10;
    std::function<void()> ended;  // tap, long press
    std::function<void(const DragValue&)> changed;
    std::function<void(const DragValue&)> dragEnded;
    std::function<void(bool)> pressingChanged;

    Gesture onEnded(std::function<void()> f) const {
        Gesture g = *this;
        g.ended = std::move(f);
        return g;
    }
    Gesture onEnded(std::function<void(const DragValue&)> f) const {
        Gesture g = *this;
        g.dragEnded = std::move(f);
        return g;
    }
    Gesture onChanged(std::function<void(const DragValue&)> f) const {
        Gesture g = *this;
        g.changed = std::move(f);
        return g;
    }
};

Gesture TapGesture(int count = 1);
Gesture LongPressGesture(double minimumDuration = 0.5, Float maximumDistance = 10);
Gesture DragGesture(Float minimumDistance = 10);

enum class GesturePriority : std::uint8_t { normal, high, simultaneous };

class GestureModifier final : public Modifier {
public:
    GestureModifier(Gesture g, GesturePriority p) : gesture(std::move(g)), priority(p) {}
    std::string name() const override;
    Gesture gesture;
    GesturePriority priority;
};

AnyView gesture(const AnyView& v, Gesture g);
AnyView highPriorityGesture(const AnyView& v, Gesture g);
AnyView simultaneousGesture(const AnyView& v, Gesture g);
AnyView onTapGesture(const AnyView& v, std::function<void()> action, int count = 1);
AnyView onLongPressGesture(const AnyView& v, std::function<void()> action, double minimumDuration = 0.5,
                           std::function<void(bool)> pressing = {});

class HitTestingModifier final : public Modifier {
public:
    explicit HitTestingModifier(bool e) : enabled(e) {}
    std::string name() const override { return "allowsHitTesting"; }
    std::string attributes() const override { return enabled ? "true" : "false"; }
    bool enabled;
};
AnyView allowsHitTesting(const AnyView& v, bool enabled);

class ContentShapeModifier final : public Modifier {
public:
    explicit ContentShapeModifier(std::shared_ptr<const ShapeDesc> s) : shape(std::move(s)) {}
    std::string name() const override { return "contentShape"; }
    std::shared_ptr<const ShapeDesc> shape;
};
AnyView contentShape(const AnyView& v, const Shape& shape);

// A view that takes touches itself (buttons, toggles, text fields, sliders).
class TouchTarget {
public:
    virtual ~TouchTarget() = default;
    virtual void touchDown(Node&) const {}
    // The touch left (inside: released within the view's frame, after no drag took it).
    virtual void touchUp(Node&, bool inside, Point at) const = 0;
    virtual void touchCancelled(Node&) const {}
    // Sliders follow drags; others let a drag cancel them.
    virtual bool tracksDrag() const { return false; }
    virtual void dragged(Node&, Point) const {}
};

// Routes touches to gestures and controls: hit testing (z-order, contentShape, hidden views,
// allowsHitTesting, disabled), then a simple arena: a drag past its minimum distance wins over
// taps and buttons; a high-priority gesture wins over those inside; a long press fires on the
// dispatch clock while the touch stays; simultaneous gestures run alongside the winner.
class InputRouter {
public:
    explicit InputRouter(HostCore& core) : core_(core) {}
    ~InputRouter();

    // The node that takes a touch at `p` (the deepest view with content or a hit shape).
    Node* hitTest(Point p);
    void touchDown(Point p);
    void touchMove(Point p);
    void touchUp(Point p, Size velocity = {});
    void cancel();
    // A long press delivered at once, as a context-menu key or a secondary click asks for one:
    // the innermost enabled long press on `node` or its ancestors (up to the presentation it
    // sits in) fires. False when there is none.
    bool longPressNow(Node& node);
    // A tap delivered at once, as Return on a focused view that is no control asks for one: the
    // single tap on `node` or on the modifiers wrapping it (same frame), up to the next view that
    // takes focus itself or the presentation it sits in. False when there is none.
    bool tapNow(Node& node);
    // A secondary click at `p`: a long press on the view there; outside an open menu it closes it.
    bool secondaryClick(Point p);
    bool isTouching() const { return active_; }
    Point lastPoint() const { return last_; }

private:
    struct Candidate {
        std::weak_ptr<NodeRef> node;
        GesturePriority priority;
        std::size_t depth;  // 0 = innermost
        int gestureIndex;   // -1: the node is a touch target
    };
    const Gesture* gestureOf(const Candidate& c) const;
    bool isTapCandidate(const Candidate& c) const;
    int tapCount(const Candidate& c) const;
    // Fires the winning tap of `count` taps (and simultaneous ones of that count).
    void fireTaps(const std::vector<Candidate>& candidates, int count, Point p);
    DragValue dragValue(Point p, Size velocity) const;
    void endPressing();
    // The innermost enabled gesture of `kind` (a single tap for taps) on `node` or its ancestors,
    // up to the presentation it sits in, fired at once; `ownModifiersOnly` keeps to the modifiers
    // wrapping the node itself (same frame, no other focusable view between).
    bool fireNow(Node& node, Gesture::Kind kind, bool ownModifiersOnly);

    HostCore& core_;
    bool active_ = false;
    Point start_;
    Point last_;
    std::vector<Candidate> candidates_;
    std::optional<std::size_t> dragWinner_;
    std::vector<std::size_t> simultaneousDrags_;
    bool longPressFired_ = false;
    bool cancelledTargets_ = false;
    dispatch::TimerHandle longPressTimer_;
    // The taps so far of a multiple tap, and the taps of a lower count waiting for it to fail.
    struct TapSequence {
        std::weak_ptr<NodeRef> target;
        Point at;
        dispatch::Instant lastUp;
        int count = 0;
    };
    std::weak_ptr<NodeRef> touchTarget_;
    TapSequence tapSequence_;
    dispatch::TimerHandle pendingTaps_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Scroll views take drags that no gesture claimed (InputRouter asks them).
class ScrollTarget {
public:
    virtual ~ScrollTarget() = default;
    virtual void scrollBy(Node&, Size delta) const = 0;
};

}  // namespace ui
