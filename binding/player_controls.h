#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tesmora {

// State of the A-B loop as libvlc would report it.
enum class ABLoopState : std::uint8_t { none, pointASet, active };
std::string_view description(ABLoopState state);

// One title of a disc or container: a feature, an extra, a menu.
struct Title {
    int index = 0;
    std::chrono::milliseconds duration{0};
    std::optional<std::string> name;
    bool isMenu = false;
    bool isInteractive = false;
    int id() const { return index; }
    bool operator==(const Title&) const = default;
};

// One chapter of a title; its duration runs to the next chapter's start (or the title's end).
struct Chapter {
    int index = 0;
    std::chrono::milliseconds timeOffset{0};
    std::chrono::milliseconds duration{0};
    std::optional<std::string> name;
    int id() const { return index; }
    bool operator==(const Chapter&) const = default;
};

// Teletext colour keys, with libvlc's key codes (a character code shifted left by 16).
enum class TeletextKey : std::uint8_t { red, green, yellow, blue, index };
int teletextCode(TeletextKey key);

// A broadcast's programme (a service of a multiplex).
struct Program {
    int id = 0;
    std::string name;
    bool isSelected = false;
    bool isScrambled = false;
    bool operator==(const Program&) const = default;
};

}  // namespace tesmora
