/*
 * Shows a channel's logo at a fixed size, with a coloured tile bearing the channel's initial
 * whenever there is no logo to draw. Addresses that failed to load are kept in a process-wide
 * memory with an expiry time. The view asks that memory before it starts a load and adds to it
 * when a failed load's tile appears, so a broken address is not requested again until its entry
 * expires.
 */
#include "app/views/design/channel_logo_view.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "app/views/design/theme.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/text.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace failedLogoURLs {
namespace {
// Maps each failed address to the moment it may be tried again. `lock` guards every access to the
// map.
struct Memory {
    std::mutex lock;
    std::unordered_map<std::string, dispatch::Instant> expiries;
};
Memory& memory() {
    static Memory* m = new Memory;  // lives to the end of the process; never torn down mid-render
    return *m;
}
}  // namespace

// An entry counts only while the time is before its expiry; at that exact moment it is already
// over. Expired entries are removed when they are looked up, so one that is not asked for again
// stays until removeAll().
bool contains(const std::string& absoluteURL) {
    auto& m = memory();
    const auto now = dispatch::clock().now();
    std::lock_guard guard(m.lock);
    auto it = m.expiries.find(absoluteURL);
    if (it == m.expiries.end()) return false;
    if (now < it->second) return true;
    m.expiries.erase(it);
    return false;
}

void insert(const std::string& absoluteURL) {
    auto& m = memory();
    const auto expiry = dispatch::clock().now() + std::chrono::duration_cast<dispatch::Duration>(lifetime);
    std::lock_guard guard(m.lock);
    // Assignment rather than emplace, so another failure of a known address restarts its lifetime.
    m.expiries[absoluteURL] = expiry;
}

void removeAll() {
    auto& m = memory();
    std::lock_guard guard(m.lock);
    m.expiries.clear();
}
}  // namespace failedLogoURLs

std::string channelLogoInitial(const std::string& channelName) {
    return foundation::uppercased(foundation::prefixCharacters(channelName, 1));
}

namespace {

AnyView fallbackTile(const std::string& channelName, Size size) {
    // The letter is sized by the shorter side so that it fits wide and tall tiles: 80 by 40 gives
    // a font size of 20.
    const Float side = std::min(size.width, size.height);
    return ZStack({Rectangle().fill(OrvaneThemePalette::current().primary.opacity(0.8)),
                   Text(channelLogoInitial(channelName))
                       .font(Font::system(side * 0.5, FontWeight::bold))
                       .foregroundStyle(Color::white())});
}

}  // namespace

AnyView ChannelLogoView::body() const {
    AnyView content;
    if (!url) {
        content = fallbackTile(channelName, size);
    } else {
        const std::string address = url->absoluteString();
        if (failedLogoURLs::contains(address)) {
            content = fallbackTile(channelName, size);
        } else {
            // Everything is captured by value, because the callback also runs for phases that
            // arrive after body() has returned.
            content = AsyncImage(*url, [name = channelName, size = size, address](const AsyncImagePhase& phase) {
                const bool loaded = phase.kind == AsyncImagePhase::Kind::success && phase.image;
                AnyView tile = fallbackTile(name, size);
                // The failure is recorded when the tile appears, not while the view is being
                // built. Only this phase attaches the handler, so a logo that is still loading is
                // not marked as failed.
                if (phase.kind == AsyncImagePhase::Kind::failure)
                    tile = tile.onAppear([address] { failedLogoURLs::insert(address); });
                // The placeholder until the logo is there; the logo then fades in over it.
                return ZStack({If(
                                  loaded,
                                  [&] {
                                      return AnyView(
                                                 phase.image->resizable().aspectRatio(std::nullopt, ContentMode::fit))
                                          .transition(Transition::opacity());
                                  },
                                  [&] { return tile.transition(Transition::opacity()); })})
                    .animation(Animation::easeIn(0.15), loaded);
            });
        }
    }
    // The outer frame has the same size in every case, so the layout does not shift when a logo
    // arrives or fails.
    return ZStack({content}).frame(size.width, size.height);
}

}  // namespace orvane
