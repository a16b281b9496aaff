#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "binding/pip/pip_controller.h"
#include "platform/dispatch/task.h"
#include "platform/ui/state.h"

namespace tesmora {

using PiPControllerBinding = ui::Binding<std::shared_ptr<PiPController>>;

// Hands a view's picture-in-picture controller to its host through a binding, one main-executor
// turn later (a binding is not written while the view is being built). Only the latest
// publication writes; an earlier binding is cleared only while it still holds the controller
// published into it. Main executor.
class PiPControllerBindingPublication : public std::enable_shared_from_this<PiPControllerBindingPublication> {
public:
    static std::shared_ptr<PiPControllerBindingPublication> make() {
        return std::shared_ptr<PiPControllerBindingPublication>(new PiPControllerBindingPublication());
    }

    void publish(const std::shared_ptr<PiPController>& controller, const std::optional<PiPControllerBinding>& binding);

    std::uint64_t generation() const { return generation_; }
    bool hasPublicationInFlight() const { return publicationTask_.has_value(); }

private:
    PiPControllerBindingPublication() = default;
    std::uint64_t generation_ = 0;
    std::optional<dispatch::TaskHandle<void>> publicationTask_;
    std::optional<PiPControllerBinding> ownedBinding_;
    std::weak_ptr<PiPController> publishedController_;
};

}  // namespace tesmora
