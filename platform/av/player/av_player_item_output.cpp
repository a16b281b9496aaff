/*
 * Keeps the item's latest pictures, each with its item time, between the player, which pushes
 * them, and a caller that asks for the one due at a given time. One mutex guards the queue, the
 * last copied time and the timebase, as the two sides may run on different threads.
 */
#include "platform/av/player/av_player_item_output.h"

namespace av {

CMTime AVPlayerItemVideoOutput::itemTimeForHostTime(CMTime hostTime) const {
    std::shared_ptr<CMTimebase> tb;
    {
        std::lock_guard lock(mutex_);
        tb = timebase_;
    }
    if (!tb) return kCMTimeInvalid;
    CMTime now = CMClockGetTime(CMClockGetHostTimeClock());
    // Half a second from now at rate 2 is 1.0 s of item time ahead; at rate 0 the answer is the
    // timebase's present time.
    double ahead = (hostTime - now).seconds() * tb->rate();
    return CMTimeAdd(tb->time(), CMTimeMakeWithSeconds(ahead, 600000));
}

bool AVPlayerItemVideoOutput::hasNewPixelBufferForItemTime(CMTime itemTime) const {
    std::lock_guard lock(mutex_);
    // Searched from the back, so the first match is the latest one pushed.
    for (auto it = pictures_.rbegin(); it != pictures_.rend(); ++it)
        if (it->first <= itemTime) return !lastCopied_.isValid() || it->first > lastCopied_;
    return false;
}

CVPixelBuffer::Ref AVPlayerItemVideoOutput::copyPixelBufferForItemTime(CMTime itemTime, CMTime* displayTime) {
    std::lock_guard lock(mutex_);
    for (auto it = pictures_.rbegin(); it != pictures_.rend(); ++it) {
        if (it->first <= itemTime) {
            lastCopied_ = it->first;
            if (displayTime) *displayTime = it->first;
            return it->second;
        }
    }
    return nullptr;
}

void AVPlayerItemVideoOutput::pushPicture(CVPixelBuffer::Ref picture, CMTime time) {
    std::lock_guard lock(mutex_);
    pictures_.emplace_back(time, std::move(picture));
    while (pictures_.size() > 8) pictures_.pop_front();
}

void AVPlayerItemVideoOutput::setTimebase(std::shared_ptr<CMTimebase> timebase) {
    std::lock_guard lock(mutex_);
    timebase_ = std::move(timebase);
}

void AVPlayerItemVideoOutput::clear() {
    std::lock_guard lock(mutex_);
    pictures_.clear();
    lastCopied_ = kCMTimeInvalid;
}

}  // namespace av
