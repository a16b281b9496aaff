#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/animation.h"
#include "platform/ui/environment_values.h"
#include "platform/ui/geometry.h"
#include "platform/ui/node.h"
#include "platform/ui/transition.h"
#include "platform/ui/view.h"

namespace ui {

enum class MoveDirection : std::uint8_t { up, down, left, right };

// One change that asked to re-render, with the transaction it was made in.
struct ChangeRecord {
    std::string view;  // the view whose state changed
    Transaction transaction;
};

// Something shown above the content: a sheet, a cover, an alert, a menu. The node is the
// presented content's root.
struct PresentationInfo {
    enum class Kind : std::uint8_t { sheet, fullScreenCover, alert, confirmationDialog, menu, popover };
    Kind kind;
    Node* presenter = nullptr;  // the modifier's node
    Node* content = nullptr;
    std::uint64_t order = 0;
};

// The engine behind every host: the render tree, its updates (queued on the main executor and
// batched), layout, lifecycle actions, focus and the input in flight.
class InputRouter;

class HostCore : public std::enable_shared_from_this<HostCore> {
public:
    struct Options {
        Size size{390, 844};
        EdgeInsets safeArea{47, 0, 34, 0};
    };

    explicit HostCore(Options options);
    ~HostCore();

    void setRoot(AnyView root, EnvironmentValues environment);
    Node* root() const { return root_.get(); }
    const Options& options() const { return options_; }
    void resize(Size size, EdgeInsets safeArea);

    // Rebuilds what was invalidated, lays out, then runs change, appear and focus work; repeats
    // while that work invalidates more (at most a few rounds within one call).
    void updateNow();
    bool needsUpdate() const { return !dirty_.empty() || layoutNeeded_; }
    void setNeedsLayout();
    std::uint64_t layoutPass() const { return layoutPass_; }
    std::uint64_t updateCount() const { return updateCount_; }

    // ---- called by nodes and modifiers
    void markDirty(Node& node);
    void nodeCreated(Node& node);
    void nodeRemoved(Node& node);
    // Work to run once the current update has built and laid out (onChange actions, appear).
    void afterUpdate(std::weak_ptr<NodeRef> node, std::function<void()> action);
    void recordChange(const Node& node);
    void recordChange(std::string view, const Transaction& transaction);
    void recordTransition(TransitionRecord record);
    // A lazy container placed rows at estimated positions; layout runs once more.
    void markLayoutUnsettled() { unsettled_ = true; }
    const std::vector<ChangeRecord>& changes() const { return changes_; }
    const std::vector<TransitionRecord>& transitions() const { return transitions_; }
    void clearChanges() {
        changes_.clear();
        transitions_.clear();
    }

    // ---- presentations
    void setPresentation(Node& presenter, PresentationInfo::Kind kind, Node* content);
    // Dismisses a presentation as the user would (swipe, tap outside, escape); false when it
    // refuses (interactiveDismissDisabled). In presentation.cpp.
    bool dismissPresentation(Node& presenter, bool interactive = true);
    void clearPresentationByUser(Node& presenter) { dismissPresentation(presenter, true); }
    void clearPresentation(Node& presenter);
    std::vector<PresentationInfo> presentations() const;
    // When the presentation of `presenter` goes, focus returns to `focus` if it is still there
    // and nothing else took the focus (keys that moved focus into a menu use it).
    void returnFocusOnDismiss(Node& presenter, Node& focus);

    // ---- focus (focus.cpp)
    Node* focusedNode() const;
    // Focuses a focusable node (or the first focusable inside it); null clears focus.
    void focus(Node* node);
    bool moveFocus(MoveDirection direction);
    std::vector<Node*> focusableNodes();
    void requestFocusSync() { focusSyncNeeded_ = true; }
    void addFocusRequest(std::function<void()> request) { focusRequests_.push_back(std::move(request)); }

    InputRouter& input();
    // Options of behaviour, set by hosts.
    bool autoFocus = false;  // focus the first focusable view when nothing is focused (TV style)
    // Live views with an alignmentGuide; while none, stacks skip looking for explicit guides.
    int alignmentGuides = 0;

    // The live nodes (for searches), pre-order, presentations after the root's tree.
    void forEachNode(const std::function<void(Node&)>& f);
    std::vector<Node*> layoutRoots();

private:
    friend class Node;
    void build();
    void layout();
    void fixTransparentFrames(Node& n);
    // Lays a menu out at the control that opened it; false when that control has no frame yet.
    bool placeMenu(const PresentationInfo& p, const Rect& container, const Rect& safe);
    void schedule();
    void syncFocusStates();
    void applyDefaultFocus();

    Options options_;
    std::unique_ptr<Node> root_;
    std::map<std::uint64_t, std::weak_ptr<NodeRef>> dirty_;  // by depth-major order key
    bool scheduled_ = false;
    bool layoutNeeded_ = true;
    bool updating_ = false;
    std::uint64_t layoutPass_ = 0;
    std::uint64_t updateCount_ = 0;
    std::vector<std::weak_ptr<NodeRef>> created_;
    std::vector<std::pair<std::weak_ptr<NodeRef>, std::function<void()>>> after_;
    std::vector<ChangeRecord> changes_;
    std::vector<TransitionRecord> transitions_;
    std::map<Node*, PresentationInfo> presentations_;
    std::map<Node*, std::weak_ptr<NodeRef>> focusReturns_;
    std::uint64_t presentationCounter_ = 0;

    bool unsettled_ = false;
    std::weak_ptr<NodeRef> focused_;
    bool focusSyncNeeded_ = false;
    bool defaultFocusApplied_ = false;
    std::vector<std::function<void()>> focusRequests_;
    std::unique_ptr<InputRouter> input_;
};

namespace detail {
// The height of a sheet's detent as a fraction of the screen (presentation.cpp).
std::optional<Float> sheetHeightFraction(Node& presenter);
}  // namespace detail

}  // namespace ui
