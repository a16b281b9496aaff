/*
 * Hashes, prints and compares the variant inside an ID by switching on its index, handing boxed
 * values to their virtual methods; equal IDs must hash alike for hashed containers to work.
 */
#include "platform/ui/id.h"

namespace ui {

std::size_t ID::hash() const {
    switch (v_.index()) {
        case 1:
            return std::hash<std::int64_t>{}(std::get<1>(v_));
        case 2:
            return std::hash<std::string>{}(std::get<2>(v_));
        case 3:
            return std::get<3>(v_)->hash();
        default:
            return 0;
    }
}

std::string ID::description() const {
    switch (v_.index()) {
        case 1:
            return std::to_string(std::get<1>(v_));
        case 2:
            return "\"" + std::get<2>(v_) + "\"";
        case 3:
            return std::get<3>(v_)->description();
        default:
            return "_";
    }
}

bool operator==(const ID& a, const ID& b) {
    if (a.v_.index() != b.v_.index()) return false;
    switch (a.v_.index()) {
        case 1:
            return std::get<1>(a.v_) == std::get<1>(b.v_);
        case 2:
            return std::get<2>(a.v_) == std::get<2>(b.v_);
        case 3: {
            auto& x = std::get<3>(a.v_);
            auto& y = std::get<3>(b.v_);
            // Copies of an ID share one box, so the pointer test settles those cheaply; separate
            // boxes go to equals, which checks the type before casting.
            return x == y || x->equals(*y);
        }
        default:
            return true;
    }
}

}  // namespace ui
