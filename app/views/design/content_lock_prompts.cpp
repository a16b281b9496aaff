/*
 * Puts the content lock on screen: menu entries, a PIN pad and the full-screen cover that holds
 * it. A menu entry calls toggleLock, which may set the lock's prompt; the presenter observes the
 * lock and shows the cover while a prompt is set. In the pad a digit goes through press, and the
 * fourth one through submit to the owner's callback, with reject handling a refusal. Success in
 * the lock, or Cancel, clears the prompt and so closes the cover. The pad's fields are UI state,
 * which is why its const methods can change them.
 */
#include "app/views/design/content_lock_prompts.h"

#include <chrono>
#include <cmath>

#include "app/views/design/design_tokens.h"
#include "app/views/design/theme.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/sleep.h"
#include "platform/dispatch/task.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace {
// The pad's own block is measured on this clock, while a lock measures its lockout with its own
// time source. The two values are not interchangeable.
double clockSeconds() { return std::chrono::duration<double>(dispatch::clock().now().sinceEpoch()).count(); }
}  // namespace

// ---- PIN pad

std::string ProfilePINEntryView::title() const {
    using K = Purpose::Kind;
    switch (purpose.kind) {
        case K::createPIN:
            // A stored first entry is the only sign that the pad is on its second pass.
            return *firstEntry ? "Re-enter your PIN" : "Create a PIN";
        case K::confirmOwnerAction:
            return purpose.text;
        case K::unlockProfile:
            return "Enter the PIN for " + purpose.text;
        case K::exitKidsProfile:
            return "Enter your PIN to leave the kids profile";
    }
    // Reached only if the kind holds a value outside the enum.
    return {};
}

std::optional<double> ProfilePINEntryView::blockRemaining() const {
    // Creating a PIN is excluded even when a lock is set, matching the same test in reject(): the
    // side that counts failures must also be the one asked about the block.
    if (lock && purpose.kind != Purpose::Kind::createPIN) return lock->lockoutRemaining();
    if (!*blockedUntil) return std::nullopt;
    const double left = **blockedUntil - clockSeconds();
    // An expired end is read as no block, so nothing has to reset blockedUntil.
    return left > 0 ? std::optional(left) : std::nullopt;
}

void ProfilePINEntryView::reject() const {
    entry = std::string();
    message = std::string("Incorrect PIN");
    // A lock keeps its own count (it counted in its check); the pad counts only for itself.
    if (lock && purpose.kind != Purpose::Kind::createPIN) return;
    const int count = *failures + 1;
    // The fifth refusal resets the count as it starts the block, so five more tries follow the 30
    // seconds.
    if (count >= ContentLockManager::maxFailedAttempts) {
        failures = 0;
        blockedUntil = clockSeconds() + ContentLockManager::lockoutSeconds;
    } else {
        failures = count;
    }
}

// Called by press() once the entry has its full length. Each path out of here empties the entry,
// leaving the pad ready for the next digit.
void ProfilePINEntryView::submit(const std::string& pin) const {
    if (purpose.kind == Purpose::Kind::createPIN) {
        if (!*firstEntry) {
            firstEntry = pin;
            entry = std::string();
            message = std::nullopt;
            return;
        }
        if (**firstEntry == pin) {
            entry = std::string();
            // The answer is not used: setPIN closes the prompt itself when it succeeds. After a
            // refusal the pad stays up with the first entry kept, so the PIN can be repeated.
            if (onSubmit) (void)onSubmit(pin);
            return;
        }
        // A mismatch starts over from the first entry: 1111 then 2222 forgets both and the title
        // returns to "Create a PIN". It also counts as a refusal, so five mismatches block the
        // pad.
        firstEntry = std::nullopt;
        reject();
        return;
    }
    // Without a callback no PIN can be accepted, and the entry is treated as refused.
    if (onSubmit && onSubmit(pin)) {
        entry = std::string();
        failures = 0;
        message = std::nullopt;
        return;
    }
    reject();
}

void ProfilePINEntryView::press(const std::string& digit) const {
    if (blockRemaining()) return;
    std::string next = *entry + digit;
    if (next.size() > pinLength) return;
    // Stored before submitting, because submit() empties the entry. In the other order the four
    // digits would be written back afterwards.
    entry = next;
    if (next.size() == pinLength) submit(next);
}

void ProfilePINEntryView::deleteBackward() const {
    if (entry->empty()) return;
    std::string next = *entry;
    next.pop_back();
    entry = next;
}

AnyView ProfilePINEntryView::body() const {
    (void)*tick;
    // Read once, so that the text, the disabled keys and the countdown task agree within one
    // drawing.
    const auto blocked = blockRemaining();
    std::vector<AnyView> dots;
    for (std::size_t i = 0; i < pinLength; ++i)
        dots.push_back(Circle().fill(i < entry->size() ? Color::white() : Color::white().opacity(0.2)).frame(14, 14));
    std::optional<std::string> status = message.get();
    // Rounded up, so 29.2 shows as 30s and the last fraction of a second as 1s, not 0s. The
    // countdown takes the place of "Incorrect PIN".
    if (blocked)
        status = "Too many attempts. Try again in " + std::to_string(static_cast<int>(std::ceil(*blocked))) + "s";

    auto key = [this](const std::string& digit) {
        // The action runs after body() has returned, so it holds a copy of the view instead of the
        // pointer that the helper itself uses.
        return Button([self = *this, digit] { self.press(digit); },
                      Text(digit)
                          .font(OrvaneFonts::semibold20())
                          .foregroundStyle(OrvaneColors::textPrimary())
                          .frame(72, 56)
                          .background(RoundedRectangle(14).fill(Color::white().opacity(0.08))))
            .buttonStyle(plainButtonStyle());
    };
    std::vector<AnyView> rows;
    for (int r = 0; r < 3; ++r) {
        std::vector<AnyView> row;
        // Gives 1 to 9 row by row: r = 2 and c = 1 make 7. The 0 sits in the last row between
        // Cancel and Delete.
        for (int c = 1; c <= 3; ++c) row.push_back(key(std::to_string(r * 3 + c)));
        rows.push_back(HStack(HStackOptions{.spacing = 12}, std::move(row)));
    }
    auto cancel = onCancel;
    rows.push_back(HStack(HStackOptions{.spacing = 12}, {Button("Cancel",
                                                                [cancel] {
                                                                    if (cancel) cancel();
                                                                })
                                                             .buttonStyle(plainButtonStyle())
                                                             .foregroundStyle(OrvaneColors::textSecondary())
                                                             .frame(72, 56),
                                                         key("0"),
                                                         Button([self = *this] { self.deleteBackward(); },
                                                                Image::system("delete.left")
                                                                    .font(OrvaneFonts::semibold20())
                                                                    .foregroundStyle(OrvaneColors::textSecondary()))
                                                             .buttonStyle(plainButtonStyle())
                                                             .accessibilityLabel("Delete")
                                                             .frame(72, 56)}));

    // With no status a single space is drawn in a clear colour, so the line keeps its height and
    // the keys do not move when a message appears.
    std::vector<AnyView> content{
        Image::system("lock.fill").font(Font::system(36, FontWeight::semibold)).foregroundStyle(Color::white()),
        Text(title())
            .font(OrvaneFonts::bold32())
            .foregroundStyle(OrvaneColors::textPrimary())
            .multilineTextAlignment(TextAlignment::center),
        HStack(HStackOptions{.spacing = 16}, std::move(dots)),
        Text(status.value_or(" "))
            .font(OrvaneFonts::regular18())
            .foregroundStyle(blocked || status ? OrvaneColors::warning() : Color::clear()),
        VStack(VStackOptions{.spacing = 12}, std::move(rows)).disabled(blocked.has_value()),
    };
    AnyView view = VStack(VStackOptions{.spacing = 20}, std::move(content));
    if (blocked) {
        // Re-draws the countdown once a second on the dispatch clock until entry opens again.
        view = view.task(ID(*tick), [self = *this]() -> dispatch::Task<void> {
            co_await dispatch::sleep(std::chrono::seconds(1));
            // The task is keyed by this value, so raising it redraws the pad and starts the next
            // one-second wait. Once the block is over the redraw attaches no task and the ticking
            // ends.
            self.tick = *self.tick + 1;
        });
    }
    return view;
}

// ---- menu entries

AnyView ContentLockMenuItems::body() const {
    // With no profile manager or no active profile the entries are shown; only a known kids
    // profile hides them.
    if (profileManager.get() && profileManager->activeProfileIsKids.get().value_or(false)) return EmptyView();
    auto l = lock.get();
    std::vector<AnyView> items;
    if (l->isLocked.get())
        items.push_back(Button("Unlock", "lock.open.fill", [l] { l->toggleLock(); }));
    else
        items.push_back(Button("Lock", "lock.fill", [l] { l->toggleLock(); }));
    // Matches the guard in removePIN, which does nothing while locked.
    if (!l->isLocked.get() && l->hasPIN())
        items.push_back(Button(
            ButtonRole::destructive, [l] { l->removePIN(); }, Label("Remove Lock PIN", "lock.slash")));
    return Group(std::move(items));
}

// ---- prompt

AnyView contentLockPromptScreen(const std::shared_ptr<ContentLockManager>& lock, ContentLockManager::Prompt prompt) {
    // Looked up by key, so the prompt keeps the default theme's background whichever theme is
    // current.
    const OrvaneThemePalette palette(OrvaneTheme::themeForKey("default"));
    ProfilePINEntryView pad;
    if (prompt == ContentLockManager::Prompt::unlock) {
        pad.purpose = ProfilePINEntryView::Purpose::confirmOwnerAction("Enter your PIN to unlock");
        pad.onSubmit = [lock](const std::string& pin) { return lock->verifyPIN(pin); };
        // Makes the pad show the lock's own lockout. Otherwise it would count separately, and a
        // reopened prompt would look open while the lock still refused.
        pad.lock = lock;
    } else {
        // The pad gets no lock here, so mismatched entries count in the pad and do not touch the
        // stored wrong-PIN count.
        pad.purpose = ProfilePINEntryView::Purpose::createPIN();
        pad.onSubmit = [lock](const std::string& pin) { return lock->setPIN(pin); };
    }
    // Clears only the request; whether content is locked stays as it was.
    pad.onCancel = [lock] { lock->prompt = std::nullopt; };
    return ZStack({
                      ColorView(palette.pageGradient).ignoresSafeArea(),
                      ColorView(palette.pageBase.opacity(0.5)).ignoresSafeArea(),
                      AnyView(pad).padding(16),
                  })
        .colorScheme(ColorScheme::dark);
}

namespace {
// Observes the lock so that a prompt it asks for is presented at once.
struct ContentLockPromptPresenter {
    ObservedObject<ContentLockManager> lock;
    AnyView content;
    AnyView body() const {
        auto l = lock.get();
        // The binding works through the lock's prompt: a value presents the matching screen and an
        // empty one dismisses it.
        return content.fullScreenCover(
            bindingTo(l, &ContentLockManager::prompt),
            [l](const ContentLockManager::Prompt& p) { return contentLockPromptScreen(l, p); });
    }
};
}  // namespace

AnyView ContentLockPromptModifier::apply(const AnyView& content) const {
    return AnyView(ContentLockPromptPresenter{lock, content});
}

}  // namespace orvane
