/*
 * Draws the cast picker and turns a tap on a receiver into a load request for the cast manager.
 * The manager's published state decides what the Chromecast section shows: the running cast with a
 * Stop button, the list of receivers, or a searching row. Choosing a receiver starts the cast and
 * closes the sheet at once, so the outcome arrives in a callback that depends on nothing in the
 * sheet. Discovery is tied to the sheet appearing and disappearing, not to the cast.
 */
#include "app/views/livetv/cast_picker_sheet.h"

#include <atomic>

#include "app/views/design/toast_notification_service.h"
#include "platform/oslog/logger.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

const oslog::Logger& castLog() {
    static const oslog::Logger log("com.Orvane", "CastPicker");
    return log;
}

// The fixed width of 24 lines up the text of rows whose symbols differ in width; the height is
// left to the symbol.
AnyView rowIcon(const std::string& symbol, ShapeStyle style) {
    return Image::system(symbol).foregroundStyle(std::move(style)).frame(24, std::nullopt);
}

// The name column takes the row's free width, so a name wraps only when the row is too narrow.
AnyView titled(const std::string& name, const std::string& caption, ShapeStyle captionStyle) {
    return VStack(VStackOptions{HorizontalAlignment::leading, 2.0},
                  {Text(name).foregroundStyle(HierarchicalStyle::primary),
                   Text(caption).font(Font::caption()).foregroundStyle(std::move(captionStyle))})
        .frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::leading()});
}

AnyView sectionHeader(const std::string& title, const std::string& symbol) {
    return Label(title, symbol).font(Font::footnote()).foregroundStyle(HierarchicalStyle::secondary);
}

// One flag for the whole process, since the row is rebuilt with each sheet and could not remember
// by itself that it has logged.
std::atomic<bool>& airPlayPlaceholderLogged() {
    static std::atomic<bool> logged{false};
    return logged;
}

}  // namespace

// Lets a test see the first log line again even when an earlier test in the same process already
// used it up.
void AirPlayPickerRow::resetLogOnceForTesting() { airPlayPlaceholderLogged() = false; }

AnyView AirPlayPickerRow::body() const {
    return HStack(HStackOptions{VerticalAlignment::center, 14.0}, {Image::system("airplayvideo")
                                                                       .foregroundStyle(HierarchicalStyle::secondary)
                                                                       .frame(24, 24)
                                                                       .padding(Edge::leading, 2),
                                                                   Text("AirPlay").font(Font::system(17)), Spacer(),
                                                                   Image::system("chevron.right")
                                                                       .foregroundStyle(HierarchicalStyle::tertiary)
                                                                       .frame(10, 14)
                                                                       .padding(Edge::trailing, 4)})
        .frame(FlexFrame{.minHeight = 44})
        .contentShape(Rectangle())
        .onAppear([] {
            // The exchange sets the flag and returns its former value in one step, so just the
            // first appearance gets false and writes the line.
            if (!airPlayPlaceholderLogged().exchange(true))
                castLog().info("AirPlay: no route picker on this system; the row opens nothing");
        });
}

void CastPickerSheet::select(const CastDevice& device) const {
    // Returns before the dismissal too, so without a stream the tap leaves the sheet open.
    if (!streamURL) return;
    // The sheet's content type is just the fallback here: an address ending in ".ts" is announced
    // as "video/mp2t" whatever the presenter passed.
    CastRequest request{*streamURL, castContentType(*streamURL, contentType), streamHeaders};
    // Copied because the callback may run long after this call, when the device reference is no
    // longer valid.
    const std::string name = device.name;
    // The toast service outlives the sheet, which closes at once; the stream's address stays out
    // of the message and the log.
    castManager->cast(request, device, [name](std::optional<std::string> error) {
        // Success stays silent, as the manager's published state already shows the running cast.
        if (!error) return;
        castLog().error("cast to %s failed", name);
        ToastNotificationService::shared().showError("Couldn't cast to " + name, *error);
    });
    // Closes without waiting for the receiver's answer. The request has been handed over by then,
    // so tearing down the sheet cannot prevent it.
    if (onDismiss) onDismiss();
}

// Picks one of three contents in a fixed order, with a running cast taking precedence over found
// receivers. While casting, the other receivers are hidden, so switching means stopping first.
AnyView CastPickerSheet::chromecastSection() const {
    const auto active = castManager->activeDevice();
    std::vector<AnyView> rows;
    // Both conditions are needed: the row prints the device's name, and a manager may report
    // casting before it names a device, or a device before the receiver has accepted. Either case
    // falls through to the list.
    if (castManager->isCasting() && active) {
        auto manager = castManager.get();
        rows.push_back(HStack(HStackOptions{VerticalAlignment::center, 14.0},
                              {rowIcon("tv.and.mediabox.fill", Color::accentColor()),
                               titled(active->name, "Now casting", Color::accentColor()),
                               Button(
                                   ButtonRole::destructive, [manager] { manager->stopCasting(); },
                                   Text("Stop").font(Font::subheadline()).fontWeight(FontWeight::semibold))
                                   .buttonStyle(borderedButtonStyle())
                                   .tint(Color::red())}));
    } else if (const auto devices = castManager->discoveredDevices(); !devices.empty()) {
        // The row closures run after this function has returned, so they hold a copy of the sheet
        // with its stream, headers and dismissal rather than `this`.
        auto self = *this;
        // Rows are keyed by device id, so two receivers with the same name remain separate rows.
        rows.push_back(ForEach(
            devices, [](const CastDevice& d) { return d.id; },
            [self](const CastDevice& device) {
                return Button([self, device] { self.select(device); },
                              HStack(HStackOptions{VerticalAlignment::center, 14.0},
                                     {rowIcon("tv.and.mediabox", HierarchicalStyle::secondary),
                                      titled(device.name, "Chromecast", HierarchicalStyle::secondary),
                                      Image::system("chevron.right")
                                          .font(Font::caption())
                                          .foregroundStyle(HierarchicalStyle::tertiary)}));
            }));
    } else {
        // An empty list counts as still searching, not as a failure; the row stays until the
        // manager publishes a receiver or a cast.
        rows.push_back(HStack(HStackOptions{VerticalAlignment::center, 12.0},
                              {ProgressView(), Text("Searching for Chromecast devices…")
                                                   .font(Font::subheadline())
                                                   .foregroundStyle(HierarchicalStyle::secondary)})
                           .padding(EdgeInsets{4, 0, 4, 0}));
    }
    return Section(sectionHeader("Chromecast", "tv.and.mediabox"), rows);
}

AnyView CastPickerSheet::body() const {
    // The manager and the dismissal are copied into locals so that the toolbar and lifecycle
    // closures do not refer to this sheet value, which may be gone when they run.
    auto manager = castManager.get();
    auto dismiss = onDismiss;
    // Appearing starts discovery and disappearing stops it, however the sheet was closed. Nothing
    // here stops a cast, which is why it carries on after Done.
    return NavigationStack(
        List({Section(sectionHeader("AirPlay", "airplayvideo"), {AnyView(AirPlayPickerRow{})}), chromecastSection()})
            .listStyle(ListStyle::insetGrouped)
            .navigationTitle("Cast To…")
            .toolbar({ToolbarItem(ToolbarItemPlacement::topBarTrailing, Button("Done",
                                                                               [dismiss] {
                                                                                   // The dismissal is optional, and calling an empty
                                                                                   // std::function would throw.
                                                                                   if (dismiss) dismiss();
                                                                               }))})
            .onAppear([manager] { manager->startDiscovery(); })
            .onDisappear([manager] { manager->stopDiscovery(); }));
}

}  // namespace orvane
