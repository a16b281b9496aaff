/*
 * Reads the variants behind an item's kind and a playback state, giving an empty or zero answer
 * when another alternative is held, and reduces a command set to a comparable shape.
 */
#include "app/services/nowplaying/now_playing_model.h"

#include "platform/oslog/log_format.h"

namespace orvane {

std::optional<std::string> NowPlayingItem::Kind::showName() const {
    if (auto* e = std::get_if<Episode>(&value_)) return e->showName;
    return std::nullopt;
}

std::optional<std::string> NowPlayingItem::Kind::channelName() const {
    if (auto* c = std::get_if<Channel>(&value_)) return c->channelName;
    return std::nullopt;
}

double NowPlayingPlayback::State::rate() const {
    if (auto* p = std::get_if<Playing>(&value_)) return p->rate;
    return 0;
}

std::string NowPlayingPlayback::State::description() const {
    if (auto* p = std::get_if<Playing>(&value_)) return "playing(" + oslog::describe(p->rate) + ")";
    if (isPaused()) return "paused";
    if (isBuffering()) return "buffering";
    return "stopped";
}

// Closures cannot be compared, so each one becomes a present flag. The values are positional and
// must follow the field order of Shape. Scan interval and cadence are left out, so changing only
// those gives an equal shape.
NowPlayingCommands::Shape NowPlayingCommands::shape() const {
    return Shape{static_cast<bool>(play), static_cast<bool>(pause), static_cast<bool>(togglePlayPause),
                 static_cast<bool>(stop), static_cast<bool>(next),  static_cast<bool>(previous),
                 static_cast<bool>(seek), static_cast<bool>(skip),  backwardIntervals,
                 forwardIntervals};
}

}  // namespace orvane
