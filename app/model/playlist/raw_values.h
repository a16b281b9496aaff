#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace orvane {

// Enumerations with text raw values declare one table, in case order, through a specialisation
// of RawValues<E> with `static constexpr std::array<std::pair<E, std::string_view>, N> table`.
// Raw texts, the value for a text (exact, case-sensitive) and the list of cases all come from it.
template <class E>
struct RawValues;

template <class E>
constexpr std::string_view toRaw(E value) {
    for (const auto& [c, raw] : RawValues<E>::table)
        if (c == value) return raw;
    return {};
}

template <class E>
constexpr std::optional<E> fromRaw(std::string_view raw) {
    for (const auto& [c, text] : RawValues<E>::table)
        if (text == raw) return c;
    return std::nullopt;
}

template <class E>
constexpr auto allCases() {
    constexpr auto& t = RawValues<E>::table;
    std::array<E, t.size()> cases{};
    for (std::size_t i = 0; i < t.size(); ++i) cases[i] = t[i].first;
    return cases;
}

}  // namespace orvane
