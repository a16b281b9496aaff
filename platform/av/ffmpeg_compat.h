#pragma once

// What newer FFmpeg releases offer that FFmpeg 5.1 (Debian 12) spells differently or lacks, in one
// place, so callers are written once. Include only from .cpp files: it pulls in FFmpeg's headers.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dovi_meta.h>
#include <libavutil/film_grain_params.h>
#include <libavutil/frame.h>
#include <libavutil/hdr_dynamic_metadata.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace av::compat {

// Dolby Vision configuration. Newer FFmpeg keeps it in the codec parameters' coded side data; 5.1
// only has it as stream side data.
inline const AVDOVIDecoderConfigurationRecord* doviConfiguration(const AVStream* stream) {
    if (!stream) return nullptr;
    size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DOVI_CONF, &size);
    if (!data || size < sizeof(AVDOVIDecoderConfigurationRecord)) return nullptr;
    return reinterpret_cast<const AVDOVIDecoderConfigurationRecord*>(data);
}

// Newer FFmpeg carries these as AV_FRAME_FLAG_INTERLACED / AV_FRAME_FLAG_TOP_FIELD_FIRST in flags.
inline bool frameIsInterlaced(const AVFrame* frame) { return frame->interlaced_frame != 0; }
inline bool frameTopFieldFirst(const AVFrame* frame) { return frame->top_field_first != 0; }
inline void setFrameInterlaced(AVFrame* frame, bool interlaced, bool topFieldFirst) {
    frame->interlaced_frame = interlaced ? 1 : 0;
    frame->top_field_first = topFieldFirst ? 1 : 0;
}

// AVFrame.duration arrived after 5.1; 5.1 has pkt_duration in the same units.
inline std::int64_t frameDuration(const AVFrame* frame) { return frame->pkt_duration; }

// The film-grain layout newer FFmpeg has: the picture's size, subsampling, colour and bit depths
// at the top of the parameters. 5.1 has only type, seed and the codec union, so the rest is read
// from the frame the parameters belong to.
struct FilmGrain {
    AVFilmGrainParamsType type = AV_FILM_GRAIN_PARAMS_NONE;
    std::uint64_t seed = 0;
    const AVFilmGrainAOMParams* aom = nullptr;
    const AVFilmGrainH274Params* h274 = nullptr;
    int width = 0;
    int height = 0;
    int subsamplingX = 0;
    int subsamplingY = 0;
    AVColorRange colorRange = AVCOL_RANGE_UNSPECIFIED;
    AVColorPrimaries colorPrimaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic colorTransfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
    int bitDepthLuma = 0;
    int bitDepthChroma = 0;
};

inline std::optional<FilmGrain> filmGrain(const AVFrame* frame) {
    const AVFrameSideData* sd = av_frame_get_side_data(frame, AV_FRAME_DATA_FILM_GRAIN_PARAMS);
    if (!sd || sd->size < sizeof(AVFilmGrainParams)) return std::nullopt;
    const auto* p = reinterpret_cast<const AVFilmGrainParams*>(sd->data);
    FilmGrain g;
    g.type = p->type;
    g.seed = p->seed;
    if (p->type == AV_FILM_GRAIN_PARAMS_AV1) g.aom = &p->codec.aom;
    if (p->type == AV_FILM_GRAIN_PARAMS_H274) g.h274 = &p->codec.h274;
    g.width = frame->width;
    g.height = frame->height;
    if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format))) {
        g.subsamplingX = d->log2_chroma_w;
        g.subsamplingY = d->log2_chroma_h;
        g.bitDepthLuma = d->comp[0].depth;
        g.bitDepthChroma = d->nb_components > 1 ? d->comp[1].depth : 0;
    }
    g.colorRange = frame->color_range;
    g.colorPrimaries = frame->color_primaries;
    g.colorTransfer = frame->color_trc;
    g.colorSpace = frame->colorspace;
    return g;
}

// HDR10+ (SMPTE ST 2094-40) in its ITU-T T.35 form, as newer FFmpeg's av_dynamic_hdr_plus_to_t35
// writes it: from the application version on, without the 48-bit header (0xB5 0x00 0x3C 0x00 0x01
// 0x04) that the caller puts in front. 5.1 has no serialiser.
std::vector<std::uint8_t> dynamicHDRPlusToT35(const AVDynamicHDRPlus& metadata);

// Profiles 5.1 never reports: its E-AC-3 decoder does not flag Atmos (newer FFmpeg:
// FF_PROFILE_EAC3_DDP_ATMOS), its TrueHD decoder does not either (FF_PROFILE_TRUEHD_ATMOS), and
// its DTS decoder knows no DTS:X (FF_PROFILE_DTS_X, FF_PROFILE_DTS_X_IMAX). Asking through these
// keeps the callers ready for a newer FFmpeg while answering what 5.1 can know: no.
inline bool isEAC3Atmos(int profile) {
#ifdef FF_PROFILE_EAC3_DDP_ATMOS
    return profile == FF_PROFILE_EAC3_DDP_ATMOS;
#else
    (void)profile;
    return false;
#endif
}
inline bool isTrueHDAtmos(int profile) {
#ifdef FF_PROFILE_TRUEHD_ATMOS
    return profile == FF_PROFILE_TRUEHD_ATMOS;
#else
    (void)profile;
    return false;
#endif
}
inline bool isDTSX(int profile) {
#if defined(FF_PROFILE_DTS_X) && defined(FF_PROFILE_DTS_X_IMAX)
    return profile == FF_PROFILE_DTS_X || profile == FF_PROFILE_DTS_X_IMAX;
#else
    (void)profile;
    return false;
#endif
}

}  // namespace av::compat
