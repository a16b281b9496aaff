/*
 * Decides where a profile's settings are stored and tells the registered stores when the active
 * profile changes. ProfileDefaults picks the suite or the prefixed fallback once, at construction.
 * The registry keeps weak entries in one process-wide list, which is compacted on registration and
 * on reload.
 */
#include "app/services/playback/profile_scope.h"

#include <utility>

#include "app/services/foundation/iptv_logger.h"
#include "app/services/foundation/profile_managing.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {

std::string activeProfileIdentifier() { return ProfileManaging::shared()->storageProfileId(); }

ProfileDefaults::ProfileDefaults(const std::string& profileId) {
    store = foundation::UserDefaults::suite(suitePrefix + profileId);
    // Leaving here keeps prefix empty, so key() returns names unchanged. In the fallback, name "x"
    // of profile "kid" becomes "profile.kid.x".
    if (store) return;
    IPTVLogger::shared().logErrorMessage("Could not open defaults suite for profile " + profileId +
                                         "; falling back to prefixed standard defaults");
    // The standard defaults live for the process; the pointer only borrows them.
    store = std::shared_ptr<foundation::UserDefaults>(&foundation::UserDefaults::standard(),
                                                      [](foundation::UserDefaults*) {});
    prefix = "profile." + profileId + ".";
}

namespace {

std::vector<ProfileScopeRegistry::WeakBox>& boxes() {
    // Allocated once and never freed, so the list stays usable while other static objects are
    // being destroyed at exit.
    static auto* list = new std::vector<ProfileScopeRegistry::WeakBox>();
    return *list;
}

bool& switching() {
    static bool flag = false;
    return flag;
}

// Drops the entries of released stores, keeping the others in their order.
void compact() {
    auto& list = boxes();
    std::erase_if(list, [](const ProfileScopeRegistry::WeakBox& box) { return box.object.expired(); });
}

}  // namespace

void ProfileScopeRegistry::register_(const std::shared_ptr<ProfileScoped>& object) {
    if (!object) return;
    compact();
    for (const auto& box : boxes())
        if (box.object.lock() == object) return;
    boxes().push_back(WeakBox{object});
}

void ProfileScopeRegistry::reloadAll() {
    compact();
    // Strong references keep every store alive through both passes. They also let a store register
    // another during its callback without disturbing the loops; such a newcomer is not part of
    // this round.
    std::vector<std::shared_ptr<ProfileScoped>> live;
    for (const auto& box : boxes())
        if (auto object = box.object.lock()) live.push_back(std::move(object));
    switching() = true;
    // Two separate loops, so that no store loads new state while another still holds the old
    // profile's.
    for (const auto& object : live) object->resetForProfileSwitch();
    for (const auto& object : live) object->reloadForActiveProfile();
    switching() = false;
}

bool ProfileScopeRegistry::isProfileSwitchInProgress() { return switching(); }

const std::vector<ProfileScopeRegistry::WeakBox>& ProfileScopeRegistry::entries() { return boxes(); }

void ProfileScopeRegistry::removeAllForTesting() { boxes().clear(); }

}  // namespace orvane
