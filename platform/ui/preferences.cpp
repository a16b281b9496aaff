/*
 * Climbs from a node through its ancestors and queues a deferred check on each one observing the
 * same key; the weak reference skips nodes gone by then.
 */
#include "platform/ui/preferences.h"

namespace ui::detail {

void schedulePreferenceObservers(Node& from, const std::type_info& key) {
    for (Node* p = from.parent(); p; p = p->parent()) {
        auto* obs = modifierOf<PreferenceObserverBase>(*p);
        if (!obs || obs->key() != key) continue;
        std::weak_ptr<NodeRef> ref = p->ref();
        p->host().afterUpdate(ref, [ref] {
            auto r = ref.lock();
            if (!r || !r->node) return;
            if (auto* m = modifierOf<PreferenceObserverBase>(*r->node)) m->check(*r->node);
        });
    }
}

}  // namespace ui::detail
