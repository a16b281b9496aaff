#pragma once

#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace ui {

// A key of the environment: a type with `using Value = ...;` and `static Value defaultValue();`.
template <class K>
concept EnvironmentKey = requires { typename K::Value; { K::defaultValue() }; };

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
    bool contains() const { return find(typeid(K)) != nullptr; }

    template <EnvironmentKey K>
    void set(typename K::Value value) {
        push(typeid(K), std::make_shared<const typename K::Value>(std::move(value)));
    }

    // Observable objects put in with environmentObject(), found by their type.
    template <class T>
    std::shared_ptr<T> object() const {
        if (auto* p = find(typeid(ObjectKey<T>))) return *static_cast<const std::shared_ptr<T>*>(p);
        return nullptr;
    }
    template <class T>
    void setObject(std::shared_ptr<T> object) {
        push(typeid(ObjectKey<T>), std::make_shared<const std::shared_ptr<T>>(std::move(object)));
    }

    // Same list object: nothing was set in between.
    bool isSameAs(const EnvironmentValues& o) const { return head_ == o.head_; }

private:
    template <class T>
    struct ObjectKey {};

    struct Entry {
        std::type_index key;
        std::shared_ptr<const void> value;
        std::shared_ptr<const Entry> next;
    };
    const void* find(const std::type_info& key) const {
        std::type_index k(key);
        for (const Entry* e = head_.get(); e; e = e->next.get())
            if (e->key == k) return e->value.get();
        return nullptr;
    }
    void push(const std::type_info& key, std::shared_ptr<const void> value) {
        head_ = std::make_shared<const Entry>(Entry{std::type_index(key), std::move(value), head_});
    }

    std::shared_ptr<const Entry> head_;
};

}  // namespace ui
