#include "binding/media_list.h"

#include <limits>
#include <string>

#include "binding/conversions.h"
#include "binding/vlc_error.h"
#include "binding/vlc_instance.h"

namespace tesmora {

MediaList::MediaList(std::shared_ptr<VLCInstance> instance)
    : MediaList(instance, instance ? instance->engine().makeMediaList() : nullptr) {}

MediaList::MediaList(std::shared_ptr<VLCInstance> instance, std::shared_ptr<NativeMediaList> native)
    : instance_(std::move(instance)), native_(std::move(native)) {
    if (!native_) throw VLCError::instanceCreationFailed();
}

std::optional<Media> MediaList::LockedView::operator[](std::int64_t index) const {
    if (index < 0 || index > std::numeric_limits<std::int32_t>::max() || index >= count()) return std::nullopt;
    auto item = list_.itemLocked(static_cast<std::int32_t>(index));
    if (!item) return std::nullopt;
    return Media::adopting(std::move(item->first), std::move(item->second));
}

std::int64_t MediaList::count() const {
    return withLocked([](LockedView view) { return view.count(); });
}

void MediaList::append(const Media& media) {
    withLocked([&](LockedView) {
        if (native_->appendLocked(media) != 0) throw VLCError::operationFailed("Append media to list");
    });
}

void MediaList::insert(const Media& media, std::int64_t index) {
    withLocked([&](LockedView view) {
        const std::int64_t count = view.count();
        if (index < 0 || index > count) throw VLCError::invalidInput("index must be in 0..." + std::to_string(count));
        const std::int32_t at = checkedInt32(index, "index");
        if (native_->insertLocked(media, at) != 0)
            throw VLCError::operationFailed("Insert media at index " + std::to_string(index));
    });
}

void MediaList::remove(std::int64_t index) {
    withLocked([&](LockedView view) {
        const std::int64_t count = view.count();
        if (index < 0 || index >= count) throw VLCError::invalidInput("index must be in 0..<" + std::to_string(count));
        const std::int32_t at = checkedInt32(index, "index");
        if (native_->removeLocked(at) != 0)
            throw VLCError::operationFailed("Remove media at index " + std::to_string(index));
    });
}

std::optional<Media> MediaList::operator[](std::int64_t index) const {
    return withLocked([&](LockedView view) { return view[index]; });
}

}  // namespace tesmora
