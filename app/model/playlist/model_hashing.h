#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "app/model/playlist/boxed_optional.h"
#include "app/model/playlist/model_text.h"
#include "app/model/playlist/raw_values.h"
#include "platform/foundation/date.h"
#include "platform/foundation/url.h"
#include "platform/foundation/uuid.h"

namespace orvane {

// One running hash that the model values feed their stored properties into, in declaration
// order. An optional adds a presence marker before its value, a list its count before its
// elements, and a dictionary an order-free sum of its pairs, so values that compare equal always
// hash equally. Texts hash by their canonical form, matching text equality.
class Hasher {
public:
    void combine(bool v) { mix(v ? 1u : 2u); }
    void combine(std::int64_t v) { mix(static_cast<std::uint64_t>(v)); }
    void combine(int v) { combine(static_cast<std::int64_t>(v)); }
    void combine(double v) { mix(std::hash<double>{}(v == 0 ? 0.0 : v)); }
    void combine(const std::string& v) { mix(textHash(v)); }
    void combine(const foundation::UUID& v) { mix(std::hash<foundation::UUID>{}(v)); }
    void combine(const foundation::Date& v) { mix(std::hash<foundation::Date>{}(v)); }
    void combine(const foundation::URL& v) { mix(std::hash<foundation::URL>{}(v)); }

    // Enumerations with raw texts hash as their text.
    template <class E>
    requires std::is_enum_v<E> && requires { RawValues<E>::table; }
    void combine(E v) { mix(textHash(toRaw(v))); }

    template <class T>
    auto combine(const T& v) -> decltype(v.hashInto(std::declval<Hasher&>())) {
        v.hashInto(*this);
    }

    template <class T>
    void combine(const std::optional<T>& v) {
        combine(v.has_value());
        if (v) combine(*v);
    }

    // Same as an optional, so boxing a member does not change its hash.
    template <class T>
    void combine(const BoxedOptional<T>& v) {
        combine(v.has_value());
        if (v) combine(*v);
    }

    template <class T>
    void combine(const std::vector<T>& v) {
        combine(static_cast<std::int64_t>(v.size()));
        for (const auto& e : v) combine(e);
    }

    template <class K, class V>
    void combine(const std::map<K, V>& m) {
        combineUnordered(m);
    }
    template <class K, class V>
    void combine(const std::unordered_map<K, V>& m) {
        combineUnordered(m);
    }

    template <class M>
    void combineUnordered(const M& m) {
        std::uint64_t sum = 0;
        for (const auto& [k, val] : m) {
            Hasher pair;
            pair.combine(k);
            pair.combine(val);
            sum += pair.finalize();
        }
        combine(static_cast<std::int64_t>(m.size()));
        mix(sum);
    }

    template <class... Ts>
    void combineAll(const std::tuple<Ts...>& fields) {
        std::apply([this](const auto&... f) { (combine(f), ...); }, fields);
    }

    std::size_t finalize() const {
        std::uint64_t h = state_;
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return static_cast<std::size_t>(h);
    }

private:
    void mix(std::uint64_t v) {
        state_ ^= v + 0x9e3779b97f4a7c15ull + (state_ << 6) + (state_ >> 2);
        state_ *= 0x100000001b3ull;
    }
    std::uint64_t state_ = 0xcbf29ce484222325ull;
};

// Field-wise equality with the model's text rule (canonical equivalence, case counts). All
// overloads are declared first so that nested containers find each other.
inline bool modelEqual(const std::string& a, const std::string& b);
template <class T>
auto modelEqual(const T& a, const T& b) -> decltype(a == b);
template <class T>
bool modelEqual(const std::optional<T>& a, const std::optional<T>& b);
template <class T>
bool modelEqual(const BoxedOptional<T>& a, const BoxedOptional<T>& b);
template <class T>
bool modelEqual(const std::vector<T>& a, const std::vector<T>& b);
template <class K, class V>
bool modelEqual(const std::unordered_map<K, V>& a, const std::unordered_map<K, V>& b);
template <class K, class V>
bool modelEqual(const std::map<K, V>& a, const std::map<K, V>& b);

inline bool modelEqual(const std::string& a, const std::string& b) { return textEqual(a, b); }
template <class T>
auto modelEqual(const T& a, const T& b) -> decltype(a == b) {
    return a == b;
}
template <class T>
bool modelEqual(const std::optional<T>& a, const std::optional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || modelEqual(*a, *b);
}
template <class T>
bool modelEqual(const BoxedOptional<T>& a, const BoxedOptional<T>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || modelEqual(*a, *b);
}
template <class T>
bool modelEqual(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!modelEqual(a[i], b[i])) return false;
    return true;
}
template <class K, class V>
bool modelEqual(const std::unordered_map<K, V>& a, const std::unordered_map<K, V>& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a) {
        auto it = b.find(k);
        if (it == b.end() || !modelEqual(v, it->second)) return false;
    }
    return true;
}
template <class K, class V>
bool modelEqual(const std::map<K, V>& a, const std::map<K, V>& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !modelEqual(i->second, j->second)) return false;
    return true;
}
template <class... Ts>
bool modelEqualFields(const std::tuple<Ts...>& a, const std::tuple<Ts...>& b) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (modelEqual(std::get<I>(a), std::get<I>(b)) && ...);
    }
    (std::index_sequence_for<Ts...>{});
}

// Hash of a value that offers hashInto, for std::hash specialisations.
template <class T>
std::size_t modelHash(const T& v) {
    Hasher h;
    h.combine(v);
    return h.finalize();
}

}  // namespace orvane
