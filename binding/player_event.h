#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tesmora {

enum class PlayerState : std::uint8_t { idle, opening, buffering, playing, paused, stopped, stopping, error };

std::string_view toString(PlayerState state);

// One event of a native player, already in the binding's terms (the adapter translates libvlc's).
struct PlayerEvent {
    enum class Kind : std::uint8_t {
        mediaChanged,
        stateChanged,
        bufferingProgress,
        mediaStopping,
        encounteredError,
        endReached,
        timeChanged,
        positionChanged,
        seekableChanged,
        pausableChanged,
        lengthChanged,
        voutChanged,
        tracksChanged,
        corked,
        uncorked,
        muted,
        unmuted,
        volumeChanged,
    };

    Kind kind = Kind::mediaChanged;
    PlayerState state = PlayerState::idle;  // stateChanged
    double value = 0;                       // buffering fraction, position, volume, vout count, flags
    std::chrono::milliseconds time{0};      // timeChanged, lengthChanged

    static PlayerEvent of(Kind k) {
        PlayerEvent e;
        e.kind = k;
        return e;
    }
    static PlayerEvent stateChange(PlayerState s) {
        PlayerEvent e;
        e.kind = Kind::stateChanged;
        e.state = s;
        return e;
    }
    static PlayerEvent number(Kind k, double v) {
        PlayerEvent e;
        e.kind = k;
        e.value = v;
        return e;
    }
    static PlayerEvent duration(Kind k, std::chrono::milliseconds t) {
        PlayerEvent e;
        e.kind = k;
        e.time = t;
        return e;
    }

    bool operator==(const PlayerEvent&) const = default;
};

// Short text of an event for logs and test transcripts ("stateChanged(playing)", "endReached").
std::string toString(const PlayerEvent& event);

}  // namespace tesmora
