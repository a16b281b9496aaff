/*
 * Holds the process-wide profile manager behind a mutex, creating a default holder on first use;
 * callers get shared ownership, so a replaced manager lives while someone holds it.
 */
#include "app/services/foundation/profile_managing.h"

#include <mutex>

namespace orvane {

namespace {
std::mutex& installMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<ProfileManaging>& installed() {
    static std::shared_ptr<ProfileManaging> manager = std::make_shared<StorageProfileIdHolder>();
    return manager;
}
}  // namespace

std::shared_ptr<ProfileManaging> ProfileManaging::shared() {
    std::lock_guard lock(installMutex());
    return installed();
}

std::shared_ptr<ProfileManaging> ProfileManaging::install(std::shared_ptr<ProfileManaging> manager) {
    if (!manager) manager = std::make_shared<StorageProfileIdHolder>();
    std::lock_guard lock(installMutex());
    // After the swap `manager` is the previous one, returned and never destroyed under the lock.
    std::swap(installed(), manager);
    return manager;
}

}  // namespace orvane
