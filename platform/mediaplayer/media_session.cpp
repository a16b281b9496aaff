/*
 * Counts reads and writes of a model's properties, notifies observers of the writes, and lets a
 * session count those notifications while it lives. Activation requests go through one
 * process-wide record of counts and refusals, guarded by a mutex. The registrar has no lock of its
 * own.
 */
#include "platform/mediaplayer/media_session.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace mediaplayer {

void ObservationRegistrar::access(std::string_view property) const {
    auto it = accesses_.find(property);
    if (it == accesses_.end()) it = accesses_.emplace(std::string(property), 0).first;
    ++it->second;
}

void ObservationRegistrar::withMutation(std::string_view property, const std::function<void()>& change) {
    // The change runs first, so observers read the new value. If it throws, nothing is counted and
    // nobody is told.
    change();
    auto it = mutations_.find(property);
    if (it == mutations_.end()) it = mutations_.emplace(std::string(property), 0).first;
    ++it->second;
    // Looping over a copy lets an observer add or remove observers from its callback without
    // invalidating the loop. Such a change takes effect from the next mutation.
    auto copy = observers_;
    for (auto& [id, observer] : copy) observer(property);
}

ObservationRegistrar::ObserverId ObservationRegistrar::observe(std::function<void(std::string_view)> observer) {
    // Ids count up from 1 and are not reused on removal, so an old id cannot remove a newer
    // observer.
    auto id = next_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void ObservationRegistrar::removeObserver(ObserverId id) {
    std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

std::size_t ObservationRegistrar::accessCount(std::string_view property) const {
    auto it = accesses_.find(property);
    return it == accesses_.end() ? 0 : it->second;
}

std::size_t ObservationRegistrar::mutationCount(std::string_view property) const {
    auto it = mutations_.find(property);
    return it == mutations_.end() ? 0 : it->second;
}

ArtworkRepresentation ArtworkRepresentation::fromImage(ArtworkImage image) {
    if (!image.pixels) throw std::invalid_argument("The image has no pixels");
    return ArtworkRepresentation{std::move(image)};
}

namespace {
struct Requests {
    std::mutex mutex;
    std::optional<std::string> systemRefusal, applicationRefusal;
    std::size_t system = 0, application = 0;
};
Requests& requests() {
    // Allocated once and never destroyed, so it stays usable while other static objects are torn
    // down.
    static Requests* r = new Requests();
    return *r;
}
}  // namespace

MediaSession::MediaSession(std::shared_ptr<MediaSessionRepresentable> model) : model_(std::move(model)) {
    // The callback holds this session's address, so the destructor has to remove it. A null model
    // is accepted and leaves the session without an observer.
    if (model_) observer_ = model_->observationRegistrar().observe([this](std::string_view) { ++changes_; });
}

MediaSession::~MediaSession() {
    if (model_) model_->observationRegistrar().removeObserver(observer_);
}

dispatch::Task<void> MediaSession::requestToBecomeSystemPrimary() {
    std::optional<std::string> refusal;
    {
        auto& r = requests();
        std::lock_guard lock(r.mutex);
        // A request is counted even if it is then refused. The reason is copied under the lock and
        // stays set, so later requests are refused too until the hook clears it.
        ++r.system;
        refusal = r.systemRefusal;
    }
    if (refusal) throw std::runtime_error(*refusal);
    co_return;
}

dispatch::Task<void> MediaSession::requestToBecomeApplicationPrimary() {
    std::optional<std::string> refusal;
    {
        auto& r = requests();
        std::lock_guard lock(r.mutex);
        ++r.application;
        refusal = r.applicationRefusal;
    }
    if (refusal) throw std::runtime_error(*refusal);
    co_return;
}

void MediaSession::setSystemPrimaryRefusal(std::optional<std::string> reason) {
    std::lock_guard lock(requests().mutex);
    requests().systemRefusal = std::move(reason);
}

void MediaSession::setApplicationPrimaryRefusal(std::optional<std::string> reason) {
    std::lock_guard lock(requests().mutex);
    requests().applicationRefusal = std::move(reason);
}

std::size_t MediaSession::systemPrimaryRequests() {
    std::lock_guard lock(requests().mutex);
    return requests().system;
}

std::size_t MediaSession::applicationPrimaryRequests() {
    std::lock_guard lock(requests().mutex);
    return requests().application;
}

void MediaSession::resetRequestCounts() {
    std::lock_guard lock(requests().mutex);
    // Only the counts go back to zero; refusals stay in force.
    requests().system = requests().application = 0;
}

}  // namespace mediaplayer
