/*
 * Wraps a callable of a given signature in a fixed-size object that can be moved but not copied.
 * The constructor puts the callable in the inline buffer or on the heap and points ops_ at the
 * matching function table; calls, moves and destruction then go through that table without knowing
 * the type. A null ops_ is the only mark of emptiness: storage_ then holds nothing to move or
 * destroy.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace dispatch {

template <class Signature>
class UniqueFunction;

// A type-erased, move-only callable (libstdc++ 12 has no std::move_only_function in C++20).
// Small callables that move without throwing are stored inline, so wrapping a coroutine resumption
// or a lambda with a few captures does not allocate.
template <class R, class... Args>
class UniqueFunction<R(Args...)> {
public:
    UniqueFunction() noexcept = default;
    UniqueFunction(std::nullptr_t) noexcept {}

    // The constraint keeps this template from hijacking moves of UniqueFunction itself. It tests
    // D& because the stored callable is invoked as an lvalue.
    template <class F, class D = std::decay_t<F>,
              class = std::enable_if_t<!std::is_same_v<D, UniqueFunction> && std::is_invocable_r_v<R, D&, Args...>>>
    UniqueFunction(F&& f) {  // NOLINT: implicit like std::function
        if constexpr (std::is_pointer_v<D> || std::is_member_pointer_v<D>) {
            if (f == nullptr) return;
        } else if constexpr (std::is_same_v<D, std::function<R(Args...)>>) {
            if (!f) return;
        }
        if constexpr (fitsInline<D>()) {
            ::new (static_cast<void*>(storage_)) D(std::forward<F>(f));
            ops_ = &inlineOps<D>;
        } else {
            *reinterpret_cast<D**>(storage_) = new D(std::forward<F>(f));
            ops_ = &heapOps<D>;
        }
    }

    UniqueFunction(UniqueFunction&& other) noexcept { moveFrom(other); }
    UniqueFunction& operator=(UniqueFunction&& other) noexcept {
        // Without this check a self-move would destroy the callable in reset() and leave the
        // object empty.
        if (this != &other) {
            reset();
            moveFrom(other);
        }
        return *this;
    }
    UniqueFunction& operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }
    UniqueFunction(const UniqueFunction&) = delete;
    UniqueFunction& operator=(const UniqueFunction&) = delete;
    ~UniqueFunction() { reset(); }

    explicit operator bool() const noexcept { return ops_ != nullptr; }

    // The object must not be empty, as ops_ is used unchecked. A call does not consume the
    // callable, so it can be repeated.
    R operator()(Args... args) { return ops_->invoke(storage_, std::forward<Args>(args)...); }

    void reset() noexcept {
        if (ops_) {
            ops_->destroy(storage_);
            ops_ = nullptr;
        }
    }

private:
    // With 8-byte pointers this is 32 bytes: a lambda capturing four pointers fits, one capturing
    // five goes to the heap.
    static constexpr std::size_t kInlineSize = 4 * sizeof(void*);
    static constexpr std::size_t kInlineAlign = alignof(std::max_align_t);

    template <class D>
    static constexpr bool fitsInline() {
        // The move entry is noexcept, so a throwing move constructor would end the process; such
        // types go to the heap, where only a pointer moves.
        return sizeof(D) <= kInlineSize && alignof(D) <= kInlineAlign && std::is_nothrow_move_constructible_v<D>;
    }

    struct Ops {
        R (*invoke)(void*, Args&&...);
        void (*move)(void* dst, void* src) noexcept;  // move-constructs dst from src, destroys src
        void (*destroy)(void*) noexcept;
    };

    template <class D>
    static constexpr Ops inlineOps{
        [](void* s, Args&&... a) -> R { return std::invoke(*static_cast<D*>(s), std::forward<Args>(a)...); },
        [](void* dst, void* src) noexcept {
            ::new (dst) D(std::move(*static_cast<D*>(src)));
            static_cast<D*>(src)->~D();
        },
        [](void* s) noexcept { static_cast<D*>(s)->~D(); },
    };

    // Here storage_ holds a D*, hence the double indirection. A move copies the pointer, and
    // moveFrom() clearing the source's ops_ prevents a second delete.
    template <class D>
    static constexpr Ops heapOps{
        [](void* s, Args&&... a) -> R { return std::invoke(**static_cast<D**>(s), std::forward<Args>(a)...); },
        [](void* dst, void* src) noexcept { *static_cast<D**>(dst) = *static_cast<D**>(src); },
        [](void* s) noexcept { delete *static_cast<D**>(s); },
    };

    // Expects this object to be empty, since it overwrites storage_ without destroying what was
    // there.
    void moveFrom(UniqueFunction& other) noexcept {
        if (other.ops_) {
            other.ops_->move(storage_, other.storage_);
            ops_ = other.ops_;
            other.ops_ = nullptr;
        }
    }

    alignas(kInlineAlign) unsigned char storage_[kInlineSize];
    const Ops* ops_ = nullptr;
};

// One unit of work for an executor.
using Job = UniqueFunction<void()>;

}  // namespace dispatch
