#pragma once

// The update prompts of side-loaded copies: the optional "Update Available" sheet and the
// mandatory "Update Required" cover, driven by the update checker. Neither downloads anything:
// "How to Update" opens the manifest's download page, and only an https one. Main executor only.

#include <memory>
#include <string>
#include <vector>

#include "app/services/foundation/sideload_update_checker.h"
#include "platform/ui/environment.h"
#include "platform/ui/focus.h"
#include "platform/ui/state.h"
#include "platform/ui/view.h"

namespace orvane {

// The maker's web site named at the end of the side-loading instructions (a setting of the build).
inline constexpr const char* sideloadInstructionsDomain = "orvane.app";

// Opens a manifest's download page, unless it is not an https address: the manifest comes from the
// network, and an address of another scheme (a custom app scheme, javascript:, plain http) is not
// something to hand to the system. False when refused.
bool openSideloadDownloadPage(const ui::OpenURLAction& openURL, const foundation::URL& page);

struct SideloadReleaseNoteRow {
    std::string text;
    ui::AnyView body() const;
};

struct SideloadReleaseNotesList {
    std::vector<std::string> notes;
    ui::AnyView body() const;
};

struct SideloadUpdateAvailableView {
    SideloadUpdateChecker::Manifest manifest;
    std::string currentVersion;
    std::function<void()> onLater;
    ui::Environment<ui::OpenURLKey> openURL;

    std::string displayVersion() const;
    ui::AnyView body() const;
};

struct SideloadUpdateRequiredView {
    SideloadUpdateChecker::Manifest manifest;
    ui::Environment<ui::OpenURLKey> openURL;
    ui::FocusState<bool> isButtonFocused;

    ui::AnyView body() const;
};

// Applied once to the root content: checks when it comes on screen and whenever the scene becomes
// active, and presents the sheet or the cover the checker's result calls for.
struct SideloadUpdatePromptModifier {
    // The app's one checker unless a test hands in its own.
    std::shared_ptr<SideloadUpdateChecker> checker = nullptr;
    ui::AnyView apply(const ui::AnyView& content) const;
};

}  // namespace orvane
