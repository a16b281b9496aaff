/*
 * Carries values from views up to ancestors that watch for them, keyed by the type K. Building a
 * preference node queues a check on each observing ancestor, and building an observer queues one
 * on itself. A check folds the values found in the observer's subtree and calls the action only
 * when the result differs from the last one kept in the node.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/host_core.h"
#include "platform/ui/modifier.h"

namespace ui {

// A preference key: `using Value`, `static Value defaultValue()` and
// `static void reduce(Value& value, Value next)` combining values of several views.
template <class K>
concept PreferenceKey = requires(typename K::Value& v, typename K::Value n) {
    {K::defaultValue()};
    K::reduce(v, std::move(n));
};

namespace detail {
// A base that does not depend on K, so a preference modifier can be recognised without naming its
// key.
struct PreferenceSource {
    virtual ~PreferenceSource() = default;
};
void schedulePreferenceObservers(Node& from, const std::type_info& key);
}  // namespace detail

template <PreferenceKey K>
class PreferenceModifier final : public Modifier, public detail::PreferenceSource {
public:
    explicit PreferenceModifier(typename K::Value v) : value(std::move(v)) {}
    std::string name() const override { return "preference"; }
    // The observers above may not be rebuilt together with this node, so each build asks them to
    // check again.
    void build(Node& node, const AnyView& content) const override {
        Modifier::build(node, content);
        detail::schedulePreferenceObservers(node, typeid(K));
    }
    typename K::Value value;
};

// The reduced value of K over a subtree, in tree order.
template <PreferenceKey K>
typename K::Value collectPreference(Node& root) {
    // The first value found replaces the default instead of being reduced with it. With default 0,
    // a reduce that keeps the minimum and the values 5 and 8, the result is 5, not 0. The default
    // is returned only when the subtree holds no value.
    typename K::Value v = K::defaultValue();
    bool first = true;
    std::function<void(Node&)> walk = [&](Node& n) {
        if (auto* m = modifierOf<PreferenceModifier<K>>(n)) {
            if (first)
                v = m->value;
            else
                K::reduce(v, m->value);
            first = false;
        }
        // A node's own value is taken before those of its children, so a reduce that depends on
        // order sees outer values first.
        for (auto& c : n.children()) walk(*c);
    };
    walk(root);
    return v;
}

class PreferenceObserverBase : public Modifier {
public:
    virtual const std::type_info& key() const = 0;
    virtual void check(Node& node) const = 0;
};

template <PreferenceKey K>
class OnPreferenceChangeModifier final : public PreferenceObserverBase {
public:
    explicit OnPreferenceChangeModifier(std::function<void(const typename K::Value&)> a) : action(std::move(a)) {}
    std::string name() const override { return "onPreferenceChange"; }
    const std::type_info& key() const override { return typeid(K); }
    struct St final : detail::NodeState {
        std::optional<typename K::Value> last;
    };
    // The check waits until after the update, so it reads the finished subtree. It looks the
    // modifier up again at that point rather than keeping a pointer to this one.
    void build(Node& node, const AnyView& content) const override {
        Modifier::build(node, content);
        std::weak_ptr<NodeRef> ref = node.ref();
        node.host().afterUpdate(ref, [ref] {
            auto r = ref.lock();
            if (!r || !r->node) return;
            if (auto* m = modifierOf<OnPreferenceChangeModifier>(*r->node)) m->check(*r->node);
        });
    }
    void check(Node& node) const override {
        auto& st = node.template local<St>();
        auto v = collectPreference<K>(node);
        // Several checks may be queued in one update; after the first, the rest find an equal
        // value and stop here. The first check of a node has no last value, so it reports even the
        // default. K::Value needs operator== although the concept does not ask for it.
        if (st.last && *st.last == v) return;
        // Stored before the action runs, so a check set off by the action compares with the new
        // value.
        st.last = v;
        if (action) action(v);
    }
    std::function<void(const typename K::Value&)> action;
};

template <PreferenceKey K>
AnyView preference(const AnyView& v, typename K::Value value) {
    return v.modifier(std::make_shared<PreferenceModifier<K>>(std::move(value)));
}
template <PreferenceKey K>
AnyView onPreferenceChange(const AnyView& v, std::function<void(const typename K::Value&)> action) {
    return v.modifier(std::make_shared<OnPreferenceChangeModifier<K>>(std::move(action)));
}

template <class K>
AnyView AnyView::preference(typename K::Value value) const {
    return ui::preference<K>(*this, std::move(value));
}
template <class K>
AnyView AnyView::onPreferenceChange(std::function<void(const typename K::Value&)> action) const {
    return ui::onPreferenceChange<K>(*this, std::move(action));
}

}  // namespace ui
