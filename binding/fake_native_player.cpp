/*
 * Plays the native engine for tests: calls append a line to the engine's transcript, and what they
 * answer comes from fields the test sets beforehand. Events go the other way, from emit through
 * the sink given to makePlayer. The engine keeps a reference to each player and list player it
 * makes, so a test can still inspect one after its owner has let go, and the engine must outlive
 * them because they append to it. Sinks, listeners and hooks are called with no lock held, so they
 * can call back in.
 */
#include "binding/fake_native_player.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/dispatch/executor.h"

namespace tesmora {

FakeNativePlayer::FakeNativePlayer(FakeNativeEngine& engine, int number, EventSink sink)
    : engine_(engine), number_(number), sink_(std::move(sink)) {}

// The object's own address serves as the event source in emit and as the key byAddress looks for.
std::uintptr_t FakeNativePlayer::address() const { return reinterpret_cast<std::uintptr_t>(this); }

NativeState FakeNativePlayer::state() const {
    std::lock_guard g(lock_);
    return state_;
}

std::int64_t FakeNativePlayer::timeMs() const {
    std::lock_guard g(lock_);
    return timeMs_;
}

int FakeNativePlayer::audioVolume() const {
    std::lock_guard g(lock_);
    return volume_;
}

// The message stays after the refused play has returned; a later successful play does not clear
// it.
std::string FakeNativePlayer::lastError() const {
    std::lock_guard g(lock_);
    return refusal_;
}

// Player 2 told to play on an executor labelled main gives "2:play@main", and "2:play@none"
// outside an executor. append takes the engine's lock, so commands record before they take the
// player's own lock_ and the two are never nested.
void FakeNativePlayer::record(const std::string& command) {
    auto* executor = dispatch::currentExecutor();
    engine_.append(std::to_string(number_) + ":" + command + "@" +
                   std::string(executor ? executor->label() : std::string_view("none")));
}

void FakeNativePlayer::setMedia(const Media& media) {
    record("setMedia " + media.url());
    std::lock_guard g(lock_);
    media_ = std::make_unique<Media>(media);
}

int FakeNativePlayer::play() {
    record("play");
    std::lock_guard g(lock_);
    // The refusal is used up by one call: after refuseNextPlay this returns -1, then 0 again. The
    // state is left alone either way, so a test moves it with emitState.
    if (refuse_) {
        refuse_ = false;
        return -1;
    }
    return 0;
}

void FakeNativePlayer::setPause(bool paused) { record(paused ? "pause" : "resume"); }

void FakeNativePlayer::stop() {
    record("stop");
    bool wasStopped;
    {
        std::lock_guard g(lock_);
        // Read and replaced under one lock, so of two concurrent stops only one sees a running
        // player. Idle counts as stopped, so stopping a fresh player emits nothing.
        wasStopped = state_ == PlayerState::stopped || state_ == PlayerState::idle;
        state_ = PlayerState::stopped;
    }
    // Outside the block because emit locks lock_ again, and the mutex is not recursive.
    if (!wasStopped && !silentStop) emit(PlayerEvent::stateChange(PlayerState::stopped));
}

bool FakeNativePlayer::setRate(float rate) {
    char text[32];
    std::snprintf(text, sizeof text, "rate %g", static_cast<double>(rate));
    record(text);
    std::lock_guard g(lock_);
    // The exchange returns the old flag and clears it, so after refuseNextRate one call answers
    // false and the next true. The command is recorded in both cases.
    return !std::exchange(refuseRate_, false);
}

void FakeNativePlayer::refuseNextRate() {
    std::lock_guard g(lock_);
    refuseRate_ = true;
}

bool FakeNativePlayer::setAudioDelayUs(std::int64_t us) {
    record("audioDelay " + std::to_string(us));
    return true;
}

bool FakeNativePlayer::setSubtitleDelayUs(std::int64_t us) {
    record("subtitleDelay " + std::to_string(us));
    return true;
}

void FakeNativePlayer::setAspectRatio(const std::optional<std::string>& ratio) {
    record("aspect " + ratio.value_or("none"));
}

bool FakeNativePlayer::seekTimeMs(std::int64_t ms, bool fast) {
    record("seek " + std::to_string(ms) + (fast ? " fast" : ""));
    return true;
}

bool FakeNativePlayer::seekPosition(double position, bool fast) {
    char text[48];
    // A fast seek to 0.25 is written "position 0.25 fast"; %g drops trailing zeros, so 1.0 is
    // written as 1.
    std::snprintf(text, sizeof text, "position %g%s", position, fast ? " fast" : "");
    record(text);
    return true;
}

bool FakeNativePlayer::nextFrame() {
    record("nextFrame");
    return true;
}

bool FakeNativePlayer::takeSnapshot(const std::string& path, unsigned width, unsigned height) {
    record("snapshot " + path + " " + std::to_string(width) + "x" + std::to_string(height));
    return true;
}

bool FakeNativePlayer::setEqualizer(const NativeEqualizer* equalizer) {
    record(equalizer ? "equalizer on" : "equalizer off");
    return true;
}

bool FakeNativePlayer::setAudioOutput(const std::string& name) {
    record("output " + name);
    // A refused name still appears in the transcript; only the answer depends on the list.
    return std::find(acceptedOutputs.begin(), acceptedOutputs.end(), name) != acceptedOutputs.end();
}

std::vector<AudioDevice> FakeNativePlayer::audioDevices() const { return scriptedDevices; }

bool FakeNativePlayer::setAudioDevice(const std::string& id) {
    record("device " + id);
    // With no scripted devices every id is refused.
    return std::any_of(scriptedDevices.begin(), scriptedDevices.end(),
                       [&](const AudioDevice& d) { return d.deviceId == id; });
}

bool FakeNativePlayer::setStereoMode(int mode) {
    record("stereo " + std::to_string(mode));
    std::lock_guard g(lock_);
    stereo_ = mode;
    return true;
}

int FakeNativePlayer::stereoMode() const {
    std::lock_guard g(lock_);
    return stereo_;
}

std::vector<Title> FakeNativePlayer::titles() const { return scriptedTitles; }

int FakeNativePlayer::updateViewpoint(const Viewpoint& v, bool absolute) {
    char text[96];
    std::snprintf(text, sizeof text, "viewpoint %g %g %g %g %s", static_cast<double>(v.yaw),
                  static_cast<double>(v.pitch), static_cast<double>(v.roll), static_cast<double>(v.fieldOfView),
                  absolute ? "absolute" : "relative");
    record(text);
    return 0;
}

bool FakeNativePlayer::setDeinterlace(const std::optional<std::string>& mode) {
    record("deinterlace " + mode.value_or("off"));
    return true;
}

bool FakeNativePlayer::setRenderer(const NativeRendererItem* item) {
    record(item ? "renderer " + item->name() : std::string("renderer none"));
    return !refuseRenderer;
}

int FakeNativePlayer::videoFilterInt(VideoFilter filter, unsigned option) const {
    std::lock_guard g(lock_);
    auto it = filterInts_.find({static_cast<int>(filter), option});
    // An option that was never written reads as 0.
    return it == filterInts_.end() ? 0 : it->second;
}

void FakeNativePlayer::setVideoFilterInt(VideoFilter filter, unsigned option, int value) {
    std::lock_guard g(lock_);
    filterInts_[{static_cast<int>(filter), option}] = value;
}

void FakeNativePlayer::setVideoFilterString(VideoFilter filter, unsigned option, const std::string& value) {
    // Indexed by the filter's integer value, so the order must follow VideoFilter, and a new
    // enumerator needs a name here.
    static constexpr const char* kFamilies[] = {"logo", "marquee", "adjust"};
    std::lock_guard g(lock_);
    filterStrings_.push_back(std::string(kFamilies[static_cast<int>(filter)]) + " " + std::to_string(option) + " '" +
                             value + "'");
}

std::vector<std::string> FakeNativePlayer::filterStrings() const {
    std::lock_guard g(lock_);
    return filterStrings_;
}

// Leaves volume_ alone: audioVolume keeps answering -1 until setAudioVolumeReading sets a reading.
int FakeNativePlayer::setAudioVolume(int percent) {
    record("volume " + std::to_string(percent));
    return 0;
}

std::vector<Track> FakeNativePlayer::tracks(TrackType type) const {
    std::lock_guard g(lock_);
    std::vector<Track> out;
    for (const auto& t : tracks_)
        if (t.type == type) out.push_back(t);
    return out;
}

bool FakeNativePlayer::selectTrack(TrackType type, const std::optional<std::string>& id) {
    record("select " + std::string(toString(type)) + " " + id.value_or("none"));
    std::lock_guard g(lock_);
    // No id means deselect, which always succeeds. An id has to match a track of this type,
    // otherwise the method returns before any selection changes.
    bool found = !id;
    for (auto& t : tracks_) {
        if (t.type != type) continue;
        if (id && t.id == *id) found = true;
    }
    if (!found) return false;
    // With tracks a1 and a2 of this type, id "a2" clears a1 and selects a2; no id clears both.
    // Tracks of other types keep their selection.
    for (auto& t : tracks_)
        if (t.type == type) t.isSelected = id && t.id == *id;
    return true;
}

void FakeNativePlayer::jumpTime(std::int64_t offsetMs) { record("jump " + std::to_string(offsetMs)); }

void FakeNativePlayer::setTracks(std::vector<Track> tracks) {
    std::lock_guard g(lock_);
    tracks_ = std::move(tracks);
}

// From here on emit drops events, while commands are still recorded.
void FakeNativePlayer::release() {
    record("release");
    std::lock_guard g(lock_);
    released_ = true;
    frameSink_.reset();  // as the native side lets go of its output
}

void FakeNativePlayer::emit(const PlayerEvent& event) {
    {
        std::lock_guard g(lock_);
        if (released_) return;
    }
    sink_(address(), event);
}

void FakeNativePlayer::emitState(PlayerState state) {
    // The state is set first, so a sink that calls state() during the event reads the new value.
    setNativeState(state);
    emit(PlayerEvent::stateChange(state));
}

void FakeNativePlayer::setNativeState(PlayerState state) {
    std::lock_guard g(lock_);
    state_ = state;
}

void FakeNativePlayer::setTimeMs(std::int64_t ms) {
    std::lock_guard g(lock_);
    timeMs_ = ms;
}

void FakeNativePlayer::setAudioVolumeReading(int percent) {
    std::lock_guard g(lock_);
    volume_ = percent;
}

void FakeNativePlayer::refuseNextPlay(std::string message) {
    std::lock_guard g(lock_);
    refuse_ = true;
    refusal_ = std::move(message);
}

std::shared_ptr<NativePlayer> FakeNativeEngine::makePlayer(NativePlayer::EventSink sink) {
    std::lock_guard g(lock_);
    // The number is the size before the push plus one, so player(0) is number 1. Counting and
    // pushing under one lock keeps numbers unique.
    auto p = std::make_shared<FakeNativePlayer>(*this, static_cast<int>(players_.size() + 1), std::move(sink));
    players_.push_back(p);
    return p;
}

void FakeNativeEngine::setLogSink(LogSink sink) {
    std::lock_guard g(lock_);
    // Replacing a sink counts as an install only, and clearing when none is set counts as nothing:
    // set, set, clear, clear gives two installs and one removal.
    if (sink)
        ++logSinkInstalls;
    else if (logSink_)
        ++logSinkRemovals;
    logSink_ = std::move(sink);
}

bool FakeNativeEngine::log(int level, const char* module, const char* message) {
    LogSink sink;
    {
        std::lock_guard g(lock_);
        // Copied so the sink runs unlocked and may itself call setLogSink or transcript.
        sink = logSink_;
    }
    if (!sink) return false;
    sink(level, module, message);
    return true;
}

std::vector<std::string> FakeNativeEngine::transcript() const {
    std::lock_guard g(lock_);
    return transcript_;
}

void FakeNativeEngine::clearTranscript() {
    std::lock_guard g(lock_);
    transcript_.clear();
}

std::shared_ptr<FakeNativePlayer> FakeNativeEngine::player(std::size_t index) const {
    std::lock_guard g(lock_);
    return index < players_.size() ? players_[index] : nullptr;
}

std::size_t FakeNativeEngine::playerCount() const {
    std::lock_guard g(lock_);
    return players_.size();
}

void FakeNativeEngine::append(std::string line) {
    std::lock_guard g(lock_);
    transcript_.push_back(std::move(line));
}

bool FakeNativeMedia::attachParsedListener(ParsedListener listener) {
    std::lock_guard g(lock_);
    // Refused attempts are counted too, and a refusal keeps the listener that was there before.
    ++attaches;
    if (refuseAttach) return false;
    listener_ = std::move(listener);
    return true;
}

void FakeNativeMedia::detachParsedListener() {
    std::lock_guard g(lock_);
    listener_ = nullptr;
}

bool FakeNativeMedia::attached() const {
    std::lock_guard g(lock_);
    return static_cast<bool>(listener_);
}

int FakeNativeMedia::requestParse(std::int32_t timeoutMs) {
    requests.push_back(timeoutMs);
    // Runs after the request is stored and before the result is read, so the hook can report,
    // detach the listener or change requestResult for this very call.
    if (duringRequest) duringRequest();
    return requestResult;
}

void FakeNativeMedia::stopParse() {
    ++stops;
    // The report reaches the listener on the calling thread before stopParse returns, and is
    // dropped if the listener is already detached.
    if (reportOnStop) report(*reportOnStop);
}

bool FakeNativeMedia::report(ParseReport r) {
    ParsedListener listener;
    {
        std::lock_guard g(lock_);
        // Working on a copy lets the listener detach itself from inside its own call without
        // deadlock.
        listener = listener_;
    }
    if (!listener) return false;
    listener(r);
    return true;
}

// The Locked methods do not lock: the caller already holds the list through lock(), and taking the
// mutex again would deadlock.
int FakeNativeMediaList::appendLocked(const Media& media) {
    urls.push_back(media.url());
    return 0;
}

int FakeNativeMediaList::insertLocked(const Media& media, std::int32_t index) {
    // The index must lie between 0 and the size; an index equal to the size appends.
    urls.insert(urls.begin() + index, media.url());
    return 0;
}

int FakeNativeMediaList::removeLocked(std::int32_t index) {
    // Here the index must name an existing entry, so the size itself is out of range.
    urls.erase(urls.begin() + index);
    return 0;
}

std::optional<std::pair<std::string, std::shared_ptr<NativeMedia>>> FakeNativeMediaList::itemLocked(
    std::int32_t index) const {
    if (index < 0 || index >= static_cast<std::int32_t>(urls.size())) return std::nullopt;
    // Only the address is kept for an entry, so its native medium is always null.
    return std::make_pair(urls[static_cast<std::size_t>(index)], std::shared_ptr<NativeMedia>());
}

void FakeNativeListPlayer::record(const std::string& command) {
    auto* executor = dispatch::currentExecutor();
    engine_.append("L" + std::to_string(number_) + ":" + command + "@" +
                   std::string(executor ? executor->label() : std::string_view("none")));
}

void FakeNativeListPlayer::setMediaPlayer(NativePlayer* player) {
    // The cast gives null for a null pointer and for any player that is not this fake; both are
    // written as "placeholder".
    auto* fake = dynamic_cast<FakeNativePlayer*>(player);
    record(fake ? "player " + std::to_string(fake->number()) : std::string("placeholder"));
}

void FakeNativeListPlayer::setMediaList(NativeMediaList* list) { record(list ? "list" : "no list"); }

int FakeNativeListPlayer::playItemAtIndex(int index) {
    record("playAt " + std::to_string(index));
    return 0;
}

int FakeNativeListPlayer::next() {
    record("next");
    // The same scripted answer serves next and previous, and it stays until the test changes it.
    return stepResult;
}

int FakeNativeListPlayer::previous() {
    record("previous");
    return stepResult;
}

std::shared_ptr<NativeListPlayer> FakeNativeEngine::makeListPlayer() {
    std::lock_guard g(lock_);
    // List players have their own count, so "L1" and "1" can stand in one transcript for different
    // objects.
    auto p = std::make_shared<FakeNativeListPlayer>(*this, static_cast<int>(listPlayers_.size()) + 1);
    listPlayers_.push_back(p);
    return p;
}

std::shared_ptr<FakeNativeListPlayer> FakeNativeEngine::listPlayer(std::size_t index) const {
    std::lock_guard g(lock_);
    return index < listPlayers_.size() ? listPlayers_[index] : nullptr;
}

std::size_t FakeNativeEngine::listPlayerCount() const {
    std::lock_guard g(lock_);
    return listPlayers_.size();
}

}  // namespace tesmora

namespace tesmora {

std::optional<std::pair<int, int>> FakeNativePlayer::videoSize() const {
    std::lock_guard g(lock_);
    return videoSize_;
}

void FakeNativePlayer::setVideoSize(std::optional<std::pair<int, int>> size) {
    std::lock_guard g(lock_);
    videoSize_ = size;
}

}  // namespace tesmora

namespace tesmora {

std::optional<std::pair<NativeVideoCallbacks, void*>> FakeNativePlayer::directVideoCallbacks() const {
    std::lock_guard g(lock_);
    return direct_;
}

void FakeNativePlayer::setDirectVideoCallbacks(std::optional<std::pair<NativeVideoCallbacks, void*>> callbacks) {
    // Written before the change, and a clear is recorded even when nothing was installed.
    record(callbacks ? "direct video install" : "direct video clear");
    std::lock_guard g(lock_);
    direct_ = std::move(callbacks);
}

namespace {
// playerCount and player each take the engine's lock for themselves, so callers must not hold it.
// The list only grows, so an index stays valid between the two calls.
std::shared_ptr<FakeNativePlayer> byAddress(const FakeNativeEngine& engine, std::uintptr_t address) {
    for (std::size_t i = 0; i < engine.playerCount(); ++i)
        if (auto p = engine.player(i); p && p->address() == address) return p;
    return nullptr;
}
}  // namespace

bool FakeNativeEngine::installDirectVideoCallbacks(std::uintptr_t player, const NativeVideoCallbacks& callbacks,
                                                   void* opaque) {
    auto p = byAddress(*this, player);
    // An unknown address installs nothing and leaves no line in the transcript.
    if (!p) return false;
    p->setDirectVideoCallbacks(std::make_pair(callbacks, opaque));
    return true;
}

void FakeNativeEngine::clearDirectVideoCallbacks(std::uintptr_t player) {
    // No engine lock is held here, since setDirectVideoCallbacks records and so takes it. An
    // unknown address is ignored.
    if (auto p = byAddress(*this, player)) p->setDirectVideoCallbacks(std::nullopt);
}

}  // namespace tesmora
