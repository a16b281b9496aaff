/*
 * Ties publisher subscriptions, tasks and opened URLs to nodes of the view tree. Builds compare
 * the modifier's identity or id with what the node's local state recorded earlier, and replace the
 * subscription or task when they differ. Deferred starts and received values hold a weak reference
 * to the node and do nothing once it is gone.
 */
#include "platform/ui/lifecycle.h"

#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/url.h"

namespace ui {

namespace {
struct ReceiveState final : detail::NodeState {
    combine::AnyCancellable subscription;
    bool subscribed = false;
    const void* identity = nullptr;
};
}  // namespace

void OnReceiveModifier::build(Node& node, const AnyView& content) const {
    Modifier::build(node, content);
    auto& st = node.local<ReceiveState>();
    if (st.subscribed && st.identity == identity) return;
    // The old subscription is released before the new one is made, so values from both publishers
    // are not taken at once.
    st.subscription = {};
    st.subscribed = true;
    st.identity = identity;
    std::weak_ptr<NodeRef> ref = node.ref();
    st.subscription = subscribe([ref](std::shared_ptr<const void> value) {
        auto run = [ref, value] {
            auto r = ref.lock();
            if (!r || !r->node) return;
            // The action is looked up on delivery, not captured: a rebuild with the same identity
            // keeps the subscription but may bring a new action.
            if (auto* m = modifierOf<OnReceiveModifier>(*r->node)) m->action(value);
        };
        if (dispatch::mainExecutor().isCurrent() || dispatch::mainExecutor().canDrainHere())
            run();
        else
            dispatch::mainExecutor().enqueue(run);
    });
}

void TaskModifier::build(Node& node, const AnyView& content) const {
    Modifier::build(node, content);
    auto& st = node.local<St>();
    // Before appear has run there is nothing to restart. With startedFor 1 and id 2, task 1 is
    // cancelled now and the new start waits until the update is over.
    if (st.appeared && id && st.startedFor && !(*st.startedFor == *id)) {
        if (st.running.cancel) st.running.cancel();
        st.running = {};
        // Recorded before the deferred start runs, so another build with the same id does not
        // schedule a second one.
        st.startedFor = id;
        auto s = start;
        std::weak_ptr<NodeRef> ref = node.ref();
        node.host().afterUpdate(ref, [ref, s] {
            auto r = ref.lock();
            if (!r || !r->node) return;
            r->node->local<St>().running = s();
        });
    }
}

void TaskModifier::appear(Node& node) const {
    auto& st = node.local<St>();
    st.appeared = true;
    st.startedFor = id;
    if (start) st.running = start();
}

void TaskModifier::disappear(Node& node) const {
    auto& st = node.local<St>();
    if (st.running.cancel) st.running.cancel();
    st.running = {};
}

namespace detail {
TaskStarter spawningStarter(std::function<dispatch::Task<void>()> body) {
    std::weak_ptr<BoundViewBase> owner = currentBodyOwner();
    // An expired weak pointer looks the same as one that never had an owner, so this flag tells
    // them apart: only a lost owner prevents the start.
    bool owned = static_cast<bool>(currentBodyOwner());
    return [body = std::move(body), owner, owned]() -> TaskHandle {
        auto keep = owner.lock();
        if (owned && !keep) return {};
        auto handle = dispatch::spawn(dispatch::mainExecutor(), [copy = body, keep]() mutable { return copy(); });
        return TaskHandle{[handle] { handle.cancel(); }};
    };
}
}  // namespace detail

AnyView task(const AnyView& v, TaskStarter start) {
    return v.modifier(std::make_shared<TaskModifier>(detail::keepingViewAlive(std::move(start)), std::nullopt));
}
AnyView task(const AnyView& v, ID id, TaskStarter start) {
    return v.modifier(std::make_shared<TaskModifier>(detail::keepingViewAlive(std::move(start)), std::move(id)));
}

AnyView onOpenURL(const AnyView& v, std::function<void(const foundation::URL&)> handler) {
    return v.modifier(std::make_shared<OpenURLHandlerModifier>(std::move(handler)));
}

void deliverOpenURL(HostCore& core, const foundation::URL& url) {
    // Handlers are copied out first and called after the walk, so one that changes the tree cannot
    // disturb the iteration.
    std::vector<std::function<void(const foundation::URL&)>> handlers;
    core.forEachNode([&](Node& n) {
        if (auto* m = modifierOf<OpenURLHandlerModifier>(n)) handlers.push_back(m->handler);
    });
    for (auto& h : handlers) h(url);
    core.updateNow();
}

// ---- member forms

AnyView AnyView::onOpenURL(std::function<void(const foundation::URL&)> handler) const {
    return ui::onOpenURL(*this, std::move(handler));
}

}  // namespace ui
