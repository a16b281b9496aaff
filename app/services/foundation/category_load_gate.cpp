/*
 * Waiting operations sit in a map by key, and a vector used as a stack keeps the order of
 * requests. Enqueuing adds to both and calls drain, which starts tasks on the main executor while
 * slots are free. A finished task gives back its slot and drains again.
 */
#include "app/services/foundation/category_load_gate.h"

#include <utility>

namespace orvane {

std::shared_ptr<CategoryLoadGate> CategoryLoadGate::shared() {
    static std::shared_ptr<CategoryLoadGate> gate = make();
    return gate;
}

void CategoryLoadGate::enqueue(const std::string& key, Operation operation) {
    if (pending_.contains(key)) return;
    pending_.emplace(key, std::move(operation));
    order_.push_back(key);
    drain();
}

void CategoryLoadGate::drain() {
    while (active_ < limit) {
        if (order_.empty()) return;
        std::string key = std::move(order_.back());
        order_.pop_back();
        auto it = pending_.find(key);
        if (it == pending_.end()) continue;
        Operation operation = std::move(it->second);
        pending_.erase(it);
        // Counted before the task runs; otherwise this loop could spawn more than the limit.
        ++active_;
        // A running load does not keep the gate alive, so the gate may be gone when it ends.
        std::weak_ptr<CategoryLoadGate> weak = weak_from_this();
        (void)dispatch::spawn(dispatch::mainExecutor(),
                              [weak, operation = std::move(operation)]() -> dispatch::Task<void> {
                                  try {
                                      co_await operation();
                                  } catch (...) {
                                      // A load cannot fail towards the gate; its slot is released all the same.
                                  }
                                  if (auto gate = weak.lock()) {
                                      --gate->active_;
                                      gate->drain();
                                  }
                              });
    }
}

}  // namespace orvane
