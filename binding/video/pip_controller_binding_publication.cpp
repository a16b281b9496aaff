/*
 * Writes a controller into its host's binding from a task on the main executor. Each publish()
 * that changes something raises generation_, cancels the waiting task and records the new pair,
 * and the task acts only while its generation is current.
 */
#include "binding/video/pip_controller_binding_publication.h"

#include "platform/dispatch/executor.h"
#include "platform/dispatch/task_context.h"

namespace tesmora {

void PiPControllerBindingPublication::publish(const std::shared_ptr<PiPController>& controller,
                                              const std::optional<PiPControllerBinding>& binding) {
    if (!publicationTask_ && controller && publishedController_.lock() == controller && binding &&
        binding->get() == controller)
        return;
    const std::uint64_t generation = ++generation_;
    if (publicationTask_) publicationTask_->cancel();
    auto previousBinding = ownedBinding_;
    std::weak_ptr<PiPController> previousController = publishedController_;
    ownedBinding_ = binding;
    publishedController_ = binding ? std::weak_ptr<PiPController>(controller) : std::weak_ptr<PiPController>();
    std::weak_ptr<PiPController> given = controller;
    // The task keeps the publication alive until it has run.
    auto body = [self = shared_from_this(), generation, previousBinding, previousController, binding,
                 given]() -> dispatch::Task<void> {
        if (dispatch::isCancelled() || self->generation_ != generation) co_return;
        if (previousBinding) {
            auto previous = previousController.lock();
            // Clearing comes before writing: if both bindings lead to the same state and the
            // controller is unchanged, the reverse order would erase the value just written.
            if (previous && previousBinding->get() == previous) previousBinding->set(nullptr);
        }
        if (binding) binding->set(given.lock());
        // A binding's setter may call publish() again; the handle then belongs to the newer task
        // and must stay.
        if (self->generation_ == generation) self->publicationTask_.reset();
    };
    publicationTask_ = dispatch::spawn(dispatch::mainExecutor(), std::move(body));
}

}  // namespace tesmora
