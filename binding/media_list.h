#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "binding/media.h"
#include "binding/native_discovery.h"

namespace tesmora {

class VLCInstance;

// An ordered list of media with libvlc's own lock, as list players walk it and discoverers fill
// it. Each operation takes the lock itself, across its check and its change; inside withLocked only
// the view may be used (the lock is not recursive).
class MediaList {
public:
    // Throws instanceCreationFailed when the engine cannot make a list.
    explicit MediaList(std::shared_ptr<VLCInstance> instance);
    MediaList(std::shared_ptr<VLCInstance> instance, std::shared_ptr<NativeMediaList> native);

    class LockedView {
    public:
        std::int64_t count() const { return list_.countLocked(); }
        bool isEmpty() const { return count() == 0; }
        std::optional<Media> operator[](std::int64_t index) const;

    private:
        friend class MediaList;
        explicit LockedView(NativeMediaList& list) : list_(list) {}
        NativeMediaList& list_;
    };

    std::int64_t count() const;
    bool isEmpty() const { return count() == 0; }
    bool isReadOnly() const { return native_->isReadOnly(); }
    // operationFailed("Append media to list") for a read-only list.
    void append(const Media& media);
    // 0 through count; invalidInput outside it.
    void insert(const Media& media, std::int64_t index);
    void remove(std::int64_t index);
    std::optional<Media> operator[](std::int64_t index) const;

    template <class F>
    auto withLocked(F&& body) const {
        native_->lock();
        struct Unlock {
            NativeMediaList& list;
            ~Unlock() { list.unlock(); }
        } unlock{*native_};
        return body(LockedView(*native_));
    }

    NativeMediaList& native() const { return *native_; }

private:
    std::shared_ptr<VLCInstance> instance_;
    std::shared_ptr<NativeMediaList> native_;
};

}  // namespace tesmora
