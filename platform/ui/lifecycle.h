#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/combine/cancellable.h"
#include "platform/ui/host_core.h"
#include "platform/ui/modifier.h"

namespace dispatch {
// A screen that writes a coroutine task includes platform/dispatch/task.h; this header only names
// the type, so screens without tasks do not parse the executors' headers.
template <class T>
class Task;
}  // namespace dispatch

namespace foundation {
class URL;  // foundation/url.h: its headers are heavy, and a screen that names a URL includes it
}

namespace ui {

// onChange(of:initial:) { old, new in }: runs after the update in which the value changed (and
// once on appearing when `initial`).
template <class T>
class OnChangeModifier final : public Modifier {
public:
    OnChangeModifier(T v, std::function<void(const T&, const T&)> a, bool i)
        : value(std::move(v)), action(std::move(a)), initial(i) {}
    std::string name() const override { return "onChange"; }
    struct St final : detail::NodeState {
        std::optional<T> last;
    };
    void build(Node& node, const AnyView& content) const override {
        Modifier::build(node, content);
        auto& st = node.template local<St>();
        if (st.last && !(*st.last == value)) {
            T old = *st.last;
            T now = value;
            auto act = action;
            node.host().afterUpdate(node.ref(), [act, old, now] { act(old, now); });
        }
        st.last = value;
    }
    void appear(Node& node) const override {
        if (!initial) return;
        auto act = action;
        T v = value;
        node.host().afterUpdate(node.ref(), [act, v] { act(v, v); });
    }
    T value;
    std::function<void(const T&, const T&)> action;
    bool initial;
};

template <class T>
AnyView onChange(const AnyView& v, T value, std::function<void(const T&, const T&)> action, bool initial = false) {
    return v.modifier(
        std::make_shared<OnChangeModifier<T>>(std::move(value), detail::keepingViewAlive(std::move(action)), initial));
}
// onChange(of:) { new in }
template <class T>
AnyView onChange(const AnyView& v, T value, std::function<void(const T&)> action, bool initial = false) {
    return onChange<T>(v, std::move(value),
                       std::function<void(const T&, const T&)>([action](const T&, const T& n) { action(n); }), initial);
}

template <class T, class F>
AnyView AnyView::onChange(T value, F action, bool initial) const {
    if constexpr (std::is_invocable_v<F&, const T&, const T&>)
        return ui::onChange<T>(*this, std::move(value), std::function<void(const T&, const T&)>(std::move(action)),
                               initial);
    else
        return ui::onChange<T>(*this, std::move(value), std::function<void(const T&)>(std::move(action)), initial);
}

// onReceive(publisher): subscribes while the view is in the tree; values arrive on the main
// executor. A view handed a different publisher (a new model) drops the old subscription and
// subscribes to the new one.
class OnReceiveModifier final : public Modifier {
public:
    using Subscribe = std::function<combine::AnyCancellable(std::function<void(std::shared_ptr<const void>)>)>;
    OnReceiveModifier(const void* identity, Subscribe s, std::function<void(std::shared_ptr<const void>)> a)
        : identity(identity), subscribe(std::move(s)), action(std::move(a)) {}
    std::string name() const override { return "onReceive"; }
    void build(Node& node, const AnyView& content) const override;
    const void* identity;
    Subscribe subscribe;
    std::function<void(std::shared_ptr<const void>)> action;
};

template <class P, class F>
AnyView onReceive(const AnyView& v, const P& publisher, F action) {
    auto pub = std::make_shared<P>(publisher);
    using Out = typename decltype(pub->eraseToAnyPublisher())::Output;
    OnReceiveModifier::Subscribe sub = [pub](std::function<void(std::shared_ptr<const void>)> deliver) {
        return pub->sink([deliver](const Out& value) { deliver(std::make_shared<const Out>(value)); });
    };
    auto act = std::function<void(std::shared_ptr<const void>)>([action](std::shared_ptr<const void> p) mutable {
        if constexpr (std::is_invocable_v<F&, const Out&>)
            action(*static_cast<const Out*>(p.get()));
        else
            action();
    });
    const void* identity = pub->eraseToAnyPublisher().identity();
    return v.modifier(
        std::make_shared<OnReceiveModifier>(identity, std::move(sub), detail::keepingViewAlive(std::move(act))));
}

// A started task: cancel() stops it (tasks are cancelled when their view disappears or their id
// changes).
struct TaskHandle {
    std::function<void()> cancel;
};
// task { ... }: `start` runs when the view appears and returns how to cancel what it started
// (the handle of a dispatch::spawn, a timer...).
using TaskStarter = std::function<TaskHandle()>;

class TaskModifier final : public Modifier {
public:
    TaskModifier(TaskStarter s, std::optional<ID> i) : start(std::move(s)), id(std::move(i)) {}
    std::string name() const override { return "task"; }
    struct St final : detail::NodeState {
        TaskHandle running;
        std::optional<ID> startedFor;
        bool appeared = false;
        ~St() override {
            if (running.cancel) running.cancel();
        }
    };
    void build(Node& node, const AnyView& content) const override;
    void appear(Node& node) const override;
    void disappear(Node& node) const override;
    TaskStarter start;
    std::optional<ID> id;
};

AnyView task(const AnyView& v, TaskStarter start);
// task(id:): restarted (the old one cancelled) whenever the id changes.
AnyView task(const AnyView& v, ID id, TaskStarter start);

namespace detail {
template <class F>
concept VoidTaskBody =
    std::copy_constructible<std::decay_t<F>> && std::is_same_v < std::invoke_result_t < std::decay_t<F>
& >, dispatch::Task < void >> ;

// Each start spawns a fresh copy of the body on the main executor, so a restarted task begins
// with the captures as written, and the copy lives as long as its task. So does the view value
// the body was written in: a body that captured `this` may resume after the view has gone.
// (Out of line, so each task body costs a screen file one std::function, not a task frame.)
TaskStarter spawningStarter(std::function<dispatch::Task<void>()> body);
}  // namespace detail

// task { co_await ... }: a coroutine spawned on the main executor when the view appears and
// cancelled when it disappears (a sleep in it then throws dispatch::CancellationError).
template <class F>
requires detail::VoidTaskBody<F> AnyView task(const AnyView& v, F body) {
    return task(v, detail::spawningStarter(std::move(body)));
}
// task(id:) { co_await ... }: cancelled and spawned again whenever the id changes.
template <class F>
requires detail::VoidTaskBody<F> AnyView task(const AnyView& v, ID id, F body) {
    return task(v, std::move(id), detail::spawningStarter(std::move(body)));
}

// onOpenURL: receives URLs the host opens in the app (HeadlessHost::openURLInApp).
class OpenURLHandlerModifier final : public Modifier {
public:
    explicit OpenURLHandlerModifier(std::function<void(const foundation::URL&)> h) : handler(std::move(h)) {}
    std::string name() const override { return "onOpenURL"; }
    std::function<void(const foundation::URL&)> handler;
};
AnyView onOpenURL(const AnyView& v, std::function<void(const foundation::URL&)> handler);
// Delivers a URL to every onOpenURL handler in the tree.
void deliverOpenURL(HostCore& core, const foundation::URL& url);

template <class P, class F>
AnyView AnyView::onReceive(const P& publisher, F action) const {
    return ui::onReceive(*this, publisher, std::move(action));
}
template <class F>
AnyView AnyView::task(F body) const {
    return ui::task(*this, std::move(body));
}
template <class F>
AnyView AnyView::task(ID id, F body) const {
    return ui::task(*this, std::move(id), std::move(body));
}

}  // namespace ui
