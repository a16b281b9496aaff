// HLS playlist text as a server sends it, read as a master and as a media playlist. A parse ends
// with a playlist or with the playlist error, never anything else. A media playlist's segments
// are numbered in order from its media sequence, its discontinuity numbers never go down, and the
// time axis built from it spans exactly the sum of its durations with every segment inside; the
// start rule picks a listed segment.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/av/hls/hls_playlist.h"
#include "platform/av/hls/hls_timeline.h"

namespace {

void check(bool ok, const char* what) { fuzz::check(ok, "fuzz_hls_playlist", what); }

const foundation::URL& base() {
    static foundation::URL url = *foundation::URL::fromString("http://127.0.0.1:8080/live/index.m3u8");
    return url;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        (void)av::hls::playlistKind(text);
    } catch (const av::hls::PlaylistError&) {
    }
    try {
        auto master = av::hls::parseMasterPlaylist(text, base());
        check(!master.variants.empty() || !master.iFrameVariants.empty(), "a master without variants");
    } catch (const av::hls::PlaylistError&) {
    }
    try {
        auto media = av::hls::parseMediaPlaylist(text, base());
        std::int64_t discontinuity = media.discontinuitySequence;
        double total = 0;
        for (std::size_t i = 0; i < media.segments.size(); ++i) {
            const auto& s = media.segments[i];
            check(s.sequence == media.mediaSequence + std::int64_t(i), "segments out of sequence");
            check(s.discontinuitySequence >= discontinuity, "the discontinuity number went down");
            check(s.duration >= 0, "a negative duration");
            discontinuity = s.discontinuitySequence;
            total += s.duration;
        }
        av::hls::Timeline timeline;
        timeline.update(media);
        if (!media.segments.empty() && std::isfinite(total) && total < 1e12) {
            auto w = timeline.window();
            check(std::abs(w.duration() - total) <= 1e-6 * std::max(1.0, total),
                  "the window is not the durations' sum");
            auto start = av::hls::startPosition(media, timeline);
            check(start.sequence >= media.mediaSequence && start.sequence < media.nextSequence(),
                  "the start is not a listed segment");
        }
    } catch (const av::hls::PlaylistError&) {
    }
    return 0;
}
