#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvane::demo {

// One channel of the built-in demo source. Its pictures and tone are made on this machine with the
// ffmpeg tool, so the demo needs no account and no network.
struct DemoChannel {
    enum class Delivery { hls, ts };

    std::string id;          // short, path-safe: "news"
    std::string name;        // "Orvane News"
    std::string group;       // the playlist category
    std::string picture;     // an ffmpeg lavfi video source
    int toneHz = 440;        // the sine tone under the picture
    std::string logoColour;  // background of the logo, as ffmpeg writes colours ("0x1e88e5")
    Delivery delivery = Delivery::hls;
    std::vector<std::string> programmeTitles;  // the guide cycles through these

    // The guide id the playlist and the guide share.
    std::string guideId() const { return "orvane." + id; }
};

// The demo's channels, in playlist order.
const std::vector<DemoChannel>& demoChannels();

// The channel with that id, or nullptr.
const DemoChannel* findDemoChannel(std::string_view id);

}  // namespace orvane::demo
