/*
 * Holds one dictionary, a playback state and the time the dictionary was assigned, all behind one
 * mutex, and tells observers after a change. Setters store under the lock, release it and then
 * call notify(), so observers can read the centre back on the same thread. Readers get copies and
 * take typed values out of them with the info functions.
 */
#include "platform/mediaplayer/now_playing_info_center.h"

#include "platform/dispatch/clock.h"

namespace mediaplayer {

namespace {
// An absent key and a value of another type both give nullptr. The map's transparent comparator
// allows a string_view lookup without building a string. The pointer is into the map, so the
// public readers copy the value out.
template <class T>
const T* find(const NowPlayingInfo& info, std::string_view key) {
    auto it = info.find(key);
    return it == info.end() ? nullptr : std::get_if<T>(&it->second);
}
}  // namespace

std::optional<std::string> infoString(const NowPlayingInfo& info, std::string_view key) {
    if (auto* v = find<std::string>(info, key)) return *v;
    return std::nullopt;
}

// A bool is not accepted as a number. Integers beyond 2^53 may be rounded by the conversion to
// double.
std::optional<double> infoNumber(const NowPlayingInfo& info, std::string_view key) {
    if (auto* v = find<double>(info, key)) return *v;
    if (auto* v = find<float>(info, key)) return static_cast<double>(*v);
    if (auto* v = find<std::int64_t>(info, key)) return static_cast<double>(*v);
    if (auto* v = find<std::uint64_t>(info, key)) return static_cast<double>(*v);
    return std::nullopt;
}

std::optional<bool> infoBool(const NowPlayingInfo& info, std::string_view key) {
    if (auto* v = find<bool>(info, key)) return *v;
    return std::nullopt;
}

std::optional<foundation::Date> infoDate(const NowPlayingInfo& info, std::string_view key) {
    if (auto* v = find<foundation::Date>(info, key)) return *v;
    return std::nullopt;
}

std::shared_ptr<const MPMediaItemArtwork> infoArtwork(const NowPlayingInfo& info, std::string_view key) {
    if (auto* v = find<std::shared_ptr<const MPMediaItemArtwork>>(info, key)) return *v;
    return nullptr;
}

MPNowPlayingInfoCenter& MPNowPlayingInfoCenter::defaultCenter() {
    static MPNowPlayingInfoCenter* centre = new MPNowPlayingInfoCenter();  // never destroyed
    return *centre;
}

std::optional<NowPlayingInfo> MPNowPlayingInfoCenter::nowPlayingInfo() const {
    std::lock_guard lock(mutex_);
    return info_;
}

void MPNowPlayingInfoCenter::setNowPlayingInfo(std::optional<NowPlayingInfo> info) {
    // The dictionary and its time are stored under the same lock. Assigning nullopt also renews
    // the time and counts as an assignment.
    auto now = dispatch::clock().wallNow();
    {
        std::lock_guard lock(mutex_);
        info_ = std::move(info);
        assignedAt_ = now;
        ++assignments_;
    }
    notify();
}

MPNowPlayingPlaybackState MPNowPlayingInfoCenter::playbackState() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// Leaves assignedAt_ alone, so movement is still measured from the last dictionary, not from the
// state change. Setting the same state again still notifies.
void MPNowPlayingInfoCenter::setPlaybackState(MPNowPlayingPlaybackState state) {
    {
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    notify();
}

foundation::Date MPNowPlayingInfoCenter::infoAssignedAt() const {
    std::lock_guard lock(mutex_);
    return assignedAt_;
}

std::size_t MPNowPlayingInfoCenter::assignmentCount() const {
    std::lock_guard lock(mutex_);
    return assignments_;
}

MPNowPlayingInfoCenter::ObserverId MPNowPlayingInfoCenter::addObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    auto id = nextObserver_++;
    // Shared ownership keeps a callback alive while notify() runs it, even if it is removed
    // meanwhile.
    observers_.emplace_back(id, std::make_shared<std::function<void()>>(std::move(observer)));
    return id;
}

// An unknown id is ignored. Ids start at 1 and count up, so 0 matches no observer.
void MPNowPlayingInfoCenter::removeObserver(ObserverId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

// Works on a copy of the list, so observers may add or remove observers as they run. One added
// during a pass is first called in the next.
void MPNowPlayingInfoCenter::notify() {
    std::vector<std::shared_ptr<std::function<void()>>> copy;
    {
        std::lock_guard lock(mutex_);
        for (auto& o : observers_) copy.push_back(o.second);
    }
    for (auto& o : copy) (*o)();
}

}  // namespace mediaplayer
