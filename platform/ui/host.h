#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/environment.h"
#include "platform/ui/host_core.h"
#include "platform/ui/node.h"
#include "platform/ui/view.h"

namespace ui {

class HeadlessHost;

// A found view: a handle that stays valid while the view keeps its identity.
class Element {
public:
    Element() = default;
    Element(HeadlessHost* host, Node* node);

    bool exists() const;
    explicit operator bool() const { return exists(); }
    Node* node() const;
    Node& require() const;
    std::string viewName() const;
    Rect frame() const;
    // The texts inside, joined by spaces.
    std::string text() const;
    // The accessibility label, else the text.
    std::string label() const;
    std::optional<std::string> accessibilityValue() const;
    bool isEnabled() const;
    bool isFocused() const;
    bool isPlaced() const;
    // Taps the centre of the element.
    void tap() const;

private:
    HeadlessHost* host_ = nullptr;
    std::weak_ptr<NodeRef> ref_;
};

class ElementNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Keys of a keyboard or remote.
enum class Key : std::uint8_t {
    up,
    down,
    left,
    right,
    select,
    menu,
    escape,
    returnKey,
    tab,
    playPause,
    space,
    backspace,
    // The context-menu key (or Shift+F10): a long press on the focused view.
    contextMenu
};

// Runs a view tree without a display: builds it with the injected environment, lays it out on a
// screen of a given size, and drives it with taps, drags, keys, focus moves and text, all on the
// main executor and the dispatch clock.
class HeadlessHost {
public:
    struct Options {
        Size size{390, 844};
        EdgeInsets safeArea{47, 0, 34, 0};
    };

    explicit HeadlessHost(AnyView root);
    HeadlessHost(AnyView root, Options options);
    HeadlessHost(AnyView root, Options options, EnvironmentValues environment);
    ~HeadlessHost();
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    HostCore& core() { return *core_; }
    Node& root() { return *core_->root(); }

    // ---- running
    // Runs what is queued on the main executor now (one turn), then any pending update.
    std::size_t runOnce();
    // Runs the main executor until idle, updating as needed.
    std::size_t drain();
    // Applies pending invalidations now.
    void update();
    // Moves the installed virtual clock (a dispatch::ScopedVirtualClock) and drains.
    void advance(std::chrono::nanoseconds d);
    void advanceSeconds(double s) { advance(std::chrono::nanoseconds(static_cast<std::int64_t>(s * 1e9))); }

    // ---- finding (presented content is searched first, topmost first)
    Element find(const std::string& text);
    Element findById(const std::string& identifier);
    Element findByLabel(const std::string& label);
    Element findView(const std::string& viewName);
    std::vector<Element> findAll(const std::string& text);
    Element get(const std::string& text);  // throws ElementNotFound with the tree dump
    Element getById(const std::string& identifier);
    Element getByLabel(const std::string& label);
    Element hitTest(Point p);
    Element focused();

    // ---- input
    void tap(const Element& e);
    void tap(Point p);
    // A touch held down; isPressed of a button style turns on once, at touch-down.
    void press(const Element& e);
    void press(Point p);
    void moveTouch(Point p);
    void release();
    void longPress(const Element& e, double seconds = 0.6);
    // A secondary (right) click: a long press on the view under the pointer, at once.
    void secondaryClick(const Element& e);
    void secondaryClick(Point p);
    // A drag from the element's centre by `translation`, in `steps` moves, released with the
    // given velocity (points per second).
    void drag(const Element& e, Size translation, Size velocity = {}, int steps = 4);
    void drag(Point from, Size translation, Size velocity = {}, int steps = 4);
    void scroll(const Element& scrollView, Size delta);
    // Types into the focused text field.
    void type(const std::string& text);
    void pressKey(Key key);
    bool moveFocus(MoveDirection d);
    void focus(const Element& e);
    // Selects a tab of the (first) tab view by its tag.
    void selectTab(const ID& tag);
    // Dismisses the topmost sheet as a downward swipe would; false when it may not be dismissed.
    bool dismissSheet();
    // Opens a URL in the app: every onOpenURL handler receives it.
    void openURLInApp(const std::string& url);
    // Moves rows of the first ForEach with onMove in view, as dragging their reorder handles
    // would: only while that list is in edit mode.
    void moveRows(std::vector<std::size_t> from, std::size_t to);
    // Deletes rows of the first ForEach with onDelete in view, as a swipe would (in any mode).
    void deleteRows(std::vector<std::size_t> offsets);

    // ---- inspecting
    std::vector<PresentationInfo> presentations() { return core_->presentations(); }
    bool isPresenting(PresentationInfo::Kind kind);
    std::string dump();
    const std::vector<std::string>& openedURLs() const { return opened_->urls; }
    // The transaction of the latest state change (which animation it ran in).
    std::optional<Transaction> lastTransaction() const;
    // Every recorded change (writes, and animation(_:value:) changes) and every insertion or
    // removal of a view with a transition, oldest first.
    const std::vector<ChangeRecord>& changes() const { return core_->changes(); }
    const std::vector<TransitionRecord>& transitions() const { return core_->transitions(); }
    void clearChanges() { core_->clearChanges(); }

private:
    struct Opened {
        std::vector<std::string> urls;
    };
    Element findWhere(const std::function<bool(Node&)>& pred);
    std::vector<Element> findAllWhere(const std::function<bool(Node&)>& pred);

    std::shared_ptr<HostCore> core_;
    std::shared_ptr<Opened> opened_ = std::make_shared<Opened>();
};

// The texts inside a node, in tree order.
std::vector<std::string> textsIn(Node& node);
// The accessibility label of a node: its own label, or its texts joined by spaces.
std::string labelOf(Node& node);
// The laid-out tree as text: one line per placed view, "Name attributes (x,y,w,h)".
std::string dumpTree(Node& root);

}  // namespace ui
