#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace ui {

namespace detail {
template <class T>
struct IsStdFunction : std::false_type {};
template <class S>
struct IsStdFunction<std::function<S>> : std::true_type {};
}  // namespace detail

// A key of the environment: a type with `using Value = ...;` and `static Value defaultValue();`.
template <class K>
concept EnvironmentKey = requires {
    typename K::Value;
    {K::defaultValue()};
};

// The values a view reads from its environment. A persistent list: setting a value makes a new
// list that shares the rest, so handing an environment down the tree is one pointer copy.
class EnvironmentValues {
public:
    template <EnvironmentKey K>
    typename K::Value get() const {
        if (auto* p = find(typeid(K))) return *static_cast<const typename K::Value*>(p);
        return K::defaultValue();
    }
    template <EnvironmentKey K>
    bool contains() const {
        return find(typeid(K)) != nullptr;
    }

    template <EnvironmentKey K>
    void set(typename K::Value value) {
        push(typeid(K), std::make_shared<const typename K::Value>(std::move(value)), equality<typename K::Value>());
    }

    // Observable objects put in with environmentObject(), found by their type.
    template <class T>
    std::shared_ptr<T> object() const {
        if (auto* p = find(typeid(ObjectKey<T>))) return *static_cast<const std::shared_ptr<T>*>(p);
        return nullptr;
    }
    template <class T>
    void setObject(std::shared_ptr<T> object) {
        push(typeid(ObjectKey<T>), std::make_shared<const std::shared_ptr<T>>(std::move(object)),
             equality<std::shared_ptr<T>>());
    }

    // Same list object: nothing was set in between.
    bool isSameAs(const EnvironmentValues& o) const { return head_ == o.head_; }
    // Whether both hold equal values: the same keys set in the same order to values that compare
    // equal, down to a shared tail. Values that cannot be compared (functions) are equal only
    // when they are the same stored value; any doubt answers false.
    bool isEquivalent(const EnvironmentValues& o) const {
        const Entry* a = head_.get();
        const Entry* b = o.head_.get();
        while (a != b) {
            if (!a || !b || a->key != b->key) return false;
            if (a->value != b->value && !(a->equal && a->equal(a->value.get(), b->value.get()))) return false;
            a = a->next.get();
            b = b->next.get();
        }
        return true;
    }

private:
    template <class T>
    struct ObjectKey {};

    using Equal = bool (*)(const void*, const void*);
    struct Entry {
        std::type_index key;
        std::shared_ptr<const void> value;
        std::shared_ptr<const Entry> next;
        Equal equal = nullptr;
    };
    template <class V>
    static Equal equality() {
        // Functions compare only with nullptr (the rest would go through boxing in ID).
        if constexpr (std::equality_comparable<V> && !detail::IsStdFunction<V>::value) {
            return [](const void* x, const void* y) { return *static_cast<const V*>(x) == *static_cast<const V*>(y); };
        } else {
            return nullptr;
        }
    }
    const void* find(const std::type_info& key) const {
        std::type_index k(key);
        for (const Entry* e = head_.get(); e; e = e->next.get())
            if (e->key == k) return e->value.get();
        return nullptr;
    }
    void push(const std::type_info& key, std::shared_ptr<const void> value, Equal equal) {
        head_ = std::make_shared<const Entry>(Entry{std::type_index(key), std::move(value), head_, equal});
    }

    std::shared_ptr<const Entry> head_;
};

}  // namespace ui
