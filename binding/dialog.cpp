/*
 * Gives each native dialog a handle that can be answered once, and ties an app's dialog sink to an
 * instance. forNative finds or creates the handle in a registry keyed by native id, and every
 * answer goes through takePointer, which empties the handle before the engine is called. Both hold
 * the registry lock, so a lookup cannot interleave with an answer.
 */
#include "binding/dialog.h"

#include <climits>
#include <mutex>
#include <unordered_map>

#include "binding/vlc_instance.h"

namespace tesmora {

namespace {

// Native dialog id -> its live handle. Native ids are reused once answered, so an entry only
// stands for a dialog while its handle is unanswered.
std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}

// A template because Storage is private to DialogID and cannot be named here. The map is never
// destroyed, so it stays usable during static destruction. Its weak pointers leave the handles'
// lifetime to their holders.
template <typename Storage>
std::unordered_map<std::uintptr_t, std::weak_ptr<Storage>>& registry() {
    static auto* map = new std::unordered_map<std::uintptr_t, std::weak_ptr<Storage>>();
    return *map;
}

}  // namespace

DialogID DialogID::forNative(std::uintptr_t key, const std::shared_ptr<NativeDialogAnswerer>& answerer) {
    std::lock_guard<std::mutex> g(registryLock());
    auto& map = registry<Storage>();
    auto it = map.find(key);
    if (it != map.end()) {
        if (auto live = it->second.lock(); live && live->pointer.load() != 0) return DialogID(live);
    }
    auto storage = std::make_shared<Storage>();
    storage->key = key;
    storage->pointer = key;
    storage->answerer = answerer;
    map[key] = storage;
    return DialogID(storage);
}

std::uintptr_t DialogID::takePointer() const {
    std::lock_guard<std::mutex> g(registryLock());
    // The exchange lets one caller get the id; later callers get 0.
    std::uintptr_t id = storage_->pointer.exchange(0);
    auto& map = registry<Storage>();
    auto it = map.find(storage_->key);
    // Erase only an entry that still refers to this storage, so that a newer handle under the same
    // key stays registered.
    if (id != 0 && it != map.end() && it->second.lock() == storage_) map.erase(it);
    return id;
}

bool DialogID::postLogin(const std::string& username, const std::string& password) const {
    std::uintptr_t id = takePointer();
    // The handle is spent even if the engine refuses the answer, so a false result cannot be
    // retried.
    return id != 0 && storage_->answerer->postLogin(id, username, password) == 0;
}

bool DialogID::postAction(std::int64_t action) const {
    // Checked before consuming: a number that cannot be an action leaves the dialog answerable.
    if (action < INT_MIN || action > INT_MAX) return false;
    std::uintptr_t id = takePointer();
    return id != 0 && storage_->answerer->postAction(id, static_cast<int>(action)) == 0;
}

bool DialogID::dismiss() const {
    std::uintptr_t id = takePointer();
    return id != 0 && storage_->answerer->dismiss(id) == 0;
}

DialogHandler::DialogHandler(std::shared_ptr<VLCInstance> instance, DialogSink sink) : instance_(std::move(instance)) {
    registered_ = instance_->engine().setDialogSink(std::move(sink));
}

DialogHandler::~DialogHandler() {
    // A handler that was refused must not clear the sink of the one that holds the registration.
    if (registered_) instance_->engine().clearDialogSink();
}

}  // namespace tesmora
