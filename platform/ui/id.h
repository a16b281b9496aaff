#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

namespace ui {

// A type-erased hashable value (AnyHashable): view identities, ForEach keys, tags.
// Integers and strings are held inline; any other type with == and std::hash is boxed. Values of
// different types are never equal (1 and "1" differ; all integer types count as one type).
class ID {
public:
    ID() = default;
    template <std::integral I>
    ID(I v) : v_(static_cast<std::int64_t>(v)) {}   // NOLINT: implicit like AnyHashable
    ID(std::string s) : v_(std::move(s)) {}         // NOLINT
    ID(std::string_view s) : v_(std::string(s)) {}  // NOLINT
    ID(const char* s) : v_(std::string(s)) {}       // NOLINT
    template <class T>
    requires(!std::integral<T> && !std::is_convertible_v<T, std::string_view> && !std::is_same_v<std::decay_t<T>, ID>)
        ID(const T& value)  // NOLINT
        : v_(std::shared_ptr<const Boxed>(std::make_shared<BoxedOf<T>>(value))) {}

    bool isEmpty() const { return v_.index() == 0; }
    // The value when this holds a T (for tags and focus values).
    template <class T>
    std::optional<T> value() const {
        if constexpr (std::integral<T>) {
            if (auto* p = std::get_if<std::int64_t>(&v_)) return static_cast<T>(*p);
            return std::nullopt;
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (auto* p = std::get_if<std::string>(&v_)) return *p;
            return std::nullopt;
        } else {
            auto* p = std::get_if<std::shared_ptr<const Boxed>>(&v_);
            if (!p || (*p)->type() != typeid(T)) return std::nullopt;
            return static_cast<const BoxedOf<T>&>(**p).value;
        }
    }

    std::size_t hash() const;
    std::string description() const;
    friend bool operator==(const ID& a, const ID& b);

private:
    struct Boxed {
        virtual ~Boxed() = default;
        virtual const std::type_info& type() const = 0;
        virtual bool equals(const Boxed& o) const = 0;
        virtual std::size_t hash() const = 0;
        virtual std::string description() const = 0;
    };
    template <class T>
    struct BoxedOf final : Boxed {
        explicit BoxedOf(const T& v) : value(v) {}
        T value;
        const std::type_info& type() const override { return typeid(T); }
        bool equals(const Boxed& o) const override {
            return o.type() == typeid(T) && static_cast<const BoxedOf&>(o).value == value;
        }
        std::size_t hash() const override {
            if constexpr (requires { std::hash<T>{}(value); })
                return std::hash<T>{}(value);
            else
                return typeid(T).hash_code();
        }
        std::string description() const override { return std::string("<") + typeid(T).name() + ">"; }
    };

    std::variant<std::monostate, std::int64_t, std::string, std::shared_ptr<const Boxed>> v_;
};

}  // namespace ui

template <>
struct std::hash<ui::ID> {
    std::size_t operator()(const ui::ID& id) const noexcept { return id.hash(); }
};
