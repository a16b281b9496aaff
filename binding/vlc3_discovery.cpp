// Media lists, media discovery and renderer discovery on libvlc 3.0.
#include <vlc/vlc.h>

#include <mutex>

#include "binding/media.h"
#include "binding/native_discovery.h"
#include "binding/vlc3_engine.h"
#include "platform/dispatch/executor.h"

namespace tesmora {
namespace {

// Owns one reference to a libvlc media list. The methods ending in Locked do not lock by
// themselves: the caller holds lock() around them, which lets several calls see the same list,
// such as a count followed by reads.
class Vlc3MediaList final : public NativeMediaList {
public:
    // Takes over the caller's reference without retaining again; the destructor releases it.
    Vlc3MediaList(libvlc_media_list_t* list, const Vlc3Engine& engine) : list_(list), engine_(engine) {}
    ~Vlc3MediaList() override { libvlc_media_list_release(list_); }

    void lock() override { libvlc_media_list_lock(list_); }
    void unlock() override { libvlc_media_list_unlock(list_); }
    int countLocked() const override { return libvlc_media_list_count(list_); }
    void* nativeHandle() const override { return list_; }
    bool isReadOnly() const override { return libvlc_media_list_is_readonly(list_) != 0; }
    int appendLocked(const Media& media) override {
        return withHandle(media, [&](libvlc_media_t* m) { return libvlc_media_list_add_media(list_, m); });
    }
    int insertLocked(const Media& media, std::int32_t index) override {
        return withHandle(media, [&](libvlc_media_t* m) { return libvlc_media_list_insert_media(list_, m, index); });
    }
    int removeLocked(std::int32_t index) override { return libvlc_media_list_remove_index(list_, index); }

    // Returns the item's address with its media, or nothing when libvlc has no item at the index.
    std::optional<std::pair<std::string, std::shared_ptr<NativeMedia>>> itemLocked(std::int32_t index) const override {
        libvlc_media_t* m = libvlc_media_list_item_at_index(list_, index);  // retained for us
        if (!m) return std::nullopt;
        char* mrl = libvlc_media_get_mrl(m);
        // A missing address becomes an empty string. The text is copied because libvlc's own
        // buffer is freed on the next line.
        std::string address = mrl ? mrl : "";
        if (mrl) libvlc_free(mrl);
        // The reference from the lookup is not released here; it goes to adoptMedia with the
        // pointer.
        return std::make_pair(address, Vlc3Engine::adoptMedia(m));
    }

private:
    // Shared by append and insert: builds a libvlc media for the call, lets `add` put it in the
    // list and drops the local reference whether or not that worked.
    template <class F>
    int withHandle(const Media& media, F add) {
        auto* m = static_cast<libvlc_media_t*>(engine_.createMediaHandle(media));
        // The same value libvlc returns when an add fails, so callers have one failure code to
        // check.
        if (!m) return -1;
        const int result = add(m);  // the list takes its own reference
        libvlc_media_release(m);
        return result;
    }

    libvlc_media_list_t* list_;
    // A reference, not a share in ownership: the engine must outlive the list, as adding an item
    // calls into it.
    const Vlc3Engine& engine_;
};

// Owns a libvlc media discoverer. Creating it does not start it; the items it finds appear in the
// list from mediaList().
class Vlc3MediaDiscoverer final : public NativeMediaDiscoverer {
public:
    Vlc3MediaDiscoverer(libvlc_media_discoverer_t* d, const Vlc3Engine& engine) : d_(d), engine_(engine) {}
    ~Vlc3MediaDiscoverer() override {
        // Stopping a discovery module can wait for its threads: never on the releasing thread.
        libvlc_media_discoverer_t* d = d_;
        // Captures the copied pointer and not `this`, because the job can run after this object is
        // destroyed.
        dispatch::globalExecutor(dispatch::Priority::utility).enqueue([d] { libvlc_media_discoverer_release(d); });
    }
    int start() override { return libvlc_media_discoverer_start(d_); }
    void stop() override { libvlc_media_discoverer_stop(d_); }
    bool isRunning() const override { return libvlc_media_discoverer_is_running(d_) != 0; }
    std::shared_ptr<NativeMediaList> mediaList() override {
        // libvlc returns the list with a reference added for the caller, so each wrapper made here
        // can release its own without taking the list from the discoverer.
        libvlc_media_list_t* list = libvlc_media_discoverer_media_list(d_);
        if (!list) return nullptr;
        return std::make_shared<Vlc3MediaList>(list, engine_);
    }

private:
    libvlc_media_discoverer_t* d_;
    const Vlc3Engine& engine_;
};

// Keeps a renderer item alive by holding it on construction and releasing it on destruction, so
// the wrapper stays usable after the event that delivered the item.
class Vlc3RendererItem final : public NativeRendererItem {
public:
    explicit Vlc3RendererItem(libvlc_renderer_item_t* item) : item_(libvlc_renderer_item_hold(item)) {}
    ~Vlc3RendererItem() override { libvlc_renderer_item_release(item_); }
    std::string name() const override { return libvlc_renderer_item_name(item_); }
    std::string type() const override { return libvlc_renderer_item_type(item_); }
    // The icon is optional in libvlc: null becomes an empty optional, not an empty string.
    std::optional<std::string> iconURI() const override {
        const char* uri = libvlc_renderer_item_icon_uri(item_);
        if (!uri) return std::nullopt;
        return std::string(uri);
    }
    int flags() const override { return libvlc_renderer_item_flags(item_); }
    // Two wrappers around the same libvlc item give the same number, so items can be compared by
    // it although each event makes a new wrapper.
    std::uintptr_t address() const override { return reinterpret_cast<std::uintptr_t>(item_); }

private:
    libvlc_renderer_item_t* item_;
};

// Turns libvlc's item events into calls of the sink, with true for an added item and false for a
// deleted one. The sink runs on the thread that libvlc raises the event from, so it must not
// assume the main executor.
class Vlc3RendererDiscoverer final : public NativeRendererDiscoverer {
public:
    Vlc3RendererDiscoverer(libvlc_renderer_discoverer_t* d, Sink sink) : d_(d), sink_(std::move(sink)) {
        auto* manager = libvlc_renderer_discoverer_event_manager(d_);
        // Subscribes while constructing, before a caller can start discovery, so early items are
        // not missed. Attach returns 0 on success, and just those types are recorded for detach.
        for (libvlc_event_e type : {libvlc_RendererDiscovererItemAdded, libvlc_RendererDiscovererItemDeleted})
            if (libvlc_event_attach(manager, type, &Vlc3RendererDiscoverer::callback, this) == 0)
                attached_.push_back(type);
    }
    ~Vlc3RendererDiscoverer() override {
        // The callbacks carry a raw `this`, so they are removed here and not in the queued job,
        // which runs when the members may be gone.
        detach();
        libvlc_renderer_discoverer_t* d = d_;
        dispatch::globalExecutor(dispatch::Priority::utility).enqueue([d] { libvlc_renderer_discoverer_release(d); });
    }
    int start() override { return libvlc_renderer_discoverer_start(d_); }
    void stop() override { libvlc_renderer_discoverer_stop(d_); }
    void detach() override {
        // Guards `attached_` against two detaches at once. Clearing the list makes a later call do
        // nothing, as when the destructor follows an explicit detach.
        std::lock_guard guard(lock_);
        auto* manager = libvlc_renderer_discoverer_event_manager(d_);
        for (auto type : attached_) libvlc_event_detach(manager, type, &Vlc3RendererDiscoverer::callback, this);
        attached_.clear();
    }

private:
    static void callback(const libvlc_event_t* event, void* data) {
        if (!event || !data) return;
        auto* self = static_cast<Vlc3RendererDiscoverer*>(data);
        libvlc_renderer_item_t* item = nullptr;
        bool added = false;
        if (event->type == libvlc_RendererDiscovererItemAdded) {
            item = event->u.renderer_discoverer_item_added.item;
            added = true;
        } else if (event->type == libvlc_RendererDiscovererItemDeleted) {
            item = event->u.renderer_discoverer_item_deleted.item;
        }
        // Other event types leave the item null and end here.
        if (!item) return;
        // The new wrapper takes its own hold, so the sink may keep the item after this callback
        // returns.
        self->sink_(added, std::make_shared<Vlc3RendererItem>(item));
    }

    libvlc_renderer_discoverer_t* d_;
    Sink sink_;
    std::mutex lock_;
    std::vector<libvlc_event_e> attached_;
};

}  // namespace

// Creates an empty list whose first reference passes to the wrapper; null when libvlc cannot
// create one.
std::shared_ptr<NativeMediaList> Vlc3Engine::makeMediaList() {
    libvlc_media_list_t* list = libvlc_media_list_new(static_cast<libvlc_instance_t*>(nativeInstance()));
    if (!list) return nullptr;
    return std::make_shared<Vlc3MediaList>(list, *this);
}

std::shared_ptr<NativeMediaDiscoverer> Vlc3Engine::makeMediaDiscoverer(const std::string& name) {
    libvlc_media_discoverer_t* d =
        libvlc_media_discoverer_new(static_cast<libvlc_instance_t*>(nativeInstance()), name.c_str());
    if (!d) return nullptr;
    return std::make_shared<Vlc3MediaDiscoverer>(d, *this);
}

// Lists the discovery services of one category, copying them out of libvlc's array; the result is
// empty when there are none.
std::vector<DiscoveryService> Vlc3Engine::mediaDiscoveryServices(DiscoveryCategory category) const {
    libvlc_media_discoverer_description_t** services = nullptr;
    const std::size_t count =
        libvlc_media_discoverer_list_get(static_cast<libvlc_instance_t*>(nativeInstance()),
                                         static_cast<libvlc_media_discoverer_category_t>(category), &services);
    std::vector<DiscoveryService> out;
    if (count == 0 || !services) return out;
    for (std::size_t i = 0; i < count; ++i) {
        if (!services[i]) continue;
        const int cat = static_cast<int>(services[i]->i_cat);
        // Null names become empty strings. A category outside 0 to 3 is reported as devices, so 7
        // does not turn into an invalid enum value.
        out.push_back(
            DiscoveryService{services[i]->psz_name ? services[i]->psz_name : "",
                             services[i]->psz_longname ? services[i]->psz_longname : "",
                             cat >= 0 && cat <= 3 ? static_cast<DiscoveryCategory>(cat) : DiscoveryCategory::devices});
    }
    // Frees the descriptions with their strings, so it must follow the loop that copies them, and
    // it needs the count that libvlc returned.
    libvlc_media_discoverer_list_release(services, count);
    return out;
}

// Returns a discoverer that is already subscribed but not started, or null when libvlc cannot
// create one for the name; in that case the sink is dropped unused.
std::shared_ptr<NativeRendererDiscoverer> Vlc3Engine::makeRendererDiscoverer(const std::string& name,
                                                                             NativeRendererDiscoverer::Sink sink) {
    libvlc_renderer_discoverer_t* d =
        libvlc_renderer_discoverer_new(static_cast<libvlc_instance_t*>(nativeInstance()), name.c_str());
    if (!d) return nullptr;
    return std::make_shared<Vlc3RendererDiscoverer>(d, std::move(sink));
}

// Works like mediaDiscoveryServices, but renderer services have no category: null entries are
// skipped, strings are copied, then libvlc's array is released.
std::vector<RendererService> Vlc3Engine::rendererServices() const {
    libvlc_rd_description_t** services = nullptr;
    const std::size_t count =
        libvlc_renderer_discoverer_list_get(static_cast<libvlc_instance_t*>(nativeInstance()), &services);
    std::vector<RendererService> out;
    if (count == 0 || !services) return out;
    for (std::size_t i = 0; i < count; ++i)
        if (services[i])
            out.push_back(RendererService{services[i]->psz_name ? services[i]->psz_name : "",
                                          services[i]->psz_longname ? services[i]->psz_longname : ""});
    libvlc_renderer_discoverer_list_release(services, count);
    return out;
}

}  // namespace tesmora
