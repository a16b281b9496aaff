#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/foundation/url.h"
#include "platform/ui/view.h"

namespace orvane {

// A live channel's logo in a box of the caller's size, or a tile in the theme's primary colour
// with the channel's initial when there is no logo, while it loads and after it failed.
struct ChannelLogoView {
    std::optional<foundation::URL> url;
    std::string channelName;
    ui::Size size;

    ui::AnyView body() const;
};

// The logo addresses whose load failed, shared by every logo view of the process so that rows of
// dead links do not ask again each time they are rebuilt. An entry expires after `lifetime` on the
// dispatch clock, so a logo that failed once because of a passing network fault is tried again
// later in the run. Never written to disk. Any thread.
namespace failedLogoURLs {
inline constexpr std::chrono::minutes lifetime{5};
bool contains(const std::string& absoluteURL);
void insert(const std::string& absoluteURL);
// Forgets every entry (tests).
void removeAll();
}  // namespace failedLogoURLs

// The fallback tile's letter: the first character of the name, upper-cased ("" for an empty name).
std::string channelLogoInitial(const std::string& channelName);

}  // namespace orvane
