/*
 * Defines a focus target as a closed set of alternatives held in one variant, some carrying data
 * and some standing for a single place. Values are built through the static factories, because the
 * constructor is private, and are then read through the variant, the case number or a typed
 * pointer. Equality and hashing both use the case together with its data, so a value can be
 * compared directly or used as a key in unordered containers.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <variant>

#include "app/services/foundation/tab_type.h"
#include "platform/foundation/uuid.h"

namespace orvane {

// Every place that can hold focus in the remote- and keyboard-driven layouts. Views bind an optional
// value of it, move focus by assigning one and style themselves by comparing with their own.
class FocusableElement {
public:
    struct Category {
        std::string title;
        bool operator==(const Category&) const = default;
    };
    struct Channel {
        foundation::UUID id;
        bool operator==(const Channel&) const = default;
    };
    // Has no data, so any two values of this case are equal; the operator is still required for
    // the variant's own comparison.
    struct VideoPlayer {
        bool operator==(const VideoPlayer&) const = default;
    };
    struct TabBar {
        TabType tab;
        bool operator==(const TabBar&) const = default;
    };
    struct Custom {
        std::string identifier;
        bool operator==(const Custom&) const = default;
    };
    // The index is stored as given, with no range check, so negative values are kept and compare
    // like any other.
    struct MultiviewSlot {
        int index;
        bool operator==(const MultiviewSlot&) const = default;
    };
    struct MultiviewControl {
        bool operator==(const MultiviewControl&) const = default;
    };
    struct MiniPlayer {
        bool operator==(const MiniPlayer&) const = default;
    };
    // In declaration order: the index is the case number.
    using Value =
        std::variant<Category, Channel, VideoPlayer, TabBar, Custom, MultiviewSlot, MultiviewControl, MiniPlayer>;

    static FocusableElement category(std::string title) { return FocusableElement(Category{std::move(title)}); }
    static FocusableElement channel(foundation::UUID id) { return FocusableElement(Channel{id}); }
    static FocusableElement videoPlayer() { return FocusableElement(VideoPlayer{}); }
    static FocusableElement tabBar(TabType tab) { return FocusableElement(TabBar{tab}); }
    static FocusableElement custom(std::string identifier) { return FocusableElement(Custom{std::move(identifier)}); }
    static FocusableElement multiviewSlot(int index) { return FocusableElement(MultiviewSlot{index}); }
    static FocusableElement multiviewControl() { return FocusableElement(MultiviewControl{}); }
    static FocusableElement miniPlayer() { return FocusableElement(MiniPlayer{}); }

    const Value& value() const { return value_; }
    // Runs from 0 for category to 7 for miniPlayer. Reordering the variant's types changes these
    // numbers and the hashes built from them.
    std::size_t caseNumber() const { return value_.index(); }
    // Gives null when another case is held. The pointer refers into this object, so it must not
    // outlive it or be kept across an assignment to it.
    template <class C>
    const C* as() const {
        return std::get_if<C>(&value_);
    }

    // "category(News)", "channel(3F2504)", "videoPlayer", "tabBar(tvShows)", "multiviewSlot(-1)".
    std::string description() const;
    std::size_t hash() const;

    // Compares the case first and the data only when the cases match, so equal values also hash
    // equally.
    bool operator==(const FocusableElement&) const = default;

private:
    explicit FocusableElement(Value value) : value_(std::move(value)) {}
    Value value_;
};

}  // namespace orvane

// Lets standard unordered containers take the class as a key without naming a hasher.
template <>
struct std::hash<orvane::FocusableElement> {
    std::size_t operator()(const orvane::FocusableElement& e) const noexcept { return e.hash(); }
};
