/*
 * Turns a focus value into readable text and into a hash, both by visiting the variant it holds.
 * The text handles each alternative by name, while the hash gives those without data a shared
 * fallback and relies on the case index to tell them apart.
 */
#include "app/services/foundation/focusable_element.h"

namespace orvane {
namespace {

// Merges several lambdas into one visitor. The using declaration puts their call operators in a
// single overload set, which std::visit needs to choose by alternative type.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Order matters: the seed is shifted and mixed, so swapping the arguments generally gives another
// result.
std::size_t combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

}  // namespace

std::string FocusableElement::description() const {
    // With no catch-all lambda, a new alternative fails to compile until it gets a text. Channels
    // whose ids share their first six characters print alike, so this text cannot serve as an
    // identity.
    return std::visit(Overloaded{
                          [](const Category& c) { return "category(" + c.title + ")"; },
                          [](const Channel& c) { return "channel(" + c.id.uuidString().substr(0, 6) + ")"; },
                          [](const VideoPlayer&) { return std::string("videoPlayer"); },
                          [](const TabBar& t) { return "tabBar(" + std::string(caseName(t.tab)) + ")"; },
                          [](const Custom& c) { return "custom(" + c.identifier + ")"; },
                          [](const MultiviewSlot& s) { return "multiviewSlot(" + std::to_string(s.index) + ")"; },
                          [](const MultiviewControl&) { return std::string("multiviewControl"); },
                          [](const MiniPlayer&) { return std::string("miniPlayer"); },
                      },
                      value_);
}

std::size_t FocusableElement::hash() const {
    // The generic lambda takes the alternatives without data; a new alternative with data would
    // also land there and hash to its index alone.
    std::size_t payload = std::visit(Overloaded{
                                         [](const Category& c) { return std::hash<std::string>{}(c.title); },
                                         [](const Channel& c) { return std::hash<foundation::UUID>{}(c.id); },
                                         [](const TabBar& t) { return static_cast<std::size_t>(t.tab); },
                                         [](const Custom& c) { return std::hash<std::string>{}(c.identifier); },
                                         [](const MultiviewSlot& s) { return std::hash<int>{}(s.index); },
                                         [](const auto&) { return std::size_t{0}; },
                                     },
                                     value_);
    // The index separates equal payloads: category "News" and custom "News" share a string hash
    // but enter with seeds 0 and 4.
    return combine(value_.index(), payload);
}

}  // namespace orvane
