#pragma once

#include <cstddef>
#include <memory>

#include "platform/combine/cancellable.h"
#include "platform/ui/view.h"

namespace ui {
class Node;
struct NodeRef;

namespace detail {

std::size_t offsetIn(const BindingScope& scope, const void* member);

// Invalidates the node behind `ref` if it still exists; from another thread the invalidation is
// moved to the main executor first.
void invalidateRef(const std::weak_ptr<NodeRef>& ref);
std::weak_ptr<NodeRef> refOf(Node& node);

// The subscription a wrapper keeps in its node's slot.
struct ObservationSlot {
    const void* object = nullptr;
    std::shared_ptr<void> keepAlive;
    combine::AnyCancellable subscription;
};
std::shared_ptr<void>& slotOf(Node& node, std::size_t offset);

// Subscribes the node to an observable object's objectWillChange (once per object and slot).
template <class T>
void observe(Node& node, std::size_t offset, const std::shared_ptr<T>& object) {
    auto& slot = slotOf(node, offset);
    auto* s = static_cast<ObservationSlot*>(slot.get());
    if (s && s->object == object.get()) return;
    auto fresh = std::make_shared<ObservationSlot>();
    fresh->object = object.get();
    fresh->keepAlive = object;
    if constexpr (requires { object->objectWillChange.sink([] {}); }) {
        fresh->subscription = object->objectWillChange.sink([ref = refOf(node)] { invalidateRef(ref); });
    }
    slot = std::move(fresh);
}

}  // namespace detail
}  // namespace ui
