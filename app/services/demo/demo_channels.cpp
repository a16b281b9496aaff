/*
 * Keeps the fixed table of demo channels and looks them up by id with a plain scan, which is
 * enough for so few entries.
 */
#include "app/services/demo/demo_channels.h"

namespace orvane::demo {

// The table is built on the first call and never changed, so references and pointers into it stay
// good until the program ends.
const std::vector<DemoChannel>& demoChannels() {
    static const std::vector<DemoChannel> channels = {
        {"news",
         "Orvane News",
         "News",
         "testsrc2=size=640x360:rate=25",
         440,
         "0x1e88e5",
         DemoChannel::Delivery::hls,
         {"Morning Headlines", "World Report", "Business Today", "Weather Watch", "Evening Bulletin"}},
        {"sports",
         "Orvane Sports",
         "Sports",
         "smptehdbars=size=640x360:rate=25",
         660,
         "0x43a047",
         DemoChannel::Delivery::hls,
         {"Match Day Live", "Goals of the Week", "Tennis Highlights", "Sports Desk"}},
        {"movies",
         "Orvane Movies",
         "Movies",
         "testsrc=size=640x360:rate=25",
         330,
         "0xe53935",
         DemoChannel::Delivery::ts,
         {"The Long Test Pattern", "Colour Bars Returns", "A Tone in the Dark"}},
        {"kids",
         "Orvane Kids",
         "Kids",
         "rgbtestsrc=size=640x360:rate=25",
         550,
         "0xfdd835",
         DemoChannel::Delivery::ts,
         {"Shapes and Colours", "Counting with Tones", "Cartoon Corner"}},
    };
    return channels;
}

const DemoChannel* findDemoChannel(std::string_view id) {
    // The first match wins, so ids must be unique. The comparison is exact: "news" finds the first
    // entry, while "News" finds nothing.
    for (const auto& c : demoChannels())
        if (c.id == id) return &c;
    return nullptr;
}

}  // namespace orvane::demo
