#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "binding/frame_sink.h"

struct libvlc_media_player_t;

namespace tesmora {

// The memory video output of 3.0: libvlc decodes into buffers we own and tells us when one is due.
// The buffers are made when the output opens (format callback), so a picture costs no allocation.
// Each picture is handed over with its buffer as owner and that buffer is not written again while
// the sink keeps a copy of it, so a sink may show pictures without copying them. The sink can be
// swapped while an output is open (an open output cannot be given new callbacks).
class VmemOutput {
public:
    explicit VmemOutput(std::shared_ptr<FrameSink> sink) : sink_(std::move(sink)) {}

    void install(libvlc_media_player_t* player);

    // From any thread: later pictures go to `sink` (announced to it first).
    void setSink(std::shared_ptr<FrameSink> sink) {
        std::shared_ptr<FrameSink> old;
        bool wasAnnounced;
        {
            std::lock_guard guard(sinkLock_);
            if (sink == sink_) return;
            old = std::move(sink_);
            sink_ = std::move(sink);
            wasAnnounced = announced_;
            announced_ = false;
        }
        if (old && wasAnnounced) old->formatCleared();
    }

    // libvlc's memory-output callbacks, public so a benchmark can drive them as libvlc would.
    static constexpr unsigned kPictures = 5;

    static unsigned align(unsigned value, unsigned to) { return (value + to - 1) / to * to; }

    static unsigned setup(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                          unsigned* lines) {
        auto* self = static_cast<VmemOutput*>(*opaque);
        // Keep NV12 when the decoder offers it; anything else is converted to I420.
        bool nv12 = std::memcmp(chroma, "NV12", 4) == 0;
        std::memcpy(chroma, nv12 ? "NV12" : "I420", 4);
        // 3.0's memory output gives the decoder's coded size (a 120-line MPEG-2 picture decodes
        // into 128 lines) and no visible area, so frames are of the coded size. It may also open
        // and close outputs while it settles on a format: only one that shows a picture is
        // announced to the sink.
        {
            std::lock_guard guard(self->sinkLock_);
            self->chroma_ = nv12 ? FrameChroma::nv12 : FrameChroma::i420;
            self->width_ = static_cast<int>(*width);
            self->height_ = static_cast<int>(*height);
            self->announced_ = false;
        }
        unsigned lumaPitch = align(*width, 32);
        unsigned lumaLines = align(*height, 16);
        self->planeCount_ = nv12 ? 2 : 3;
        for (int i = 0; i < 3; ++i) pitches[i] = lines[i] = 0;
        pitches[0] = lumaPitch;
        lines[0] = lumaLines;
        pitches[1] = nv12 ? lumaPitch : lumaPitch / 2;
        lines[1] = lumaLines / 2;
        if (!nv12) {
            pitches[2] = lumaPitch / 2;
            lines[2] = lumaLines / 2;
        }
        std::size_t offset = 0;
        for (int i = 0; i < self->planeCount_; ++i) {
            self->strides_[i] = static_cast<int>(pitches[i]);
            self->offsets_[i] = offset;
            offset += static_cast<std::size_t>(pitches[i]) * lines[i];
        }
        for (auto& buffer : self->buffers_) buffer = std::make_shared<std::vector<std::uint8_t>>(offset, 0);
        self->scratch_.assign(offset, 0);
        self->next_ = 0;
        return 3;
    }

    static void cleanup(void* opaque) {
        auto* self = static_cast<VmemOutput*>(opaque);
        std::shared_ptr<FrameSink> sink;
        {
            std::lock_guard guard(self->sinkLock_);
            if (self->announced_) sink = self->sink_;
            self->announced_ = false;
        }
        if (sink) sink->formatCleared();
    }

    // A picture nobody else holds (the sink let go of every copy of its owner), or, when the sink
    // still holds them all, the scratch picture, which is never shown: libvlc 3.0 copies the
    // picture into whatever the lock answers.
    static void* lock(void* opaque, void** planes) {
        auto* self = static_cast<VmemOutput*>(opaque);
        for (unsigned n = 0; n < kPictures; ++n) {
            unsigned index = (self->next_ + n) % kPictures;
            auto& buffer = self->buffers_[index];
            if (buffer && buffer.use_count() == 1) {
                // Pairs with the release of the sink's last copy: its reads are done.
                std::atomic_thread_fence(std::memory_order_acquire);
                self->next_ = (index + 1) % kPictures;
                self->fill(planes, buffer->data());
                // The picture's id is its buffer's index (offset by one: null means no picture).
                return reinterpret_cast<void*>(static_cast<std::uintptr_t>(index + 1));
            }
        }
        self->fill(planes, self->scratch_.data());
        return reinterpret_cast<void*>(kScratch);
    }

    static void unlock(void*, void*, void* const*) {}

    static void display(void* opaque, void* picture) {
        auto* self = static_cast<VmemOutput*>(opaque);
        auto index = reinterpret_cast<std::uintptr_t>(picture);
        if (index == 0 || index > kPictures) return;
        std::shared_ptr<FrameSink> sink;
        VideoFrame frame;
        bool announce;
        {
            std::lock_guard guard(self->sinkLock_);
            if (!self->sink_) return;
            sink = self->sink_;
            announce = !self->announced_;
            self->announced_ = true;
            frame.chroma = self->chroma_;
            frame.width = self->width_;
            frame.height = self->height_;
        }
        if (announce) sink->formatChanged(frame.chroma, frame.width, frame.height);
        frame.planeCount = self->planeCount_;
        const auto& buffer = self->buffers_[index - 1];
        for (int i = 0; i < self->planeCount_; ++i) {
            frame.planes[i] = buffer->data() + self->offsets_[i];
            frame.strides[i] = self->strides_[i];
        }
        // libvlc shows a picture at its presentation time, so the clock now is its time.
        frame.ptsUs = clockUs();
        frame.owner = buffer;
        sink->frame(frame);
    }

private:
    static std::int64_t clockUs();
    static constexpr std::uintptr_t kScratch = 1000;

    void fill(void** planes, std::uint8_t* base) const {
        for (int i = 0; i < 3; ++i) planes[i] = i < planeCount_ ? base + offsets_[i] : nullptr;
    }

    // The sink and what it was told, from any thread.
    std::mutex sinkLock_;
    std::shared_ptr<FrameSink> sink_;
    FrameChroma chroma_ = FrameChroma::i420;
    int width_ = 0;
    int height_ = 0;
    bool announced_ = false;
    // Written by setup, read by the picture callbacks: all on the one video-output thread.
    std::array<std::shared_ptr<std::vector<std::uint8_t>>, kPictures> buffers_;
    std::vector<std::uint8_t> scratch_;
    int planeCount_ = 0;
    int strides_[3] = {0, 0, 0};
    std::size_t offsets_[3] = {0, 0, 0};
    unsigned next_ = 0;
};

}  // namespace tesmora
