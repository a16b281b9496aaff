/*
 * Maps A-B loop states to text and teletext keys to key codes.
 */
#include "binding/player_controls.h"

namespace tesmora {

std::string_view description(ABLoopState state) {
    switch (state) {
        case ABLoopState::none:
            return "none";
        case ABLoopState::pointASet:
            return "point A set";
        case ABLoopState::active:
            return "active";
    }
    return "none";
}

int teletextCode(TeletextKey key) {
    // Indexed by the enum's value, so it must keep TeletextKey's order; red gives 114 << 16 =
    // 7471104.
    constexpr int codes[] = {'r' << 16, 'g' << 16, 'y' << 16, 'b' << 16, 'i' << 16};
    return codes[static_cast<int>(key)];
}

}  // namespace tesmora
