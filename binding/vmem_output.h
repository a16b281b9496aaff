#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "binding/frame_sink.h"

struct libvlc_media_player_t;

namespace tesmora {

// The memory video output of 3.0: libvlc decodes into buffers we own and tells us when one is due.
// The buffers are made when the output opens (format callback), so a picture costs no allocation.
class VmemOutput {
public:
    explicit VmemOutput(std::shared_ptr<FrameSink> sink) : sink_(std::move(sink)) {}

    void install(libvlc_media_player_t* player);

    // libvlc's memory-output callbacks, public so a benchmark can drive them as libvlc would.
    static constexpr unsigned kPictures = 3;

    static unsigned align(unsigned value, unsigned to) { return (value + to - 1) / to * to; }

    static unsigned setup(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                          unsigned* lines) {
        auto* self = static_cast<VmemOutput*>(*opaque);
        // Keep NV12 when the decoder offers it; anything else is converted to I420.
        bool nv12 = std::memcmp(chroma, "NV12", 4) == 0;
        std::memcpy(chroma, nv12 ? "NV12" : "I420", 4);
        self->chroma_ = nv12 ? FrameChroma::nv12 : FrameChroma::i420;
        // 3.0's memory output gives the decoder's coded size (a 120-line MPEG-2 picture decodes
        // into 128 lines) and no visible area, so frames are of the coded size. It may also open
        // and close outputs while it settles on a format: only one that shows a picture is
        // announced to the sink.
        self->width_ = static_cast<int>(*width);
        self->height_ = static_cast<int>(*height);
        self->announced_ = false;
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
        for (auto& buffer : self->buffers_) buffer.assign(offset, 0);
        self->next_ = 0;
        return kPictures;
    }

private:
    void announce() {
        announced_ = true;
        sink_->formatChanged(chroma_, width_, height_);
    }

public:
    static void cleanup(void* opaque) {
        auto* self = static_cast<VmemOutput*>(opaque);
        if (self->sink_ && self->announced_) self->sink_->formatCleared();
        self->announced_ = false;
    }

    static void* lock(void* opaque, void** planes) {
        auto* self = static_cast<VmemOutput*>(opaque);
        unsigned index = self->next_;
        self->next_ = (index + 1) % kPictures;
        std::uint8_t* base = self->buffers_[index].data();
        for (int i = 0; i < 3; ++i) planes[i] = i < self->planeCount_ ? base + self->offsets_[i] : nullptr;
        // The picture's id is its buffer's index (offset by one: null means no picture).
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(index + 1));
    }

    static void unlock(void*, void*, void* const*) {}

    static void display(void* opaque, void* picture) {
        auto* self = static_cast<VmemOutput*>(opaque);
        auto index = reinterpret_cast<std::uintptr_t>(picture);
        if (!self->sink_ || index == 0 || index > kPictures) return;
        if (!self->announced_) self->announce();
        VideoFrame frame;
        frame.chroma = self->chroma_;
        frame.width = self->width_;
        frame.height = self->height_;
        frame.planeCount = self->planeCount_;
        const std::uint8_t* base = self->buffers_[index - 1].data();
        for (int i = 0; i < self->planeCount_; ++i) {
            frame.planes[i] = base + self->offsets_[i];
            frame.strides[i] = self->strides_[i];
        }
        // libvlc shows a picture at its presentation time, so the clock now is its time.
        frame.ptsUs = clockUs();
        self->sink_->frame(frame);
    }

private:
    static std::int64_t clockUs();

    std::shared_ptr<FrameSink> sink_;
    // Written by setup, read by the picture callbacks: all on the one video-output thread.
    std::array<std::vector<std::uint8_t>, kPictures> buffers_;
    FrameChroma chroma_ = FrameChroma::i420;
    int width_ = 0;
    int height_ = 0;
    bool announced_ = false;
    int planeCount_ = 0;
    int strides_[3] = {0, 0, 0};
    std::size_t offsets_[3] = {0, 0, 0};
    unsigned next_ = 0;
};

}  // namespace tesmora
