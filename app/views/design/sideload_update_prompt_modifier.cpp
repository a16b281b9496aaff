/*
 * Builds the sheet for an optional update and the cover for a required one, and attaches both to
 * the content it is given. The checker is the one source of state: two bindings are worked out
 * from its fields, so a manifest goes to the sheet or to the cover but not to both. A check runs
 * when the content appears and again when the scene turns active. Putting an update off goes back
 * to the checker, which empties the sheet's binding, while the update button in either view leads
 * to one function that decides whether the page may be opened.
 */
#include "app/views/design/sideload_update_prompt_modifier.h"

#include "app/views/design/controls.h"
#include "app/views/design/design_tokens.h"
#include "app/views/design/theme.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/text.h"
#include "platform/oslog/logger.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {

// Built on first use and kept for the life of the process, so the returned reference stays valid.
// The colours come from the theme stored under "default", whatever the surrounding views use.
const OrvaneThemePalette& defaultPalette() {
    static const OrvaneThemePalette palette(OrvaneTheme::themeForKey("default"));
    return palette;
}

// Formats the date alone, without a time: 2025-03-14 reads "Released Mar 14, 2025" in US English.
std::string releasedLine(const foundation::Date& date) {
    foundation::DateFormatter f;
    f.setDateStyle(foundation::DateFormatter::Style::medium);
    f.setTimeStyle(foundation::DateFormatter::Style::none);
    // The manifest names a calendar day; shown as that day wherever the device is.
    f.setTimeZone(foundation::TimeZone::utc());
    return "Released " + f.string(date);
}

}  // namespace

bool openSideloadDownloadPage(const OpenURLAction& openURL, const foundation::URL& page) {
    auto scheme = page.scheme();
    if (!scheme || foundation::lowercased(*scheme) != "https" || !page.host() || page.host()->empty()) {
        // The message leaves the address out, so text that came from the manifest does not reach
        // the log from here.
        static const oslog::Logger log("com.Orvane.iptv", "SideloadUpdate");
        log.error("Refusing to open a download page that is not an https address");
        return false;
    }
    // True means only that the address was handed to the action, not that a page came up.
    openURL(page);
    return true;
}

// The row is aligned to the top, so a note that wraps keeps its dot beside the first line; the 8
// points of padding lower the 6 point dot from the top edge towards the middle of that line.
AnyView SideloadReleaseNoteRow::body() const {
    return HStack(HStackOptions{.alignment = VerticalAlignment::top, .spacing = 12},
                  {Circle().fill(defaultPalette().accent).frame(6, 6).padding(Edges(Edge::top), 8),
                   Text(text).font(OrvaneFonts::regular20()).foregroundStyle(OrvaneColors::textSecondary())});
}

AnyView SideloadReleaseNotesList::body() const {
    std::vector<AnyView> rows;
    // Rows are identified by position and not by text, so two equal notes have different ids and
    // both are shown.
    for (std::size_t i = 0; i < notes.size(); ++i)
        rows.push_back(AnyView(SideloadReleaseNoteRow{notes[i]}).id(ID(static_cast<std::int64_t>(i))));
    return VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 12}, std::move(rows))
        .frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::leading()});
}

// Adds the build only when the version text equals the running one, where the version alone would
// not tell the two apart: "1.2" over "1.2" with build 120 reads "1.2 (120)". The comparison is of
// text, not of version numbers, so "1.2.0" over "1.2" stays "1.2.0". Without an iOS entry or a
// build in it, the plain version is returned.
std::string SideloadUpdateAvailableView::displayVersion() const {
    const auto version = manifest.effectiveVersion();
    const auto* ios = manifest.ios();
    if (version == currentVersion && ios && ios->build) return version + " (" + *ios->build + ")";
    return version;
}

// The header, notes and instructions scroll, while the buttons sit below the scroll view in the
// outer stack, so they stay in reach however long the notes are.
AnyView SideloadUpdateAvailableView::body() const {
    const auto& palette = defaultPalette();
    std::vector<AnyView> header{
        HStack(HStackOptions{.spacing = 12},
               {Image::system("arrow.down.app.fill").font(OrvaneFonts::bold32()).foregroundStyle(palette.accent),
                Text("Update Available").font(OrvaneFonts::bold54()).foregroundStyle(OrvaneColors::textPrimary())}),
        Text("Orvanix " + displayVersion() + " is ready. You have " + currentVersion + ".")
            .font(OrvaneFonts::regular18())
            .foregroundStyle(OrvaneColors::textPrimary()),
    };
    // The line is left out when the manifest yields no date. It has to be added here, before the
    // header rows are moved into their stack.
    if (auto date = manifest.publishedDate())
        header.push_back(
            Text(releasedLine(*date)).font(OrvaneFonts::regular12()).foregroundStyle(OrvaneColors::textTertiary()));
    auto instructions =
        Label(Text(std::string("If you added the Orvanix source to AltStore or SideStore, update from there. "
                               "Otherwise, follow the instructions on ") +
                   sideloadInstructionsDomain + "."),
              Image::system("info.circle"))
            .font(OrvaneFonts::regular14())
            .foregroundStyle(OrvaneColors::textSecondary())
            .padding(16)
            .frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::leading()})
            .background(AnyView(RoundedRectangle(16).fill(Material::ultraThin))
                            .overlay(RoundedRectangle(16).fill(Color::white().opacity(0.2))));
    auto scroll = ScrollView(
        ScrollAxes::vertical,
        VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 24},
               {VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 8}, std::move(header))
                    .frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::leading()}),
                VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 16},
                       {Text("What's New").font(OrvaneFonts::bold32()).foregroundStyle(OrvaneColors::textPrimary()),
                        SideloadReleaseNotesList{manifest.noteLines()}}),
                instructions})
            .padding(24),
        true);
    // The button actions hold copies of the action, the page and the callback, because a tap comes
    // after this body has returned and must not depend on this view value still being there.
    const auto open = *openURL;
    const auto page = manifest.downloadPage;
    auto later = onLater;
    // The result is dropped on purpose: whether the page is opened or refused, the sheet stays up
    // until it is put off.
    auto buttons =
        VStack(VStackOptions{.spacing = 12}, {Button([open, page] { (void)openSideloadDownloadPage(open, page); },
                                                     Text("How to Update")
                                                         .font(OrvaneFonts::semibold18())
                                                         .foregroundStyle(OrvaneColors::textPrimary())
                                                         .frame(FlexFrame{.maxWidth = infinity})
                                                         .frame(std::nullopt, 54)
                                                         .background(RoundedRectangle(18).fill(palette.primary)))
                                                  .buttonStyle(plainButtonStyle()),
                                              Button(
                                                  [later] {
                                                      // The callback may be unset, and calling an empty
                                                      // std::function throws.
                                                      if (later) later();
                                                  },
                                                  Text("Later")
                                                      .font(OrvaneFonts::semibold18())
                                                      .foregroundStyle(OrvaneColors::textSecondary())
                                                      .frame(FlexFrame{.maxWidth = infinity})
                                                      .frame(std::nullopt, 54))
                                                  .buttonStyle(plainButtonStyle())})
            .padding(Edges::horizontal(), 24)
            .padding(Edges(Edge::bottom), 16);
    return VStack(VStackOptions{.spacing = 0}, {scroll, buttons})
        .presentationDragIndicator(Visibility::visible)
        .background(ColorView(palette.pageGradient).ignoresSafeArea());
}

// Offers no way past the cover: there is no "Later" button, and interactive dismissal is disabled.
// One focus state both tells the button how to draw itself and is bound to it, so the two cannot
// disagree.
AnyView SideloadUpdateRequiredView::body() const {
    const auto open = *openURL;
    const auto page = manifest.downloadPage;
    return VStack(VStackOptions{.spacing = 24},
                  {Image::system("arrow.down.app").font(Font::system(64)).foregroundStyle(OrvaneColors::textPrimary()),
                   Text("Update Required").font(OrvaneFonts::bold54()).foregroundStyle(OrvaneColors::textPrimary()),
                   Text("This version of Orvanix is no longer supported. Install version " +
                        manifest.effectiveVersion() + " to keep using the app.")
                       .font(OrvaneFonts::regular20())
                       .foregroundStyle(OrvaneColors::textSecondary())
                       .multilineTextAlignment(TextAlignment::center)
                       .frame(FlexFrame{.maxWidth = 720}),
                   OrvaneActionButton("How to Update", std::nullopt, std::nullopt, "safari", false, false,
                                      *isButtonFocused, [open, page] { (void)openSideloadDownloadPage(open, page); })
                       .focused(isButtonFocused)
                       .frame(FlexFrame{.maxWidth = 480})})
        .padding(64)
        .frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity})
        .background(ColorView(defaultPalette().pageGradient).ignoresSafeArea())
        .interactiveDismissDisabled(true);
}

namespace {

using Manifest = SideloadUpdateChecker::Manifest;

// Turns the checker's state into presentations. With a manifest and the required flag set, only
// the cover has an item; with a manifest and the flag clear, only the sheet has one; with no
// manifest neither has, whatever the flag says.
struct SideloadUpdatePrompts {
    StateObject<SideloadUpdateChecker> checker;
    Environment<ScenePhaseKey> scenePhase;
    AnyView content;

    AnyView body() const {
        // The closures below capture this pointer by value, so a checker handed in by a test lives
        // as long as a binding or a running check refers to it.
        auto c = checker.get();
        Binding<std::optional<Manifest>> sheetItem(
            [c] { return c->isUpdateRequired.get() ? std::nullopt : c->availableUpdate.get(); },
            [c](std::optional<Manifest> v) {
                // The user swiped the sheet away: the same as "Later".
                if (!v) c->dismissCurrentUpdate();
            });
        // The setter ignores what it is given, so an attempt to close the cover from the interface
        // changes nothing in the checker and the getter goes on returning the manifest.
        Binding<std::optional<Manifest>> coverItem(
            [c] { return c->isUpdateRequired.get() ? c->availableUpdate.get() : std::nullopt; },
            [](std::optional<Manifest>) {});  // only the checker closes the cover
        // Both prompts take the release label as their id, so if a check finds a different
        // release, its prompt counts as a new view and does not inherit the state of the old one.
        return content
            .sheet(sheetItem,
                   [c](const Manifest& m) {
                       return AnyView(SideloadUpdateAvailableView{
                                          m, c->currentVersion(), [c] { c->dismissCurrentUpdate(); }, {}})
                           .id(ID(m.releaseLabel()));
                   })
            .fullScreenCover(coverItem,
                             [](const Manifest& m) {
                                 return AnyView(SideloadUpdateRequiredView{m, {}, {}}).id(ID(m.releaseLabel()));
                             })
            .task([c]() -> dispatch::Task<void> { co_await c->checkForUpdate(); })
            .onChange(*scenePhase, [c](const ScenePhase& phase) {
                // Changes to other phases start no check. The first check comes from the task
                // above, since this handler reacts to changes of phase.
                if (phase != ScenePhase::active) return;
                (void)dispatch::spawn(dispatch::mainExecutor(),
                                      [c]() -> dispatch::Task<void> { co_await c->checkForUpdate(); });
            });
    }
};

}  // namespace

AnyView SideloadUpdatePromptModifier::apply(const AnyView& content) const {
    // Copied to a local so that the factory below does not capture this modifier, which is usually
    // a temporary.
    auto given = checker;
    // The shared checker is wrapped with an empty owner, which gives a pointer that counts no
    // references and deletes nothing. An ordinary shared_ptr to it would try to delete a static
    // object when its last copy went.
    StateObject<SideloadUpdateChecker> object([given] {
        if (given) return given;
        // The app's one checker, shared by every use; it lives as long as the process.
        return std::shared_ptr<SideloadUpdateChecker>(std::shared_ptr<void>(), &SideloadUpdateChecker::shared());
    });
    // The empty braces leave the scene phase to be read from the environment around the content.
    return AnyView(SideloadUpdatePrompts{object, {}, content});
}

}  // namespace orvane
