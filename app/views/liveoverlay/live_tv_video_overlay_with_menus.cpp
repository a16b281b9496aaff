#include "app/views/liveoverlay/live_tv_video_overlay_with_menus.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>

#include "app/views/liveoverlay/live_tv_overlay_clock.h"
#include "app/views/livetv/live_tv_compact_guide_overlay.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/bundle.h"
#include "platform/oslog/logger.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

const oslog::Logger& overlayLogger() {
    static const oslog::Logger logger("com.Orvane", "LiveTVLogger");
    return logger;
}

// The height of the clock pill and back button band above the menus, with a gap below it.
constexpr double cornerControlsHeight = 56;

dispatch::Duration seconds(double s) {
    return std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(s));
}

// A change of the displayed categories that matters to the active one: which titles there are
// and how many channels each holds.
struct CategoriesSignature {
    std::vector<std::pair<std::string, std::size_t>> entries;
    bool operator==(const CategoriesSignature&) const = default;
};
CategoriesSignature signatureOf(const std::vector<Category>& categories) {
    CategoriesSignature s;
    s.entries.reserve(categories.size());
    for (const auto& c : categories) s.entries.emplace_back(c.title, c.channels.size());
    return s;
}

}  // namespace

bool LiveTVVideoOverlayWithMenus::usesCompactGuide() const {
    if (*verticalSizeClass == UserInterfaceSizeClass::compact) return true;
    return *overlayWidth < compactWidthLimit;
}

const std::shared_ptr<LiveTVVideoOverlayWithMenus::RefreshStart>& LiveTVVideoOverlayWithMenus::refreshHolder() const {
    // A creator that spelled out every member may have handed an empty holder.
    if (!*refreshStart) refreshStart.set(std::make_shared<RefreshStart>());
    return *refreshStart;
}

void LiveTVVideoOverlayWithMenus::appeared() const {
    // A start still pending from an earlier appearance is replaced, never doubled.
    refreshHolder()->pending.cancel();
    auto model = viewModel.get();
    refreshHolder()->pending = dispatch::asyncAfter(dispatch::mainExecutor(), seconds(refreshStartDelay), [model] {
        model->startOverlayEPGRefresh();
        overlayLogger().debug("📺 Overlay appeared - started frequent EPG refresh (90s interval)");
    });
}

void LiveTVVideoOverlayWithMenus::disappeared() const {
    // Gone within the start delay: the start must not run after the stop, or the refresh would
    // keep going with nothing on screen.
    refreshHolder()->pending.cancel();
    viewModel->stopOverlayEPGRefresh();
    viewModel->endGuideSession();
    overlayLogger().debug("📺 Overlay closed - stopped frequent EPG refresh");
}

void LiveTVVideoOverlayWithMenus::categoriesChanged(const std::vector<Category>& categories) const {
    if (categories.empty()) return;
    const Category active = activeCategory.get();
    double delay = 0;
    if (active.title == "Recent" && active.channels.empty()) {
        delay = 0.3;
    } else {
        const bool present = std::any_of(categories.begin(), categories.end(),
                                         [&](const Category& c) { return c.title == active.title; });
        if (present) return;
        delay = 0.1;
    }
    const Category first = categories.front();
    auto binding = activeCategory;
    auto model = viewModel.get();
    dispatch::asyncAfter(dispatch::mainExecutor(), seconds(delay), [binding, model, first] {
        binding.set(first);
        model->selectCategory(first);
    });
}

AnyView LiveTVVideoOverlayWithMenus::menus() const {
    const auto& categories = viewModel->categoriesWithRecent.get();
    if (usesCompactGuide()) {
        auto close = onCloseGuide;
        return AnyView(LiveTVCompactGuideOverlay{guide, activeCategory, categories, selectChannel,
                                                 [close] {
                                                     if (close) close();
                                                 },
                                                 onGuideOpened, channelPreferences});
    }
    AnyView panel(LiveTVCategoryBrowsePanel{
        browsing,        focusedElement, activeCategory, showSidebar, isPlaying, 420,   categories, selectChannel,
        enterEPGMode,    onBack,         isBrowsingMode, true,        true,      false, false,      20,
        listPreferences, reminders,      nullptr,        {}});
    if (isBrowsingMode) {
        // Up from the top of the columns goes to the playlist switcher, which carries this identity.
        auto focus = focusedElement;
        panel = panel.environment<LiveTVFocusUpKey>([focus] {
            if (focus) focus->set(playlistSwitcherFocusTarget());
        });
    }
    return panel;
}

AnyView LiveTVVideoOverlayWithMenus::body() const {
    const auto self = *this;
    AnyView content = GeometryReader([self](const GeometryProxy& proxy) {
        // The reader spans the whole video; the safe area (notch, home indicator) is where the
        // content lives. A corner control sits `constant` points from the screen's edge, or at the
        // safe area's edge when that is further in: its padding beyond the safe area is
        // max(0, constant - inset).
        const auto& inset = proxy.safeAreaInsets;
        auto edge = [](double constant, double safe) { return safe + std::max(0.0, constant - safe); };
        std::vector<AnyView> layers;

        // The menus run from below the corner controls (the clock pill, the back button) to the
        // bottom of the safe area, so neither control covers the first category or card. They go
        // first in the stack; the glass (over a dark scrim, so the lists stay readable over any
        // picture) lies behind the menus only and the video beside them stays clear.
        const double menusTop = edge(32, inset.top) + cornerControlsHeight;
        const double menusHeight = std::max(0.0, proxy.size.height - menusTop - inset.bottom);
        layers.push_back(
            self.menus()
                .frame(std::nullopt, menusHeight)
                .background(RoundedRectangle(12, RoundedCornerStyle::continuous).fill(Color::black().opacity(0.45)))
                .background(Material::glassRegular, RoundedRectangle(12, RoundedCornerStyle::continuous))
                .frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::bottomLeading()})
                .padding(EdgeInsets{menusTop, inset.leading, inset.bottom, inset.trailing}));

        layers.push_back(
            AnyView(OverlayClockView{})
                .frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topTrailing()})
                .padding(Edge::top, edge(32, inset.top))
                .padding(Edge::trailing, edge(56, inset.trailing)));

        if (self.onBack) {
            AnyView label =
                HStack(HStackOptions{.alignment = VerticalAlignment::center, .spacing = 8},
                       {Image::system("chevron.left").font(Font::system(16, FontWeight::semibold)),
                        Text(foundation::Bundle::main().localizedString("Back"))
                            .font(Font::system(16, FontWeight::medium))})
                    .foregroundStyle(Color::white())
                    .padding(EdgeInsets{10, 16, 10, 16})
                    .background(Capsule(RoundedCornerStyle::continuous).fill(Color::black().opacity(0.6)))
                    .overlay(Capsule(RoundedCornerStyle::continuous).stroke(Color::white().opacity(0.3), 1));
            layers.push_back(
                Button(self.onBack, label)
                    .frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
                    .padding(Edge::top, edge(32, inset.top))
                    .padding(Edge::leading, edge(32, inset.leading)));
        }

        const double width = proxy.size.width;
        return ZStack(Alignment::bottomLeading(), std::move(layers))
            .onChange(
                width, [self](const double& w) { self.overlayWidth.set(w); }, true);
    });
    // The layer spans the whole video, edge to edge; the insets only set the paddings above.
    content = content.ignoresSafeArea();
    content = content.onAppear([self] { self.appeared(); }).onDisappear([self] { self.disappeared(); });
    content = content.onChange(signatureOf(viewModel->categoriesWithRecent.get()), [self](const CategoriesSignature&) {
        self.categoriesChanged(self.viewModel->categoriesWithRecent.get());
    });
    if (onBack) {
        auto back = onBack;
        content = content.onExitCommand([back] { back(); });
    }
    return content;
}

}  // namespace orvane
