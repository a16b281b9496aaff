#pragma once

// Test support: media made with the ffmpeg tool in a temporary folder, demuxed with libavformat.
// Header-only; tests of other folders may use it too (they link FFmpeg themselves).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/av/format_description.h"
#include "platform/av/sample_buffer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace av::testing {

inline std::string run(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = ::pclose(p);
    if (rc != 0) out = "FAILED:" + out;
    return out;
}

// A private temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-av-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        path_ = ::mkdtemp(buf.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs ffmpeg quietly; true on success.
inline bool ffmpeg(const std::string& arguments) {
    std::string r = run("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " 2>&1");
    if (r.rfind("FAILED:", 0) == 0) {
        ADD_FAILURE() << "ffmpeg " << arguments << "\n" << r;
        return false;
    }
    return true;
}

inline std::string ffprobe(const std::string& arguments) {
    return run("ffprobe -v error " + arguments + " 2>/dev/null");
}

// A video whose every frame shows its own number as a 16-bit barcode: 16 vertical strips, strip
// i white when bit i of the frame number is set.
inline std::string barcodeSource(int width, int height, int rate, double seconds) {
    return "-f lavfi -i \"color=black:s=" + std::to_string(width) + "x" + std::to_string(height) +
           ":r=" + std::to_string(rate) + ":d=" + std::to_string(seconds) +
           ",format=gray,geq=lum='255*mod(floor(N/pow(2\\,floor(X*16/W)))\\,2)'\"";
}

// Reads the barcode from a luma plane.
inline int readBarcode(const std::uint8_t* luma, std::size_t stride, int width, int height, int bitsPerSample = 8) {
    int value = 0;
    for (int i = 0; i < 16; ++i) {
        int x = (2 * i + 1) * width / 32;
        int y = height / 2;
        int v = bitsPerSample > 8 ? reinterpret_cast<const std::uint16_t*>(luma + y * stride)[x] >> 8
                                  : luma[y * stride + x];
        if (v > 128) value |= 1 << i;
    }
    return value;
}

struct Demuxer {
    AVFormatContext* ctx = nullptr;
    explicit Demuxer(const std::string& path) {
        if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
            ctx = nullptr;
        else
            avformat_find_stream_info(ctx, nullptr);
    }
    ~Demuxer() { avformat_close_input(&ctx); }
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;
    AVStream* stream(::AVMediaType type) const {
        int i = av_find_best_stream(ctx, type, -1, -1, nullptr, 0);
        return i < 0 ? nullptr : ctx->streams[i];
    }
    // Every packet of the stream, in file order.
    std::vector<AVPacket*> packets(const AVStream* s) {
        std::vector<AVPacket*> out;
        AVPacket* p = av_packet_alloc();
        while (av_read_frame(ctx, p) >= 0) {
            if (p->stream_index == s->index) {
                out.push_back(p);
                p = av_packet_alloc();
            } else {
                av_packet_unref(p);
            }
        }
        av_packet_free(&p);
        return out;
    }
};

inline void freePackets(std::vector<AVPacket*>& packets) {
    for (AVPacket*& p : packets) av_packet_free(&p);
    packets.clear();
}

inline CMTime toTime(std::int64_t ticks, AVRational tb) {
    if (ticks == AV_NOPTS_VALUE) return kCMTimeInvalid;
    return CMTimeMake(ticks * tb.num, tb.den);
}

// A compressed sample as the engine makes one from a packet.
inline CMSampleBuffer::Ref sampleFromPacket(const AVPacket* p, const AVStream* s, CMFormatDescription::Ref format) {
    auto bytes = std::make_shared<const Bytes>(p->data, p->data + p->size);
    CMSampleTimingInfo timing{p->duration > 0 ? toTime(p->duration, s->time_base) : kCMTimeInvalid,
                              toTime(p->pts, s->time_base), toTime(p->dts, s->time_base)};
    CMSampleBuffer::Ref out;
    CMSampleBuffer::createReady(bytes, std::move(format), 1, timing, {std::size_t(p->size)}, out);
    if (out && !(p->flags & AV_PKT_FLAG_KEY)) out->setSampleAttachment(kCMSampleAttachmentKey_DependsOnOthers, true);
    return out;
}

}  // namespace av::testing
