#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace orvane {

// An optional value kept on the heap, for members that are large and usually absent: the
// holder is one pointer wide whatever T is, so values holding several of them stay small and
// cheap to build in bulk. Copies share the stored value; mutable access copies it first when
// it is shared, so each holder still behaves as its own value (value semantics, like
// std::optional). Not safe for concurrent mutable access to one holder, like any value.
template <class T>
class BoxedOptional {
public:
    using value_type = T;

    BoxedOptional() noexcept = default;
    BoxedOptional(std::nullopt_t) noexcept {}
    BoxedOptional(const T& value) : box_(Box::make(value)) {}
    BoxedOptional(T&& value) : box_(Box::make(std::move(value))) {}
    BoxedOptional(const std::optional<T>& value) {
        if (value) box_ = Box::make(*value);
    }
    BoxedOptional(std::optional<T>&& value) {
        if (value) box_ = Box::make(std::move(*value));
    }

    BoxedOptional(const BoxedOptional&) = default;
    BoxedOptional(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(const BoxedOptional&) = default;
    BoxedOptional& operator=(BoxedOptional&&) noexcept = default;

    BoxedOptional& operator=(std::nullopt_t) noexcept {
        box_.reset();
        return *this;
    }
    BoxedOptional& operator=(const T& value) {
        assignValue(value);
        return *this;
    }
    BoxedOptional& operator=(T&& value) {
        assignValue(std::move(value));
        return *this;
    }
    BoxedOptional& operator=(const std::optional<T>& value) {
        if (value)
            assignValue(*value);
        else
            box_.reset();
        return *this;
    }
    BoxedOptional& operator=(std::optional<T>&& value) {
        if (value)
            assignValue(std::move(*value));
        else
            box_.reset();
        return *this;
    }

    bool has_value() const noexcept { return box_ != nullptr; }
    explicit operator bool() const noexcept { return has_value(); }

    const T& operator*() const& noexcept { return *box_; }
    T& operator*() & { return unique(); }
    const T* operator->() const noexcept { return box_.get(); }
    T* operator->() { return &unique(); }

    const T& value() const& {
        if (!box_) throw std::bad_optional_access();
        return *box_;
    }
    T& value() & {
        if (!box_) throw std::bad_optional_access();
        return unique();
    }
    template <class U>
    T value_or(U&& fallback) const {
        return box_ ? *box_ : static_cast<T>(std::forward<U>(fallback));
    }

    template <class... Args>
    T& emplace(Args&&... args) {
        box_ = Box::make(std::forward<Args>(args)...);
        return *box_;
    }
    void reset() noexcept { box_.reset(); }
    void swap(BoxedOptional& other) noexcept { box_.swap(other.box_); }

    // The value as a plain optional (a copy).
    std::optional<T> toOptional() const { return box_ ? std::optional<T>(*box_) : std::nullopt; }

    // By value: absent equals absent and never a present value.
    friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a.box_ || a.box_ == b.box_ || *a.box_ == *b.box_;
    }
    friend bool operator==(const BoxedOptional& a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend bool operator==(const BoxedOptional& a, const T& b) { return a.has_value() && *a.box_ == b; }
    friend bool operator==(const BoxedOptional& a, const std::optional<T>& b) {
        if (a.has_value() != b.has_value()) return false;
        return !b || *a.box_ == *b;
    }

private:
    // The stored value made this holder's own before it is changed.
    T& unique() {
        if (box_.use_count() > 1) box_ = Box::make(std::as_const(*box_));
        return *box_;
    }
    template <class U>
    void assignValue(U&& value) {
        if (box_ && box_.use_count() == 1)
            *box_ = std::forward<U>(value);
        else
            box_ = Box::make(std::forward<U>(value));
    }

    // The value with its count of holders: one pointer per holder, one allocation per value.
    struct Node {
        std::atomic<long> holders{1};
        T value;
        template <class... Args>
        explicit Node(std::in_place_t, Args&&... args) : value(std::forward<Args>(args)...) {}
    };
    // An owning pointer to a shared Node, shaped like the little of shared_ptr this class needs.
    class Box {
    public:
        Box() noexcept = default;
        template <class... Args>
        static Box make(Args&&... args) {
            Box b;
            b.node_ = new Node(std::in_place, std::forward<Args>(args)...);
            return b;
        }
        Box(const Box& o) noexcept : node_(o.node_) {
            if (node_) node_->holders.fetch_add(1, std::memory_order_relaxed);
        }
        Box(Box&& o) noexcept : node_(std::exchange(o.node_, nullptr)) {}
        Box& operator=(const Box& o) noexcept {
            Box(o).swap(*this);
            return *this;
        }
        Box& operator=(Box&& o) noexcept {
            Box(std::move(o)).swap(*this);
            return *this;
        }
        ~Box() { release(); }

        void reset() noexcept { Box().swap(*this); }
        void swap(Box& o) noexcept { std::swap(node_, o.node_); }
        explicit operator bool() const noexcept { return node_ != nullptr; }
        T* get() const noexcept { return node_ ? &node_->value : nullptr; }
        T& operator*() const noexcept { return node_->value; }
        long use_count() const noexcept { return node_ ? node_->holders.load(std::memory_order_acquire) : 0; }
        bool operator==(const Box& o) const noexcept { return node_ == o.node_; }
        bool operator==(std::nullptr_t) const noexcept { return node_ == nullptr; }

    private:
        void release() noexcept {
            if (node_ && node_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete node_;
            node_ = nullptr;
        }
        Node* node_ = nullptr;
    };

    // Shared between copies until one of them changes it; then that copy takes its own.
    Box box_;
};

}  // namespace orvane
