/*
 * Keeps each command's handlers and enabled flag, and reports changes to them upwards. A change
 * goes from the command through changed() to the single observer installed by its centre, whose
 * notify() then calls the centre's own observers. Sending goes the other way: an event is passed
 * to the handlers and a status comes back. Callbacks run on the calling thread after the locks are
 * released, because they usually read the same objects again.
 */
#include "platform/mediaplayer/remote_command_center.h"

#include <algorithm>

namespace mediaplayer {

MPRemoteCommand::Target MPRemoteCommand::addTarget(Handler handler) {
    Target id;
    {
        std::lock_guard lock(mutex_);
        id = nextTarget_++;
        targets_.emplace_back(id, std::make_shared<Handler>(std::move(handler)));
    }
    // Must stay outside the lock: an observer such as the recorder calls targetCount() and
    // isEnabled(), which take this non-recursive mutex.
    changed();
    return id;
}

void MPRemoteCommand::removeTarget(Target target) {
    {
        std::lock_guard lock(mutex_);
        std::erase_if(targets_, [target](const auto& t) { return t.first == target; });
    }
    changed();
}

std::size_t MPRemoteCommand::targetCount() const {
    std::lock_guard lock(mutex_);
    return targets_.size();
}

bool MPRemoteCommand::isEnabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
}

// Notifies even when the value is unchanged.
void MPRemoteCommand::setEnabled(bool enabled) {
    {
        std::lock_guard lock(mutex_);
        enabled_ = enabled;
    }
    changed();
}

// Calls the handlers in the order they were added, and the last one's status is returned: failure
// followed by success reports success. With no handlers the result is noActionableNowPlayingItem.
// The enabled flag is not checked, so that is up to the caller.
MPRemoteCommandHandlerStatus MPRemoteCommand::send(MPRemoteCommandEvent& event) {
    event.command = this;
    std::vector<std::shared_ptr<Handler>> handlers;
    {
        std::lock_guard lock(mutex_);
        for (auto& t : targets_) handlers.push_back(t.second);
    }
    auto status = MPRemoteCommandHandlerStatus::noActionableNowPlayingItem;
    for (auto& h : handlers) status = (*h)(event);
    return status;
}

MPRemoteCommandHandlerStatus MPRemoteCommand::send() {
    // The event lives only for this call, so a handler must not keep a reference to it.
    MPRemoteCommandEvent event;
    return send(event);
}

// There is one slot: a second call replaces the observer the centre installed, and the centre then
// stops hearing about this command.
void MPRemoteCommand::setChangeObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void MPRemoteCommand::changed() {
    std::function<void()> observer;
    {
        std::lock_guard lock(mutex_);
        observer = observer_;
    }
    if (observer) observer();
}

std::vector<double> MPSkipIntervalCommand::preferredIntervals() const {
    std::lock_guard lock(mutex_);
    return intervals_;
}

// Uses the base command's mutex and change path, so new intervals reach the centre's observers
// like any other change.
void MPSkipIntervalCommand::setPreferredIntervals(std::vector<double> intervals) {
    {
        std::lock_guard lock(mutex_);
        intervals_ = std::move(intervals);
    }
    changed();
}

MPRemoteCommandCenter& MPRemoteCommandCenter::shared() {
    static MPRemoteCommandCenter* centre = new MPRemoteCommandCenter();  // never destroyed
    return *centre;
}

MPRemoteCommandCenter::MPRemoteCommandCenter() {
    // The callbacks capture `this`, so the centre has to stay at one address while its commands
    // can change.
    for (auto* c : allCommands()) c->setChangeObserver([this] { notify(); });
}

// The constructor wires up exactly this list; a command missing from it would change without
// notifying anyone. The pointers are to members and are valid only as long as the centre.
std::vector<MPRemoteCommand*> MPRemoteCommandCenter::allCommands() {
    return {&playCommand,
            &pauseCommand,
            &togglePlayPauseCommand,
            &stopCommand,
            &nextTrackCommand,
            &previousTrackCommand,
            &changePlaybackPositionCommand,
            &skipForwardCommand,
            &skipBackwardCommand,
            &seekForwardCommand,
            &seekBackwardCommand,
            &changePlaybackRateCommand,
            &changeRepeatModeCommand,
            &changeShuffleModeCommand,
            &likeCommand,
            &dislikeCommand,
            &bookmarkCommand,
            &ratingCommand};
}

MPRemoteCommandCenter::ObserverId MPRemoteCommandCenter::addObserver(std::function<void()> observer) {
    std::lock_guard lock(mutex_);
    auto id = nextObserver_++;
    observers_.emplace_back(id, std::make_shared<std::function<void()>>(std::move(observer)));
    return id;
}

void MPRemoteCommandCenter::removeObserver(ObserverId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

void MPRemoteCommandCenter::notify() {
    // The copied shared pointers let an observer unregister itself from inside its own call
    // without destroying the function being run.
    std::vector<std::shared_ptr<std::function<void()>>> copy;
    {
        std::lock_guard lock(mutex_);
        for (auto& o : observers_) copy.push_back(o.second);
    }
    for (auto& o : copy) (*o)();
}

}  // namespace mediaplayer
