#pragma once

// The content lock in front of the user: the menu entries ("Lock" / "Unlock", "Remove Lock PIN"),
// the full-screen PIN prompt the lock asks for, and the PIN pad it shows. Main executor only.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/views/design/content_lock_manager.h"
#include "platform/combine/published.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// Whether the active profile is a kids profile (nothing when no profile is active); what the lock
// entries need of the profile manager until it exists.
class ActiveProfileSource : public combine::ObservableObject {
public:
    combine::Published<std::optional<bool>> activeProfileIsKids{this, std::nullopt};
};

// A PIN pad of four digits. For `createPIN` it takes the PIN twice and hands it on once both agree.
// Otherwise each entry goes to `onSubmit`; a refused one shows "Incorrect PIN". With `lock` set the
// wrong-PIN count and lockout are the lock's (kept across prompts and restarts); without, the pad
// counts for itself: five refusals block entry for 30 seconds.
struct ProfilePINEntryView {
    struct Purpose {
        enum class Kind { unlockProfile, confirmOwnerAction, exitKidsProfile, createPIN };
        Kind kind = Kind::confirmOwnerAction;
        std::string text;  // the profile name, or the title of an owner action
        static Purpose unlockProfile(std::string name) { return {Kind::unlockProfile, std::move(name)}; }
        static Purpose confirmOwnerAction(std::string title) { return {Kind::confirmOwnerAction, std::move(title)}; }
        static Purpose exitKidsProfile() { return {Kind::exitKidsProfile, {}}; }
        static Purpose createPIN() { return {Kind::createPIN, {}}; }
    };
    static constexpr std::size_t pinLength = 4;

    Purpose purpose;
    std::function<bool(const std::string&)> onSubmit;
    std::function<void()> onCancel;
    std::shared_ptr<ContentLockManager> lock = nullptr;

    ui::State<std::string> entry{std::string()};
    ui::State<std::optional<std::string>> firstEntry{std::nullopt};
    ui::State<std::optional<std::string>> message{std::nullopt};
    ui::State<int> failures{0};
    ui::State<std::optional<double>> blockedUntil{std::nullopt};  // dispatch clock, seconds
    ui::State<int> tick{0};

    ui::AnyView body() const;
    std::string title() const;
    // Seconds left of a block on entry, or nothing.
    std::optional<double> blockRemaining() const;
    void press(const std::string& digit) const;
    void deleteBackward() const;

private:
    void submit(const std::string& pin) const;
    void reject() const;
};

struct ContentLockMenuItems {
    ui::ObservedObject<ContentLockManager> lock;
    ui::ObservedObject<ActiveProfileSource> profileManager;
    ui::AnyView body() const;
};

// Presents the PIN prompt over the content whenever the lock asks for one.
struct ContentLockPromptModifier {
    std::shared_ptr<ContentLockManager> lock;
    ui::AnyView apply(const ui::AnyView& content) const;
};
ui::AnyView contentLockPromptScreen(const std::shared_ptr<ContentLockManager>& lock, ContentLockManager::Prompt prompt);

}  // namespace orvane
