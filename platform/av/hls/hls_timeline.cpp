/*
 * Keeps HLS segments on one time axis across playlist reloads and derives loaded ranges and the
 * start point from it. update() fills placed_, which position(), sequenceAt() and addSegment()
 * read, so a playlist has to pass through update() before its segments can be looked up or join a
 * run. Stored positions stay unrounded; snapping is applied as they are read. ReloadSchedule works
 * apart from the axis and takes the changed flag from its caller.
 */
#include "platform/av/hls/hls_timeline.h"

#include <algorithm>
#include <cmath>

namespace av::hls {

double Timeline::snap(double t) const { return faults_.snapAxis ? std::round(t) : t; }

bool Timeline::update(const MediaPlaylist& playlist) {
    targetDuration_ = playlist.targetDuration;
    const auto& segs = playlist.segments;
    std::int64_t first = playlist.mediaSequence;
    std::int64_t last = first + std::int64_t(segs.size()) - 1;
    // Compares sequence numbers alone, so a reload that merely corrects durations counts as
    // unchanged.
    bool changed = first != firstListed_ || last != lastListed_;
    if (segs.empty()) {
        firstListed_ = first;
        lastListed_ = last;
        // The window collapses to its old end, while placed_ is kept so that a later playlist can
        // still be matched against it.
        window_ = {window_.end, window_.end};
        return changed;
    }

    // Where the first listed segment sits: known already, or reached from a known one.
    double pos = 0;
    if (auto it = placed_.find(first); it != placed_.end()) {
        pos = it->second.position;
    } else if (!placed_.empty()) {
        // Find a segment of this playlist that is already placed and count back from it.
        bool found = false;
        double offset = 0;
        for (const auto& s : segs) {
            if (auto k = placed_.find(s.sequence); k != placed_.end()) {
                // `offset` is the length listed ahead of `s`. With 10 placed at 0, a playlist that
                // starts with a 2 s segment 9 puts 9 at -2.
                pos = k->second.position - offset;
                found = true;
                break;
            }
            offset += s.duration;
        }
        if (!found) {
            auto lastKnown = std::prev(placed_.end());
            double end = lastKnown->second.position + lastKnown->second.duration;
            // With 14 the last known, ending at 9, a playlist from 17 skips 15 and 16; at a 2 s
            // target it starts at 13. The max keeps a playlist numbered below the last known one
            // from being pulled back before the end.
            std::int64_t skipped = std::max<std::int64_t>(0, first - lastKnown->first - 1);
            pos = end + double(skipped) * playlist.targetDuration;
        }
    }
    for (const auto& s : segs) {
        auto [it, inserted] = placed_.try_emplace(s.sequence, Placed{pos, s.duration});
        if (!inserted) {
            // Known segments keep their place; their listed duration may be corrected.
            it->second.duration = s.duration;
            // Restarting from the stored place keeps a corrected duration from shifting known
            // segments; a new segment after the last known one does follow the corrected end.
            pos = it->second.position;
        }
        pos += s.duration;
    }
    firstListed_ = first;
    lastListed_ = last;
    // Forget segments that slid out long ago; keep those still in a run's reach.
    while (!placed_.empty() && placed_.begin()->first < first - 1000) placed_.erase(placed_.begin());
    // at() throws on a missing key, so this relies on the first segment carrying the number
    // mediaSequence. `pos` is now the end of the last segment.
    window_ = {snap(placed_.at(first).position), snap(pos)};
    return changed;
}

std::optional<double> Timeline::position(std::int64_t sequence) const {
    auto it = placed_.find(sequence);
    if (it == placed_.end()) return std::nullopt;
    return snap(it->second.position);
}

std::optional<std::int64_t> Timeline::sequenceAt(double t) const {
    if (lastListed_ < firstListed_) return std::nullopt;
    for (std::int64_t s = firstListed_; s <= lastListed_; ++s) {
        const Placed& p = placed_.at(s);
        // Testing ends alone is enough, since the scan runs in order; this is also why a `t`
        // before the window yields the first segment.
        if (t < snap(p.position + p.duration)) return s;
    }
    return lastListed_;
}

void Timeline::beginRun(RunAnchor anchor) { runs_.push_back(Run{anchor, std::nullopt, std::nullopt}); }

void Timeline::addSegment(std::int64_t sequence, std::optional<TimeSpan> mediaSpan) {
    if (faults_.unplacedSequence == sequence) return;
    auto it = placed_.find(sequence);
    if (it == placed_.end()) return;
    if (runs_.empty()) beginRun(RunAnchor::playlist);
    Run& run = runs_.back();
    double start = snap(it->second.position);
    double end = snap(it->second.position + it->second.duration);
    if (!run.span) {
        // The offset moves start and end alike, so the run keeps its length.
        double s = start + faults_.runOffset;
        run.span = TimeSpan{s, s};
        if (mediaSpan) run.mediaStart = mediaSpan->start;
    }
    // When this segment or the run's first one came without timestamps, the listed end is used
    // instead.
    if (run.anchor == RunAnchor::mediaTime && mediaSpan && run.mediaStart) {
        run.span->end = std::max(run.span->end, run.span->start + (mediaSpan->end - *run.mediaStart));
    } else {
        // The end can grow but not shrink, and the start is not moved back here, so a segment
        // lying before the run needs a run of its own.
        run.span->end = std::max(run.span->end, end + faults_.runOffset);
    }
}

// A run wholly before `t` shrinks to zero length at its own end; it stays in runs_, and
// loadedRanges() leaves it out.
void Timeline::trimBefore(double t) {
    for (auto& r : runs_)
        if (r.span && r.span->start < t) r.span->start = std::min(t, r.span->end);
}

void Timeline::clearRuns() { runs_.clear(); }

std::vector<TimeSpan> Timeline::loadedRanges() const {
    std::vector<TimeSpan> spans;
    for (const auto& r : runs_)
        if (r.span && r.span->end > r.span->start) spans.push_back(*r.span);
    // Seeks can create runs in any order, and the merge below compares just with the last output
    // span, so it needs them sorted by start.
    std::sort(spans.begin(), spans.end(), [](const TimeSpan& a, const TimeSpan& b) { return a.start < b.start; });
    std::vector<TimeSpan> out;
    for (const auto& s : spans) {
        // The tolerance joins spans whose shared edge differs by floating-point rounding.
        if (!out.empty() && s.start <= out.back().end + 1e-9)
            out.back().end = std::max(out.back().end, s.end);
        else
            out.push_back(s);
    }
    return out;
}

double liveEdgeDistance(const MediaPlaylist& playlist) {
    return std::max(playlist.serverControl.holdBack.value_or(0), 3 * playlist.targetDuration);
}

StartPosition startPosition(const MediaPlaylist& playlist, const Timeline& timeline,
                            const std::optional<StartPoint>& masterStart) {
    StartPosition out;
    if (playlist.segments.empty()) return out;
    TimeSpan w = timeline.window();
    auto segmentStart = [&](double t) {
        std::int64_t seq = timeline.sequenceAt(t).value_or(playlist.mediaSequence);
        return StartPosition{seq, timeline.position(seq).value_or(w.start)};
    };
    std::optional<StartPoint> start = playlist.start ? playlist.start : masterStart;
    if (start) {
        double t = start->timeOffset < 0 ? w.end + start->timeOffset : w.start + start->timeOffset;
        // Clamping to w.end still gives a segment, as sequenceAt() answers with the last one
        // there.
        t = std::clamp(t, w.start, w.end);
        out = segmentStart(t);
        if (start->precise) out.time = t;
        return out;
    }
    if (!playlist.isLive()) return segmentStart(w.start);
    double t = std::max(w.start, w.end - liveEdgeDistance(playlist));
    // The segment that starts at or before the point: the one holding it.
    return segmentStart(t);
}

foundation::URL ReloadSchedule::blockingURL(const foundation::URL& url, std::int64_t sequence) {
    std::string text = url.absoluteString();
    std::string fragment;
    if (auto hash = text.find('#'); hash != std::string::npos) {
        // The parameter has to go before the fragment: p.m3u8?t=1#a with sequence 7 becomes
        // p.m3u8?t=1&_HLS_msn=7#a.
        fragment = text.substr(hash);
        text.resize(hash);
    }
    text += text.find('?') == std::string::npos ? '?' : '&';
    text += "_HLS_msn=" + std::to_string(sequence) + fragment;
    return foundation::URL::fromString(text).value_or(url);
}

ReloadSchedule::Next ReloadSchedule::afterReload(const MediaPlaylist& playlist, const foundation::URL& url,
                                                 bool changed, double now) {
    if (!playlist.isLive()) return {};
    // The first call starts the clock even when `changed` is false.
    if (changed || !lastChange_) lastChange_ = now;
    // Checked before blocking reloads, so a server that offers them can still be found stale.
    if (now - *lastChange_ >= staleTargetDurations * playlist.targetDuration) return {Action::stale, 0, std::nullopt};
    if (playlist.serverControl.canBlockReload) return {Action::blocking, 0, blockingURL(url, playlist.nextSequence())};
    return {Action::poll, changed ? playlist.targetDuration : playlist.targetDuration / 2, url};
}

}  // namespace av::hls
