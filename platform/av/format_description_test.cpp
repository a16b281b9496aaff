/*
 * Builds format descriptions from short generated clips and checks them against ffprobe's report
 * on the same file and against expected values listed per case. Two helpers turn ffprobe's text
 * into extradata bytes and single field values, so those expectations do not come from the code
 * under test. The video and audio tests each walk a table of cases: generate, demux, describe,
 * compare. A separate test compares two containers of one encoded stream, and the last one passes
 * input that has to be refused.
 */
#include "platform/av/format_description.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/av/testing/test_media.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace av {
namespace {

using namespace av::testing;

// The stream's extradata as ffprobe prints it (-show_data), as bytes.
Bytes probedExtradata(const std::string& path, const char* selector) {
    std::string out = ffprobe(std::string("-show_streams -show_data -select_streams ") + selector + " " + path);
    Bytes bytes;
    std::istringstream in(out);
    std::string line;
    // Lines before the extradata heading are skipped, and the first line after it that is not a
    // dump row ends the loop, so one block is read even if more streams are printed.
    bool inData = false;
    while (std::getline(in, line)) {
        if (line == "extradata=") {
            inData = true;
            continue;
        }
        if (!inData) continue;
        // A dump row has an eight-digit offset, a colon and a space, so the hex starts at column
        // 10. The length test also keeps substr from throwing on a short line.
        if (line.size() < 10 || line[8] != ':') break;
        // Sixteen bytes print as eight groups of four digits, each followed by a space: 8 * 5 = 40
        // columns. Stopping there leaves out the text column, whose characters could pass for
        // digits.
        std::string hex = line.substr(10, 40);
        std::string digits;
        for (char c : hex)
            if (c != ' ') digits += c;
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
            bytes.push_back(std::uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string probeField(const std::string& path, const char* selector, const char* field) {
    // The nw and nk options drop the section wrapper and the key, leaving the bare value; the
    // trailing newline is trimmed so that callers can compare or parse it.
    std::string out = ffprobe(std::string("-select_streams ") + selector + " -show_entries stream=" + field +
                              " -of default=nw=1:nk=1 " + path);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

TEST(FormatDescription, VideoFromGeneratedClips) {
    TempDir dir;
    // Null colour strings mean the accessor is expected to return nullptr, as in the AV1 case,
    // which passes no colour options to the encoder.
    struct Case {
        const char* name;
        std::string args;
        FourCharCode subType;
        const char* atom;
        int bitDepth;
        const char* primaries;
        const char* transfer;
        const char* matrix;
    };
    const std::string src = "-f lavfi -i testsrc2=s=160x90:r=25:d=0.4 ";
    std::vector<Case> cases = {
        {"h264.mp4", src + "-c:v libx264 -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 -colorspace bt709",
         kCMVideoCodecType_H264, "avcC", 8, "ITU_R_709_2", "ITU_R_709_2", "ITU_R_709_2"},
        {"hevc10.mp4",
         src + "-c:v libx265 -preset ultrafast -x265-params log-level=none -pix_fmt yuv420p10le -tag:v hvc1 "
               "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc",
         kCMVideoCodecType_HEVC, "hvcC", 10, "ITU_R_2020", "SMPTE_ST_2084_PQ", "ITU_R_2020"},
        {"av1.mp4", src + "-c:v libaom-av1 -cpu-used 8 -row-mt 1 -pix_fmt yuv420p", kCMVideoCodecType_AV1, "av1C", 8,
         nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Names the clip in failure messages. A failing ASSERT leaves the whole test, so later
        // cases do not run after one.
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        ASSERT_TRUE(ffmpeg(c.args + " " + path));
        Demuxer d(path);
        AVStream* s = d.stream(AVMEDIA_TYPE_VIDEO);
        ASSERT_NE(s, nullptr);
        auto f = CMFormatDescription::makeFromStream(s);
        EXPECT_EQ(f->mediaType(), kCMMediaType_Video);
        // Comparing as text makes a mismatch print as readable codes instead of two large
        // integers.
        EXPECT_EQ(fourCCString(f->mediaSubType()), fourCCString(c.subType));
        EXPECT_EQ(f->dimensions().width, std::stoi(probeField(path, "v", "width")));
        EXPECT_EQ(f->dimensions().height, std::stoi(probeField(path, "v", "height")));
        ASSERT_NE(f->atom(c.atom), nullptr);
        // For these mp4 clips the extradata already is the configuration record, so the atom has
        // to match it byte for byte.
        EXPECT_EQ(*f->atom(c.atom), probedExtradata(path, "v"));
        // The accessor returns an optional, and an empty one never equals an int, so a missing
        // depth fails here too.
        EXPECT_EQ(f->bitsPerComponent(), c.bitDepth);
        EXPECT_FALSE(f->fullRange());
        auto str = [](const std::string* s) { return s ? *s : std::string("(none)"); };
        EXPECT_EQ(str(f->colorPrimaries()), c.primaries ? c.primaries : "(none)");
        EXPECT_EQ(str(f->transferFunction()), c.transfer ? c.transfer : "(none)");
        EXPECT_EQ(str(f->yCbCrMatrix()), c.matrix ? c.matrix : "(none)");
        // AV1 is left out because it has no NAL units and so no length-field size.
        if (c.subType != kCMVideoCodecType_AV1) {
            EXPECT_EQ(f->nalUnitHeaderLength(), 4);
        }
    }
}

TEST(FormatDescription, AnnexBParameterSetsBecomeAvcC) {
    TempDir dir;
    std::string mp4 = dir.file("a.mp4"), ts = dir.file("a.ts");
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=s=160x90:r=25:d=0.2 -c:v libx264 " + mp4));
    // Stream copy keeps the encoded parameter sets unchanged, which is what makes the two records
    // comparable. Despite the file's extension, -f h264 writes a raw elementary stream, not a
    // transport stream.
    ASSERT_TRUE(ffmpeg("-i " + mp4 + " -c copy -bsf:v h264_mp4toannexb -f h264 " + ts));
    Demuxer a(mp4), b(ts);
    AVStream* sb = b.stream(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(sb, nullptr);
    // Checked before the next line indexes into the extradata.
    ASSERT_GT(sb->codecpar->extradata_size, 4);
    ASSERT_EQ(sb->codecpar->extradata[0], 0);  // start code, not a record
    auto fa = CMFormatDescription::makeFromStream(a.stream(AVMEDIA_TYPE_VIDEO));
    auto fb = CMFormatDescription::makeFromStream(sb);
    ASSERT_NE(fb->atom("avcC"), nullptr);
    // Same SPS and PPS; the record's reserved bits are written as the mp4 muxer writes them.
    EXPECT_EQ(*fb->atom("avcC"), *fa->atom("avcC"));
}

TEST(FormatDescription, AudioFromGeneratedClips) {
    TempDir dir;
    // A framesPerPacket of 0 skips that check, as for FLAC, and a false cookie asserts nothing
    // about the magic cookie.
    struct Case {
        const char* name;
        std::string args;
        FourCharCode formatID;
        std::uint32_t framesPerPacket;
        bool cookie;
    };
    const std::string src = "-f lavfi -i sine=frequency=440:sample_rate=48000:d=0.5 ";
    std::vector<Case> cases = {
        {"aac.m4a", src + "-ac 2 -c:a aac", kAudioFormatMPEG4AAC, 1024, true},
        {"ac3.mka", src + "-ac 2 -c:a ac3", kAudioFormatAC3, 1536, false},
        {"eac3.mka", src + "-af aformat=channel_layouts=5.1 -c:a eac3", kAudioFormatEnhancedAC3, 1536, false},
        {"flac.flac", src + "-ac 1 -c:a flac", kAudioFormatFLAC, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        ASSERT_TRUE(ffmpeg(c.args + " " + path));
        Demuxer d(path);
        AVStream* s = d.stream(AVMEDIA_TYPE_AUDIO);
        ASSERT_NE(s, nullptr);
        auto f = CMFormatDescription::makeFromStream(s);
        const auto& asbd = f->audioStreamBasicDescription();
        EXPECT_EQ(f->mediaType(), kCMMediaType_Audio);
        EXPECT_EQ(fourCCString(asbd.mFormatID), fourCCString(c.formatID));
        EXPECT_EQ(asbd.mSampleRate, std::stod(probeField(path, "a", "sample_rate")));
        EXPECT_EQ(asbd.mChannelsPerFrame, std::stoul(probeField(path, "a", "channels")));
        if (c.framesPerPacket) {
            EXPECT_EQ(asbd.mFramesPerPacket, c.framesPerPacket);
        }
        if (c.cookie) {
            EXPECT_EQ(f->magicCookie(), probedExtradata(path, "a"));
            EXPECT_FALSE(f->magicCookie().empty());
        }
        // The layout from ffprobe's own layout name.
        AVChannelLayout probed{};
        // Parses the layout name into a mask. The zeroed struct is a valid starting state for the
        // parser, and the uninit at the end of the loop body pairs with it.
        ASSERT_EQ(av_channel_layout_from_string(&probed, probeField(path, "a", "channel_layout").c_str()), 0);
        ASSERT_TRUE(f->channelLayout().has_value());
        AudioChannelLayout expected = audioChannelLayoutForMask(probed.u.mask, asbd.mChannelsPerFrame);
        EXPECT_EQ(*f->channelLayout(), expected);
        if (asbd.mChannelsPerFrame == 2) {
            EXPECT_EQ(f->channelLayout()->mChannelLayoutTag, kAudioChannelLayoutTag_Stereo);
        }
        // Six channels match neither the mono nor the stereo tag, so the layout has to carry the
        // mask itself as its bitmap.
        if (asbd.mChannelsPerFrame == 6) {
            EXPECT_EQ(f->channelLayout()->mChannelBitmap, std::uint32_t(probed.u.mask));
        }
        av_channel_layout_uninit(&probed);
    }
}

TEST(FormatDescription, RefusesWhatItCannotDescribe) {
    EXPECT_THROW(CMFormatDescription::makeFromCodecParameters(nullptr), FormatDescriptionError);
    AVCodecParameters* p = avcodec_parameters_alloc();
    p->codec_type = AVMEDIA_TYPE_VIDEO;
    p->codec_id = AV_CODEC_ID_H264;
    p->width = 16;
    p->height = 16;
    // The size is valid and the codec is supported, so the absent extradata is the reason left to
    // refuse.
    EXPECT_THROW(CMFormatDescription::makeFromCodecParameters(p), FormatDescriptionError);  // no parameter sets
    // Reuses the same parameters with a codec that has no codec type constant in the header.
    p->codec_id = AV_CODEC_ID_THEORA;
    EXPECT_THROW(CMFormatDescription::makeFromCodecParameters(p), FormatDescriptionError);
    avcodec_parameters_free(&p);
    CMFormatDescription::Ref out;
    // A zero width has to give an error status, and the output has to stay null.
    EXPECT_NE(CMVideoFormatDescriptionCreate(kCMVideoCodecType_H264, 0, 10, {}, out), noErr);
    EXPECT_EQ(out, nullptr);
    AudioStreamBasicDescription asbd = AudioStreamBasicDescription::float32Interleaved(48000, 2);
    // The layout describes one channel while the stream description has two, and that mismatch has
    // to be rejected.
    EXPECT_NE(CMAudioFormatDescriptionCreate(asbd, audioChannelLayoutForMask(AV_CH_LAYOUT_MONO, 1), {}, {}, out),
              noErr);
}

}  // namespace
}  // namespace av
