/*
 * Serves a player's state and controls over sd-bus. Starting registers both interfaces, claims a
 * name and hooks up the change observers before the bus thread exists, so the connection is used
 * by one thread at a time. From then on the thread answers property reads from fresh snapshots and
 * queues method calls on the command executor. Observers only set a flag and write to an eventfd,
 * which the thread turns into a change signal. Shutdown detaches the observers and joins the
 * thread before it releases the bus.
 */
#include "platform/mediaplayer/mpris_bus_service.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/thread.h"
#include "platform/oslog/logger.h"

namespace mediaplayer {

namespace {

constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

const oslog::Logger& logger() {
    static const oslog::Logger log("com.Orvane.player", "MPRIS");
    return log;
}

}  // namespace

// Shared by the bus thread, the observers and the service object. sd-bus and the observers keep
// its raw address, so it must stay at one place on the heap until both have let go of it.
struct MprisBusService::State {
    // Not owned: the player has to outlive the service and any command still queued for it.
    MprisPlayer* player = nullptr;
    dispatch::ExecutorRef executor;
    sd_bus* bus = nullptr;
    sd_bus_slot* rootSlot = nullptr;
    sd_bus_slot* playerSlot = nullptr;
    std::string name;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    // A flag and not a count: several changes before the loop comes round are announced in one
    // signal.
    std::atomic<bool> changed{false};
    std::thread thread;
    MPNowPlayingInfoCenter::ObserverId infoObserver = 0;
    MPRemoteCommandCenter::ObserverId commandObserver = 0;

    // Adds one to the eventfd counter, which makes the loop's poll return. Set the flag the loop
    // should see before calling this.
    void wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }

    // Builds the properties anew for the current wall time; nothing is cached here.
    MprisPlayerProperties now() const { return player->properties(dispatch::clock().wallNow()); }

    // Runs `call` on the command executor; the reply does not wait for it.
    template <class F>
    void forward(F call) {
        // The queued call holds the player pointer and not this State, so it can still run after
        // the service is gone, provided the player exists.
        MprisPlayer* p = player;
        executor->enqueue([p, call] { call(*p); });
    }

    void run();
};

namespace {

using State = MprisBusService::State;

// Writes one value as a D-Bus variant, choosing the signature from the type held. Returns a
// negative errno on failure, as sd-bus does.
int appendValue(sd_bus_message* m, const MprisValue& value) {
    return std::visit(
        [m](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return sd_bus_message_append(m, "v", "s", v.c_str());
            } else if constexpr (std::is_same_v<T, bool>) {
                // sd-bus takes a boolean argument as an int.
                return sd_bus_message_append(m, "v", "b", static_cast<int>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                return sd_bus_message_append(m, "v", "d", v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return sd_bus_message_append(m, "v", "x", static_cast<int64_t>(v));
            } else if constexpr (std::is_same_v<T, std::int32_t>) {
                return sd_bus_message_append(m, "v", "i", static_cast<int32_t>(v));
            } else if constexpr (std::is_same_v<T, MprisObjectPath>) {
                return sd_bus_message_append(m, "v", "o", v.path.c_str());
            } else {
                // A list's length is known only at run time, so its containers are opened by hand,
                // variant outside and array inside, and closed in reverse. An empty list still
                // yields a valid empty array.
                int r = sd_bus_message_open_container(m, 'v', "as");
                if (r < 0) return r;
                r = sd_bus_message_open_container(m, 'a', "s");
                if (r < 0) return r;
                for (const auto& s : v)
                    if ((r = sd_bus_message_append(m, "s", s.c_str())) < 0) return r;
                if ((r = sd_bus_message_close_container(m)) < 0) return r;
                return sd_bus_message_close_container(m);
            }
        },
        value);
}

// One getter serves the whole root interface, since sd-bus passes the property's name. The answers
// are constants, so the user data is not needed.
int getRoot(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void*, sd_bus_error*) {
    std::string_view p = property;
    if (p == "CanQuit" || p == "CanRaise" || p == "HasTrackList" || p == "CanSetFullscreen" || p == "Fullscreen")
        return sd_bus_message_append(reply, "b", 0);
    if (p == "Identity") return sd_bus_message_append(reply, "s", "Orvane");
    if (p == "DesktopEntry") return sd_bus_message_append(reply, "s", "orvane");
    // For an array, append expects the element count first; 0 writes an empty list.
    if (p == "SupportedUriSchemes" || p == "SupportedMimeTypes") return sd_bus_message_append(reply, "as", 0);
    return -EINVAL;
}

int getPlayer(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply, void* userdata,
              sd_bus_error*) {
    auto* state = static_cast<State*>(userdata);
    // sd-bus calls the getter once per property, so a request for all properties takes a new
    // snapshot for each one.
    auto props = state->now();
    std::string_view p = property;
    if (p == "PlaybackStatus") return sd_bus_message_append(reply, "s", props.playbackStatus.c_str());
    if (p == "Rate") return sd_bus_message_append(reply, "d", props.rate);
    if (p == "MinimumRate") return sd_bus_message_append(reply, "d", props.minimumRate);
    if (p == "MaximumRate") return sd_bus_message_append(reply, "d", props.maximumRate);
    // Constant, and the table below gives it no setter, so clients cannot change it.
    if (p == "Volume") return sd_bus_message_append(reply, "d", 1.0);
    if (p == "Position") return sd_bus_message_append(reply, "x", static_cast<int64_t>(props.position));
    if (p == "CanGoNext") return sd_bus_message_append(reply, "b", static_cast<int>(props.canGoNext));
    if (p == "CanGoPrevious") return sd_bus_message_append(reply, "b", static_cast<int>(props.canGoPrevious));
    if (p == "CanPlay") return sd_bus_message_append(reply, "b", static_cast<int>(props.canPlay));
    if (p == "CanPause") return sd_bus_message_append(reply, "b", static_cast<int>(props.canPause));
    if (p == "CanSeek") return sd_bus_message_append(reply, "b", static_cast<int>(props.canSeek));
    if (p == "CanControl") return sd_bus_message_append(reply, "b", static_cast<int>(props.canControl));
    if (p == "Metadata") {
        // The metadata is an array of dictionary entries, each a string key and a variant. Every
        // entry must be closed before the next is opened, and any negative result fails the whole
        // read.
        int r = sd_bus_message_open_container(reply, 'a', "{sv}");
        if (r < 0) return r;
        for (const auto& [key, value] : props.metadata) {
            if ((r = sd_bus_message_open_container(reply, 'e', "sv")) < 0) return r;
            if ((r = sd_bus_message_append(reply, "s", key.c_str())) < 0) return r;
            if ((r = appendValue(reply, value)) < 0) return r;
            if ((r = sd_bus_message_close_container(reply)) < 0) return r;
        }
        return sd_bus_message_close_container(reply);
    }
    // Reached only if the table lists a property that has no branch above.
    return -EINVAL;
}

// Defines a handler for a method without arguments. It queues the player call and replies at once,
// so the caller gets an empty reply whatever the command later returns.
#define ORVANE_MPRIS_SIMPLE_METHOD(fn, call)                                            \
    int fn(sd_bus_message* m, void* userdata, sd_bus_error*) {                          \
        static_cast<State*>(userdata)->forward([](MprisPlayer& p) { (void)p.call(); }); \
        return sd_bus_reply_method_return(m, "");                                       \
    }

ORVANE_MPRIS_SIMPLE_METHOD(methodPlay, play)
ORVANE_MPRIS_SIMPLE_METHOD(methodPause, pause)
ORVANE_MPRIS_SIMPLE_METHOD(methodPlayPause, playPause)
ORVANE_MPRIS_SIMPLE_METHOD(methodStop, stop)
ORVANE_MPRIS_SIMPLE_METHOD(methodNext, next)
ORVANE_MPRIS_SIMPLE_METHOD(methodPrevious, previous)
#undef ORVANE_MPRIS_SIMPLE_METHOD

int methodSeek(sd_bus_message* m, void* userdata, sd_bus_error*) {
    int64_t offset = 0;
    int r = sd_bus_message_read(m, "x", &offset);
    if (r < 0) return r;
    // The wall time is taken when the queued call runs, not when the message arrives.
    static_cast<State*>(userdata)->forward(
        [offset](MprisPlayer& p) { (void)p.seek(offset, dispatch::clock().wallNow()); });
    return sd_bus_reply_method_return(m, "");
}

int methodSetPosition(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const char* track = nullptr;
    int64_t position = 0;
    int r = sd_bus_message_read(m, "ox", &track, &position);
    if (r < 0) return r;
    // The track pointer refers to memory inside the message, which may be gone when the queued
    // call runs, so the text is copied.
    std::string id = track ? track : "";
    static_cast<State*>(userdata)->forward(
        [id, position](MprisPlayer& p) { (void)p.setPosition(id, position, dispatch::clock().wallNow()); });
    return sd_bus_reply_method_return(m, "");
}

// Raise and Quit are acknowledged without effect, in line with CanRaise and CanQuit being false.
int methodNothing(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

int methodOpenUri(sd_bus_message* m, void*, sd_bus_error* error) {
    // Fills in the error and returns a negative code, which makes sd-bus send an error reply
    // instead of a result.
    return sd_bus_error_set_const(error, SD_BUS_ERROR_NOT_SUPPORTED, "Opening addresses is not supported");
    (void)m;
}

// Marks a property whose new value is sent with PropertiesChanged. sd-bus refuses to emit a
// property without such a flag, so Position, which has none, must stay out of the list in run().
constexpr auto kChange = SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE;

const sd_bus_vtable kRootVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", methodNothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", methodNothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Fullscreen", "b", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanSetFullscreen", "b", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Identity", "s", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("DesktopEntry", "s", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", getRoot, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// Each signature must match what its handler reads: SetPosition declares "ox" and reads an object
// path and a 64-bit integer. The 0 after a getter is an offset added to the user data, so the
// getter receives the State pointer itself.
const sd_bus_vtable kPlayerVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", methodNext, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", methodPrevious, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", methodPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", methodPlayPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", methodStop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", methodPlay, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", methodSeek, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", methodSetPosition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenUri", "s", "", methodOpenUri, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", getPlayer, 0, kChange),
    SD_BUS_PROPERTY("Rate", "d", getPlayer, 0, kChange),
    SD_BUS_PROPERTY("Metadata", "a{sv}", getPlayer, 0, kChange),
    SD_BUS_PROPERTY("Volume", "d", getPlayer, 0, kChange),
    SD_BUS_PROPERTY("Position", "x", getPlayer, 0, 0),
    SD_BUS_PROPERTY("MinimumRate", "d", getPlayer, 0, kChange),
    SD_BUS_PROPERTY("MaximumRate", "d", getPlayer, 0, kChange),
    SD_BUS_PROPERTY("CanGoNext", "b", getPlayer, 0, kChange),
    SD_BUS_PROPERTY("CanGoPrevious", "b", getPlayer, 0, kChange),
    SD_BUS_PROPERTY("CanPlay", "b", getPlayer, 0, kChange),
    SD_BUS_PROPERTY("CanPause", "b", getPlayer, 0, kChange),
    SD_BUS_PROPERTY("CanSeek", "b", getPlayer, 0, kChange),
    SD_BUS_PROPERTY("CanControl", "b", getPlayer, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

}  // namespace

// Each round handles what has arrived, announces changes and then sleeps until the bus, a wake-up
// or an sd-bus deadline needs attention.
void MprisBusService::State::run() {
    dispatch::setCurrentThreadName("orvane.mpris");
    while (!stopping.load()) {
        int r;
        // A positive result means there may be more to do. Messages can already sit in sd-bus's
        // own queue, where poll would not see them, so this runs until 0 before sleeping.
        while ((r = sd_bus_process(bus, nullptr)) > 0) {
        }
        if (r < 0) {
            logger().error("MPRIS bus failed: %s", std::strerror(-r));
            return;
        }
        // The flag is cleared before the values are read. A change during the emission sets it
        // again, and its wake-up ends the next poll.
        if (changed.exchange(false)) {
            // sd-bus fetches the values through getPlayer. These are the properties marked
            // kChange, except Volume, which is constant.
            sd_bus_emit_properties_changed(bus, kPath, kPlayerInterface, "PlaybackStatus", "Rate", "Metadata",
                                           "MinimumRate", "MaximumRate", "CanGoNext", "CanGoPrevious", "CanPlay",
                                           "CanPause", "CanSeek", nullptr);
            sd_bus_flush(bus);
        }
        // The events are asked for each round because they depend on whether output is waiting.
        pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {wakeFd, POLLIN, 0}};
        std::uint64_t timeoutUs = 0;
        // -1 lets poll wait without limit when sd-bus has no deadline.
        int timeoutMs = -1;
        if (sd_bus_get_timeout(bus, &timeoutUs) > 0 && timeoutUs != UINT64_MAX) {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            auto nowUs =
                static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
            // The deadline is an absolute monotonic time in microseconds, while poll wants a
            // relative one in milliseconds. Rounding up avoids waking too early: 1500 left gives
            // (1500 + 999) / 1000 = 2 ms. A deadline already past gives 0.
            timeoutMs = timeoutUs <= nowUs ? 0 : static_cast<int>((timeoutUs - nowUs + 999) / 1000);
        }
        ::poll(fds, 2, timeoutMs);
        // Reading resets the counter to 0 however many wake-ups were added. Left unread, it would
        // make every later poll return at once.
        if (fds[1].revents & POLLIN) {
            std::uint64_t value;
            [[maybe_unused]] auto n = ::read(wakeFd, &value, sizeof value);
        }
    }
}

std::unique_ptr<MprisBusService> MprisBusService::start(MprisPlayer& player, dispatch::Executor& commandExecutor,
                                                        std::string name) {
    auto state = std::make_shared<State>();
    state->player = &player;
    state->executor = commandExecutor.retain();
    int r = sd_bus_open_user(&state->bus);
    if (r < 0) {
        logger().info("No session bus; Now Playing stays in the process (%s)", std::strerror(-r));
        return nullptr;
    }
    // Takes a negative errno. Slots not yet registered are null, which unref accepts, so any step
    // up to the eventfd can use this. It undoes neither observers nor thread, so it must not be
    // used after those exist.
    auto fail = [&](const char* step, int code) -> std::unique_ptr<MprisBusService> {
        logger().error("MPRIS %s failed: %s", step, std::strerror(-code));
        sd_bus_slot_unref(state->rootSlot);
        sd_bus_slot_unref(state->playerSlot);
        sd_bus_flush_close_unref(state->bus);
        state->bus = nullptr;
        return nullptr;
    };
    if ((r = sd_bus_add_object_vtable(state->bus, &state->rootSlot, kPath, kRootInterface, kRootVTable, state.get())) <
        0)
        return fail("registration", r);
    if ((r = sd_bus_add_object_vtable(state->bus, &state->playerSlot, kPath, kPlayerInterface, kPlayerVTable,
                                      state.get())) < 0)
        return fail("registration", r);
    state->name = "org.mpris.MediaPlayer2." + name;
    // With flags 0 the request fails at once if the name is taken, instead of queueing. For
    // "orvane" and process 42 the second try asks for org.mpris.MediaPlayer2.orvane.instance42.
    if ((r = sd_bus_request_name(state->bus, state->name.c_str(), 0)) < 0) {
        // Another instance has the plain name: the interface allows one name per process.
        state->name += ".instance" + std::to_string(::getpid());
        if ((r = sd_bus_request_name(state->bus, state->name.c_str(), 0)) < 0) return fail("name request", r);
    }
    // Non-blocking, so a wake-up cannot stall the thread that changed a centre.
    state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->wakeFd < 0) return fail("wake-up", -errno);
    State* raw = state.get();
    // The callback leaves the bus alone, because an sd-bus connection must not be used by two
    // threads at once.
    state->infoObserver = player.infoCentre().addObserver([raw] {
        raw->changed = true;
        raw->wake();
    });
    state->commandObserver = player.commandCentre().addObserver([raw] {
        raw->changed = true;
        raw->wake();
    });
    // Started last, since the loop uses the bus and the eventfd from its first round. A change
    // made just before is kept in the flag.
    state->thread = std::thread([raw] { raw->run(); });
    logger().info("Now Playing published on the session bus as %s", state->name);
    return std::unique_ptr<MprisBusService>(new MprisBusService(std::move(state)));
}

MprisBusService::MprisBusService(std::shared_ptr<State> state) : state_(std::move(state)) {}

// The order matters: without observers no new wake-ups come, and the thread must have ended before
// the bus and the eventfd it uses are released.
MprisBusService::~MprisBusService() {
    state_->player->infoCentre().removeObserver(state_->infoObserver);
    state_->player->commandCentre().removeObserver(state_->commandObserver);
    // Set before the wake-up; otherwise the loop could wake, find it false and go back to sleep.
    state_->stopping = true;
    state_->wake();
    if (state_->thread.joinable()) state_->thread.join();
    sd_bus_slot_unref(state_->rootSlot);
    sd_bus_slot_unref(state_->playerSlot);
    sd_bus_flush_close_unref(state_->bus);
    ::close(state_->wakeFd);
}

const std::string& MprisBusService::busName() const { return state_->name; }

}  // namespace mediaplayer
