#include "platform/av/parameter_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "platform/av/decompression_session.h"
#include "platform/av/testing/test_media.h"

namespace av {
namespace {

using namespace av::testing;

// The NAL units an avcC record lists.
std::vector<Bytes> unitsOfAvcC(const Bytes& a) {
    std::vector<Bytes> out;
    std::size_t i = 5;
    for (int set = 0; set < 2 && i < a.size(); ++set) {
        int count = set == 0 ? (a[i] & 0x1f) : a[i];
        ++i;
        for (int k = 0; k < count; ++k) {
            std::size_t n = (std::size_t(a[i]) << 8) | a[i + 1];
            out.emplace_back(a.begin() + std::ptrdiff_t(i + 2), a.begin() + std::ptrdiff_t(i + 2 + n));
            i += 2 + n;
        }
    }
    return out;
}

// The NAL units an hvcC record lists, in order.
std::vector<Bytes> unitsOfHvcC(const Bytes& h) {
    std::vector<Bytes> out;
    std::size_t i = 23;
    int arrays = h[22];
    for (int a = 0; a < arrays; ++a) {
        std::size_t count = (std::size_t(h[i + 1]) << 8) | h[i + 2];
        i += 3;
        for (std::size_t k = 0; k < count; ++k) {
            std::size_t n = (std::size_t(h[i]) << 8) | h[i + 1];
            out.emplace_back(h.begin() + std::ptrdiff_t(i + 2), h.begin() + std::ptrdiff_t(i + 2 + n));
            i += 2 + n;
        }
    }
    return out;
}

int probeInt(const std::string& path, const char* field) {
    return std::stoi(ffprobe(std::string("-select_streams v -show_entries stream=") + field + " -of default=nw=1:nk=1 " + path));
}

TEST(ParameterSets, H264SizesFromTheSpsAndTheSameRecord) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* args;
    };
    // Odd sizes need cropping; the interlaced one codes fields.
    for (Case c : {Case{"a.mp4", "-f lavfi -i testsrc2=s=100x58:r=25:d=0.2 -c:v libx264 -pix_fmt yuv420p"},
                   Case{"b.mp4", "-f lavfi -i testsrc2=s=320x240:r=25:d=0.2 -c:v libx264 -profile:v baseline"},
                   Case{"c.mp4", "-f lavfi -i testsrc2=s=176x144:r=25:d=0.2 -c:v libx264 -flags +ildct+ilme -x264-params tff=1"},
                   Case{"d.mp4", "-f lavfi -i testsrc2=s=64x48:r=25:d=0.2 -c:v libx264 -pix_fmt yuv444p"}}) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        ASSERT_TRUE(ffmpeg(std::string(c.args) + " " + path));
        Demuxer d(path);
        auto original = CMFormatDescription::makeFromStream(d.stream(AVMEDIA_TYPE_VIDEO));
        CMFormatDescription::Ref built;
        ASSERT_EQ(CMVideoFormatDescriptionCreateFromH264ParameterSets(unitsOfAvcC(*original->atom("avcC")), 4, built), noErr);
        EXPECT_EQ(built->dimensions().width, probeInt(path, "width"));
        EXPECT_EQ(built->dimensions().height, probeInt(path, "height"));
        EXPECT_EQ(*built->atom("avcC"), *original->atom("avcC"));
        EXPECT_EQ(built->nalUnitHeaderLength(), 4);
    }
    CMFormatDescription::Ref none;
    EXPECT_NE(CMVideoFormatDescriptionCreateFromH264ParameterSets({Bytes{0x67, 0x64}}, 4, none), noErr);
    EXPECT_NE(CMVideoFormatDescriptionCreateFromH264ParameterSets({}, 4, none), noErr);
    EXPECT_NE(CMVideoFormatDescriptionCreateFromH264ParameterSets({Bytes{0x67, 0x42, 0, 0x1e, 0xff}, Bytes{0x68, 1}}, 3, none), noErr);
    // Truncated and oversized sets are refused, not read past their end or written short.
    Bytes truncated{0x67, 0x64, 0x00, 0x1f, 0xac};
    EXPECT_NE(CMVideoFormatDescriptionCreateFromH264ParameterSets({truncated, Bytes{0x68, 1}}, 4, none), noErr);
    Bytes huge(70000, 0x11);
    huge[0] = 0x68;
    EXPECT_NE(CMVideoFormatDescriptionCreateFromHEVCParameterSets({Bytes{0x40, 1}, Bytes{0x42, 1}, huge}, 4, {}, none), noErr);
    EXPECT_FALSE(parseHEVCSequenceParameterSet(Bytes(20, 0xff)).has_value());
}

TEST(ParameterSets, HEVCRecordDecodesTheStream) {
    TempDir dir;
    std::string mp4 = dir.file("h.mp4"), raw = dir.file("h.hevc");
    ASSERT_TRUE(ffmpeg(barcodeSource(160, 64, 25, 0.4) + " -c:v libx265 -preset ultrafast -x265-params log-level=none "
                                                          "-pix_fmt yuv420p10le -tag:v hvc1 " + mp4));
    ASSERT_TRUE(ffmpeg("-i " + mp4 + " -c copy -bsf:v hevc_mp4toannexb -f hevc " + raw));
    Demuxer d(mp4);
    AVStream* s = d.stream(AVMEDIA_TYPE_VIDEO);
    auto original = CMFormatDescription::makeFromStream(s);
    std::vector<Bytes> units = unitsOfHvcC(*original->atom("hvcC"));
    ASSERT_GE(units.size(), 3u);
    CMFormatDescription::Ref built;
    CFDictionary colour{{std::string(kCMFormatDescriptionExtension_TransferFunction), "SMPTE_ST_2084_PQ"}};
    ASSERT_EQ(CMVideoFormatDescriptionCreateFromHEVCParameterSets(units, 4, colour, built), noErr);
    EXPECT_EQ(built->dimensions(), (CMVideoDimensions{160, 64}));
    EXPECT_EQ(built->bitsPerComponent(), 10);
    EXPECT_EQ(*built->transferFunction(), "SMPTE_ST_2084_PQ");
    const Bytes& a = *original->atom("hvcC");
    const Bytes& b = *built->atom("hvcC");
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 13, b.begin())) << "profile, tier and level";
    EXPECT_EQ(a[16] & 3, b[16] & 3) << "chroma format";
    EXPECT_EQ(a[17] & 7, b[17] & 7) << "luma depth";
    EXPECT_EQ(unitsOfHvcC(b), units);

    // Samples of the mp4 decode frame-exactly through the record made from the parameter sets.
    std::mutex mutex;
    std::vector<int> codes;
    VTDecompressionSession::Ref session;
    ASSERT_EQ(VTDecompressionSession::create(built, {}, {},
                                             [&](void*, OSStatus st, VTDecodeInfoFlags, CVPixelBuffer::Ref img, CMTime, CMTime) {
                                                 std::lock_guard lock(mutex);
                                                 if (st == noErr && img)
                                                     codes.push_back(readBarcode(img->baseAddressOfPlane(0), img->bytesPerRowOfPlane(0),
                                                                                 160, 64, 10));
                                             },
                                             session),
              noErr);
    auto packets = d.packets(s);
    for (AVPacket* p : packets) session->decodeFrame(sampleFromPacket(p, s, built), 0, nullptr, nullptr);
    freePackets(packets);
    session->waitForAsynchronousFrames();
    ASSERT_EQ(codes.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(codes[i], i);

    // A raw stream's start-code parameter sets give the same parameter sets (the encoder's SEI
    // travels only in the mp4 record).
    units.resize(3);
    Demuxer r(raw);
    AVStream* rs = r.stream(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(rs->codecpar->extradata, nullptr);
    ASSERT_NE(rs->codecpar->extradata[0], 1);
    auto fromRaw = CMFormatDescription::makeFromStream(rs);
    EXPECT_EQ(unitsOfHvcC(*fromRaw->atom("hvcC")), units);
    EXPECT_EQ(fromRaw->dimensions(), (CMVideoDimensions{160, 64}));
}

}  // namespace
}  // namespace av
