/*
 * Tests the compatibility helpers on FFmpeg structures filled by hand and on a stream from a
 * generated file. The expected serialised bytes are literals, so the HDR10+ and Dolby Vision bit
 * packing is compared with fixed values and not with a second run of the same code. The Dolby
 * Vision test also follows the record through to the finished format description.
 */
#include "platform/av/ffmpeg_compat.h"

#include <gtest/gtest.h>

#include "platform/av/format_description.h"
#include "platform/av/pixel_buffer.h"
#include "platform/av/testing/test_media.h"

namespace av {
namespace {

using namespace av::testing;

// Takes two digits at a time, so "0140" gives the bytes 1 and 64; the loop condition leaves out a
// lone last digit.
Bytes fromHex(const std::string& hex) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        b.push_back(std::uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return b;
}

// One window with tone mapping and saturation but without the two optional luminance matrices. The
// fields add up to 235 bits, which gives 30 bytes with five zero bits at the end.
TEST(FFmpegCompat, SerialisesHDR10PlusAsT35) {
    AVDynamicHDRPlus m{};
    // The serialiser does not read this field: the expected bytes begin with the application
    // version, 01.
    m.itu_t_t35_country_code = 0xB5;
    m.application_version = 1;
    m.num_windows = 1;
    m.targeted_system_display_maximum_luminance = {1000, 1};
    AVHDRPlusColorTransformParams& p = m.params[0];
    // In units of 1/100000 this becomes 96000, which fits the 17-bit field without clamping.
    p.maxscl[0] = {96, 100};
    p.maxscl[1] = {50, 100};
    p.maxscl[2] = {25, 100};
    p.average_maxrgb = {10, 100};
    p.num_distribution_maxrgb_percentiles = 2;
    p.distribution_maxrgb[0] = {50, {2, 100}};
    p.distribution_maxrgb[1] = {99, {80, 100}};
    p.fraction_bright_pixels = {3, 1000};
    p.tone_mapping_flag = 1;
    p.knee_point_x = {2048, 4095};
    p.knee_point_y = {1024, 4095};
    p.num_bezier_curve_anchors = 3;
    p.bezier_curve_anchors[0] = {100, 1023};
    p.bezier_curve_anchors[1] = {500, 1023};
    p.bezier_curve_anchors[2] = {900, 1023};
    p.color_saturation_mapping_flag = 1;
    p.color_saturation_weight = {4, 8};
    // Packed independently (python) from ST 2094-40's field widths; the header is the caller's.
    EXPECT_EQ(compat::dynamicHDRPlusToT35(m), fromHex("0140001f42ee00c35030d409c409901f431ce200036001000c647d384880"));
}

// Looks the record up before and after it is attached to the same stream, then checks the box made
// from it.
TEST(FFmpegCompat, DolbyVisionConfigurationFromStreamSideData) {
    TempDir dir;
    std::string path = dir.file("dv.mp4");
    ASSERT_TRUE(
        ffmpeg("-f lavfi -i testsrc2=s=160x90:r=25:d=0.2 -c:v libx265 -preset ultrafast -x265-params log-level=none "
               "-pix_fmt yuv420p10le -tag:v hvc1 " +
               path));
    Demuxer d(path);
    AVStream* s = d.stream(AVMEDIA_TYPE_VIDEO);
    // The encoded file is plain HEVC, so the lookup must find nothing until the record is added
    // below.
    EXPECT_EQ(compat::doviConfiguration(s), nullptr);
    size_t size = 0;
    AVDOVIDecoderConfigurationRecord* dovi = av_dovi_alloc(&size);
    dovi->dv_version_major = 1;
    dovi->dv_profile = 8;
    dovi->dv_level = 6;
    dovi->rpu_present_flag = 1;
    dovi->bl_present_flag = 1;
    dovi->dv_bl_signal_compatibility_id = 1;
    // On success the stream owns the allocation, so the test does not free it.
    ASSERT_EQ(av_stream_add_side_data(s, AV_PKT_DATA_DOVI_CONF, reinterpret_cast<std::uint8_t*>(dovi), size), 0);
    const AVDOVIDecoderConfigurationRecord* read = compat::doviConfiguration(s);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->dv_profile, 8);
    auto f = CMFormatDescription::makeFromStream(s);
    ASSERT_NE(f->atom("dvvC"), nullptr);  // profiles above 7 use dvvC
    // Version 1.0 gives 01 00. Profile 8 in 7 bits, level 6 in 6 bits, the flags 1, 0, 1 and
    // compatibility 1 in 4 bits then give 10 35 10.
    Bytes expected = fromHex("0100103510");
    expected.resize(24, 0);
    EXPECT_EQ(*f->atom("dvvC"), expected);
    EXPECT_EQ(f->atom("dvcC"), nullptr);
}

TEST(FFmpegCompat, FrameFlagsFilmGrainAndMissingProfiles) {
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P10LE;
    frame->width = 64;
    frame->height = 32;
    frame->color_range = AVCOL_RANGE_MPEG;
    frame->color_trc = AVCOL_TRC_SMPTE2084;
    EXPECT_FALSE(compat::frameIsInterlaced(frame));
    EXPECT_FALSE(compat::filmGrain(frame).has_value());
    compat::setFrameInterlaced(frame, true, false);
    EXPECT_TRUE(compat::frameIsInterlaced(frame));
    EXPECT_FALSE(compat::frameTopFieldFirst(frame));
    // The side data belongs to the frame, and the aom pointer in the result points into it, so the
    // checks come before av_frame_free.
    AVFilmGrainParams* grain = av_film_grain_params_create_side_data(frame);
    ASSERT_NE(grain, nullptr);
    grain->type = AV_FILM_GRAIN_PARAMS_AV1;
    grain->seed = 1234;
    grain->codec.aom.num_y_points = 2;
    auto g = compat::filmGrain(frame);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->seed, 1234u);
    ASSERT_NE(g->aom, nullptr);
    EXPECT_EQ(g->aom->num_y_points, 2);
    // Depth and subsampling come from the frame's pixel format, as nothing in the grain parameters
    // was set for them.
    EXPECT_EQ(g->bitDepthLuma, 10);
    EXPECT_EQ(g->subsamplingX, 1);
    EXPECT_EQ(g->colorTransfer, AVCOL_TRC_SMPTE2084);
    EXPECT_EQ(g->width, 64);
    av_frame_free(&frame);
    // This FFmpeg reports none of these profiles, whatever the stream holds.
    for (int profile : {FF_PROFILE_UNKNOWN, 0, 30, 40, 60}) {
        EXPECT_FALSE(compat::isEAC3Atmos(profile));
        EXPECT_FALSE(compat::isTrueHDAtmos(profile));
        EXPECT_FALSE(compat::isDTSX(profile));
    }
}

}  // namespace
}  // namespace av
