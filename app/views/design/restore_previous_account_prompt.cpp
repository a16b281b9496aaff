/*
 * Builds the card on which the user ticks the leftover data to keep, and passes the decision to
 * the caller; nothing is restored or deleted here. The ticked ids live in one selection state,
 * which is filled with all items when the card first appears and changed by toggle() afterwards.
 * The rows, the primary button's title and the continue callback read that same state. While the
 * guard reports that it is resolving, both buttons are disabled.
 */
#include "app/views/design/restore_previous_account_prompt.h"

#include "app/views/design/controls.h"
#include "app/views/design/design_tokens.h"
#include "app/views/design/theme.h"
#include "app/views/design/typography.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {
// Pass false for applyColor where the caller sets its own color, as the row icons do, or leaves it
// open, as the button titles do.
AnyView styled(const AnyView& v, OrvaneFontStyle style, bool applyColor) {
    AnyView out = v.font(style.font());
    return applyColor ? out.foregroundStyle(style.color()) : out;
}
}  // namespace

// The returned pointers are string literals, so they stay valid for as long as the program runs.
const char* RestorePreviousAccountPrompt::symbol(const FreshInstallGuard::LeftoverItem& item) {
    using Item = FreshInstallGuard::LeftoverItem;
    return std::visit(
        [](const auto& v) -> const char* {
            using T = std::decay_t<decltype(v)>;
            // The type is decayed because the visitor takes a const reference, which would match
            // none of these comparisons. The last return serves each remaining alternative, so a
            // newly added kind compiles without complaint and gets the people symbol until it has
            // a line here.
            if constexpr (std::is_same_v<T, Item::Rezur>) return "sparkles.tv";
            if constexpr (std::is_same_v<T, Item::Dashboard>) return "rectangle.connected.to.line.below";
            if constexpr (std::is_same_v<T, Item::Playlists>) return "list.bullet.rectangle.portrait.fill";
            return "person.2.fill";
        },
        item.value());
}

// Resolving takes precedence over the selection. An empty selection is a valid answer, so the
// button stays usable and only its wording changes.
std::string RestorePreviousAccountPrompt::primaryTitle() const {
    if (guardState->isResolving.get()) return "Applying…";
    return selection->empty() ? "Continue Without Restoring" : "Restore Selected";
}

// The caller passes the state the row was drawn with. If that is out of date, erasing a missing id
// or inserting a present one leaves the set as it was. The set is copied, edited and assigned back
// whole, so the change goes through the state object.
void RestorePreviousAccountPrompt::toggle(const std::string& id, bool wasSelected) const {
    auto next = *selection;
    if (wasSelected)
        next.erase(id);
    else
        next.insert(id);
    selection = next;
}

AnyView RestorePreviousAccountPrompt::row(const FreshInstallGuard::LeftoverItem& item) const {
    // This id is the key in the selection and also the row's identity, so items need distinct ids;
    // two with the same id would be ticked and unticked together.
    const std::string id = item.id();
    const bool isSelected = selection->count(id) > 0;
    const auto focus = *focusedControl;
    // The focus is optional, and with nothing focused no row is highlighted.
    const bool isFocused = focus && *focus == Control::item(id);
    std::vector<AnyView> texts{styled(Text(item.title()), OrvaneFontStyle::Named::label, true)};
    if (auto detail = item.detail())
        texts.push_back(styled(Text(*detail), OrvaneFontStyle::Named::caption, false)
                            .foregroundStyle(Color::white().opacity(0.5))
                            .lineLimit(2));
    // The fixed icon width keeps the titles aligned across symbols of different widths. The border
    // is drawn in both focus states, clear when unfocused.
    auto label =
        HStack(HStackOptions{.alignment = VerticalAlignment::center, .spacing = 16},
               {styled(Image::system(symbol(item)), OrvaneFontStyle::Named::label, false)
                    .foregroundStyle(system_colors::blue())
                    .frame(28, std::nullopt),
                VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 4}, std::move(texts)),
                Spacer(12),
                styled(Image::system(isSelected ? "checkmark.circle.fill" : "circle"), OrvaneFontStyle::Named::label,
                       false)
                    .foregroundStyle(isSelected ? system_colors::green() : Color::white().opacity(0.5))})
            .padding(16)
            .frame(FlexFrame{.maxWidth = infinity, .alignment = Alignment::leading()})
            .background(RoundedRectangle(16).fill(Color::white().opacity(isFocused ? 0.18 : 0.06)))
            .overlay(RoundedRectangle(16).stroke(isFocused ? Color::white() : Color::clear(), 2))
            .contentShape(RoundedRectangle(16));
    // The action runs after this function has returned, so it holds copies of the view and the id
    // instead of references to them.
    AnyView button =
        Button([self = *this, id, isSelected] { self.toggle(id, isSelected); }, label).buttonStyle(TVOSButtonStyle{});
    // The tick is only an image, so the selected state is also given to assistive technology as a
    // value.
    if (isSelected) button = button.accessibilityValue("selected");
    return button.id(ID(id));
}

AnyView RestorePreviousAccountPrompt::body() const {
    const bool resolving = guardState->isResolving.get();
    const auto focus = *focusedControl;
    std::vector<AnyView> rows;
    for (const auto& item : items) rows.push_back(row(item));
    auto cont = onContinue;
    auto fresh = onStartFresh;
    // This copies the state handle, not the set, so the button's action reads the ids ticked at
    // the moment of the tap.
    auto chosen = selection;
    auto card =
        VStack(VStackOptions{.spacing = 24},
               {Image::system("icloud.and.arrow.down")
                    .font(Font::system(44, FontWeight::light))
                    .foregroundStyle(system_colors::blue()),
                styled(Text("Restore Your Previous Setup?"), OrvaneFontStyle::Named::sectionTitle, true),
                styled(Text("This device was reinstalled, but some of your data was still saved. Choose what to bring "
                            "back — anything you leave off is removed and you'll start that part fresh."),
                       OrvaneFontStyle::Named::caption, true)
                    .foregroundStyle(Color::white().opacity(0.5))
                    .multilineTextAlignment(TextAlignment::center)
                    .frame(FlexFrame{.maxWidth = 460}),
                VStack(VStackOptions{.spacing = 8}, std::move(rows)).frame(FlexFrame{.maxWidth = 460}),
                VStack(VStackOptions{.spacing = 16},
                       {Button(
                            [cont, chosen] {
                                // The callbacks are optional, and calling an empty std::function
                                // would throw. The set may be empty, which means that nothing is
                                // to be restored.
                                if (cont) cont(*chosen);
                            },
                            styled(Text(primaryTitle()), OrvaneFontStyle::Named::button, false)
                                .frame(FlexFrame{.maxWidth = infinity}))
                            .buttonStyle(OrvaneButtonStyle{OrvaneButtonStyle::Style::primary,
                                                           focus && *focus == Control::restore()})
                            .disabled(resolving),
                        Button(
                            [fresh] {
                                // No ids are passed, so rows that are still ticked have no
                                // influence on starting fresh.
                                if (fresh) fresh();
                            },
                            styled(Text("Start Fresh"), OrvaneFontStyle::Named::buttonSecondary, false)
                                .frame(FlexFrame{.maxWidth = infinity}))
                            .buttonStyle(OrvaneButtonStyle{OrvaneButtonStyle::Style::secondary,
                                                           focus && *focus == Control::startFresh()})
                            .disabled(resolving)})
                    .frame(FlexFrame{.maxWidth = 360})})
            .padding(32)
            .frame(FlexFrame{.maxWidth = 560})
            .background(AnyView(RoundedRectangle(24).fill(Material::ultraThin))
                            .overlay(RoundedRectangle(24).fill(Color::white().opacity(0.2))));
    // The dimming layer ignores the safe area to cover the whole screen, while the card stays
    // inside it.
    return ZStack({ColorView(Color::black().opacity(0.7)).ignoresSafeArea(), card}).onAppear([self = *this] {
        // A view can appear more than once. Without this flag, a user who had unticked one of
        // three items would find all three ticked again after the card reappeared.
        if (*self.hasSeededSelection) return;
        self.hasSeededSelection = true;
        std::set<std::string> all;
        // These must be the same ids that row() looks up, or the rows would start unticked.
        for (const auto& item : self.items) all.insert(item.id());
        self.selection = all;
    });
}

}  // namespace orvane
