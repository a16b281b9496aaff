#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "platform/dispatch/task.h"

namespace dispatch {

// A value bound for the duration of a scope and seen by all code of the task within it, including
// tasks spawned (not detached) and task-group children added within it, which keep the value they
// inherited. Declare one as a long-lived object (a static); the object's address is its key.
//
//     static dispatch::TaskLocal<std::string> requestID{""};
//     co_await requestID.withValue("abc", [&]() -> Task<void> { ... requestID.get() == "abc" ... });
template <class T>
class TaskLocal {
public:
    explicit TaskLocal(T defaultValue = T{}) : default_(std::move(defaultValue)) {}
    TaskLocal(const TaskLocal&) = delete;
    TaskLocal& operator=(const TaskLocal&) = delete;

    // The innermost bound value, or the default.
    T get() const {
        for (auto b = detail::currentLocals(); b; b = b->next) {
            if (b->key == this) return *static_cast<const T*>(b->value.get());
        }
        return default_;
    }

    // Binds `value` while `body` runs. A body returning Task<R> gives a Task<R> to await: the value
    // is bound while that task runs, across its suspensions. Any other body runs now.
    template <class F>
    auto withValue(T value, F&& body) const {
        using R = std::invoke_result_t<std::decay_t<F>&>;
        if constexpr (detail::IsTask<R>::value) {
            return bindAsync(this, std::move(value), std::decay_t<F>(std::forward<F>(body)));
        } else {
            Binding binding(this, std::move(value));
            return std::invoke(body);
        }
    }

private:
    class Binding {
    public:
        Binding(const TaskLocal* key, T value) : previous_(detail::currentLocals()) {
            auto node = std::make_shared<detail::LocalBinding>();
            node->key = key;
            node->value = std::make_shared<const T>(std::move(value));
            node->next = previous_;
            detail::setCurrentLocals(std::move(node));
        }
        ~Binding() { detail::setCurrentLocals(std::move(previous_)); }
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

    private:
        std::shared_ptr<const detail::LocalBinding> previous_;
    };

    template <class F>
    static Task<typename detail::IsTask<std::invoke_result_t<F&>>::value_type> bindAsync(const TaskLocal* self, T value,
                                                                                         F body) {
        Binding binding(self, std::move(value));
        co_return co_await std::invoke(body);
    }

    T default_;
};

}  // namespace dispatch
