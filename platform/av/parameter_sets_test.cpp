/*
 * Checks the parameter-set code from two sides. Streams encoded by ffmpeg are demuxed, their avcC
 * or hvcC record is taken apart into NAL units, and a record built from those units is compared
 * with the original; the HEVC one must also decode the frames. Sets written bit by bit then carry
 * chosen values: valid ones to prove that the parsers reach the right bits, damaged ones to prove
 * that they refuse.
 */
#include "platform/av/parameter_sets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <optional>

#include "platform/av/decompression_session.h"
#include "platform/av/testing/test_media.h"

namespace av {
namespace {

using namespace av::testing;

// The NAL units an avcC record lists.
std::vector<Bytes> unitsOfAvcC(const Bytes& a) {
    // The SPS count is the low five bits of byte 5; the PPS count fills the byte after the last
    // SPS. Two rounds cover both and leave any High-profile bytes at the end unread. Lengths are
    // followed as they stand, so the record must be well formed.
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
    // Byte 22 counts the arrays and the first one starts at 23. Each has a type byte, which is
    // skipped, then a 16-bit unit count, so the result is one flat list.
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

// Asks ffprobe for a bare number, which gives the tests a size that does not come from the code
// under test.
int probeInt(const std::string& path, const char* field) {
    return std::stoi(
        ffprobe(std::string("-select_streams v -show_entries stream=") + field + " -of default=nw=1:nk=1 " + path));
}

// 100x58 is coded as 112x64, seven by four macroblocks, so the right size depends on the crop.
// Comparing whole avcC records also covers the chroma and depth bytes at the end, which a baseline
// record lacks.
TEST(ParameterSets, H264SizesFromTheSpsAndTheSameRecord) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* args;
    };
    // Odd sizes need cropping; the interlaced one codes fields.
    for (Case c :
         {Case{"a.mp4", "-f lavfi -i testsrc2=s=100x58:r=25:d=0.2 -c:v libx264 -pix_fmt yuv420p"},
          Case{"b.mp4", "-f lavfi -i testsrc2=s=320x240:r=25:d=0.2 -c:v libx264 -profile:v baseline"},
          Case{"c.mp4", "-f lavfi -i testsrc2=s=176x144:r=25:d=0.2 -c:v libx264 -flags +ildct+ilme -x264-params tff=1"},
          Case{"d.mp4", "-f lavfi -i testsrc2=s=64x48:r=25:d=0.2 -c:v libx264 -pix_fmt yuv444p"}}) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        ASSERT_TRUE(ffmpeg(std::string(c.args) + " " + path));
        Demuxer d(path);
        auto original = CMFormatDescription::makeFromStream(d.stream(AVMEDIA_TYPE_VIDEO));
        CMFormatDescription::Ref built;
        ASSERT_EQ(CMVideoFormatDescriptionCreateFromH264ParameterSets(unitsOfAvcC(*original->atom("avcC")), 4, built),
                  noErr);
        EXPECT_EQ(built->dimensions().width, probeInt(path, "width"));
        EXPECT_EQ(built->dimensions().height, probeInt(path, "height"));
        EXPECT_EQ(*built->atom("avcC"), *original->atom("avcC"));
        EXPECT_EQ(built->nalUnitHeaderLength(), 4);
    }
    CMFormatDescription::Ref none;
    // Refused for want of a PPS, then as an empty list, then for the length size of 3, which is
    // checked before the sets are looked at.
    EXPECT_NE(CMVideoFormatDescriptionCreateFromH264ParameterSets({Bytes{0x67, 0x64}}, 4, none), noErr);
    EXPECT_NE(CMVideoFormatDescriptionCreateFromH264ParameterSets({}, 4, none), noErr);
    EXPECT_NE(CMVideoFormatDescriptionCreateFromH264ParameterSets({Bytes{0x67, 0x42, 0, 0x1e, 0xff}, Bytes{0x68, 1}}, 3,
                                                                  none),
              noErr);
    // Truncated and oversized sets are refused, not read past their end or written short.
    Bytes truncated{0x67, 0x64, 0x00, 0x1f, 0xac};
    // The byte 0xac holds the fields up to the scaling-list flag exactly: 1, 010, 1, 1, 0, 0. The
    // next read runs out of data, and the final ok() check refuses the set. The PPS is there so
    // that the SPS is what fails.
    EXPECT_NE(CMVideoFormatDescriptionCreateFromH264ParameterSets({truncated, Bytes{0x68, 1}}, 4, none), noErr);
    Bytes huge(70000, 0x11);
    huge[0] = 0x68;
    // 70000 bytes do not fit a 16-bit length. The loop over the sets stops here, before the
    // two-byte SPS is parsed.
    EXPECT_NE(CMVideoFormatDescriptionCreateFromHEVCParameterSets({Bytes{0x40, 1}, Bytes{0x42, 1}, huge}, 4, {}, none),
              noErr);
    EXPECT_FALSE(parseHEVCSequenceParameterSet(Bytes(20, 0xff)).has_value());
}

// A hand-written parameter set: fields appended bit by bit, then the stop bit and emulation
// prevention, so a test can say exactly which values the set carries.
class SetWriter {
public:
    explicit SetWriter(std::initializer_list<std::uint8_t> header) : header_(header) {}
    SetWriter& u(std::uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) bits_.push_back((value >> i) & 1);
        return *this;
    }
    // Exp-Golomb: n zeros, then value + 1 in n + 1 bits, so 4 becomes 00101. The sum is done in 64
    // bits so that the largest 32-bit value does not wrap to 0.
    SetWriter& ue(std::uint32_t value) {
        std::uint64_t v = std::uint64_t(value) + 1;
        int n = 0;
        while ((v >> n) > 1) ++n;
        return u(0, n).u(v, n + 1);
    }
    // Works on a copy, so the writer's own bits stay as they are. A 3 goes in before a byte of 0
    // to 3 that follows two zeros, the reverse of what the parser strips.
    Bytes bytes() const {
        std::vector<bool> b = bits_;
        b.push_back(true);
        while (b.size() % 8) b.push_back(false);
        Bytes out(header_);
        int zeros = 0;
        for (std::size_t i = 0; i < b.size(); i += 8) {
            std::uint8_t byte = 0;
            for (int k = 0; k < 8; ++k) byte = std::uint8_t((byte << 1) | b[i + k]);
            if (zeros >= 2 && byte <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(byte);
            zeros = byte == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    Bytes header_;
    std::vector<bool> bits_;
};

// An H.264 SPS of 320x240 (20x15 macroblocks, progressive) with the given High-profile chroma
// format and depths and the given crop.
// With a scaling delta, the first 4x4 scaling list is that delta, then (when the list has not
// ended) the delta that ends it.
Bytes h264Sps(std::uint32_t chroma, std::uint32_t lumaMinus8, std::uint32_t chromaMinus8, std::uint32_t cropLeft = 0,
              std::uint32_t cropRight = 0, std::optional<std::int64_t> scalingDelta = {}) {
    // Signed values as unsigned codes: 2 becomes 3 and -2 becomes 4.
    auto se = [](std::int64_t v) { return std::uint32_t(v > 0 ? v * 2 - 1 : -v * 2); };
    SetWriter w{0x67};
    w.u(100, 8).u(0, 8).u(30, 8).ue(0);
    w.ue(chroma);
    if (chroma == 3) w.u(0, 1);
    w.ue(lumaMinus8).ue(chromaMinus8).u(0, 1);
    w.u(scalingDelta.has_value(), 1);
    if (scalingDelta) {
        w.u(1, 1).ue(se(*scalingDelta));
        // The list ends when the running value returns to 0 modulo 256, and the ending delta must
        // itself lie in -128..127. After a delta of 127 the value is 135, so 256 - 135 = 121 ends
        // it; after -8 it is 0 already and nothing more is written.
        std::int64_t next = ((8 + *scalingDelta) % 256 + 256) % 256;
        if (next != 0) w.ue(se(256 - next > 127 ? -next : 256 - next));
        for (int i = 1; i < (chroma != 3 ? 8 : 12); ++i) w.u(0, 1);
    }
    // Picture order type 2 has no further fields. The sizes are stored minus one: 19 and 14 mean
    // 20 and 15 macroblocks.
    w.ue(0).ue(2).ue(1).u(0, 1).ue(19).ue(14).u(1, 1).u(1, 1);
    bool crop = cropLeft || cropRight;
    w.u(crop, 1);
    if (crop) w.ue(cropLeft).ue(cropRight).ue(0).ue(0);
    w.u(0, 1);  // no VUI
    return w.bytes();
}

// An HEVC SPS of 320x240, one sub-layer, Main profile tier and level bytes.
Bytes hevcSps(std::uint32_t lumaMinus8, std::uint32_t chromaMinus8, std::uint32_t cropLeft = 0,
              std::uint32_t cropRight = 0, std::uint32_t chroma = 1) {
    SetWriter w{0x42, 0x01};
    w.u(0, 4).u(0, 3).u(1, 1);
    // 96 bits of profile, tier and level. Their runs of zero bytes make bytes() insert emulation
    // prevention, so the parser must unescape before it counts out these 12 bytes.
    w.u(0x01, 8).u(0x60000000, 32).u(0x900000000000ull, 48).u(93, 8);
    w.ue(0).ue(chroma);
    if (chroma == 3) w.u(0, 1);
    w.ue(320).ue(240);
    bool crop = cropLeft || cropRight;
    w.u(crop, 1);
    if (crop) w.ue(cropLeft).ue(cropRight).ue(0).ue(0);
    w.ue(lumaMinus8).ue(chromaMinus8);
    return w.bytes();
}

// Damaged values are refused rather than read into a picture: depths past the codec's limit (a
// huge one used to overflow), a chroma format that does not exist (a huge one used to pass the
// check as a negative number), crop offsets whose sum wraps round 32 bits to a small crop, and
// a scaling-list delta outside -128..127 (a huge one used to overflow).
TEST(ParameterSets, OutOfRangeSpsFieldsAreRefused) {
    // Valid sets come first, some at the very limits, so that a refusal below cannot be put down
    // to a badly written set.
    auto h264 = parseH264SequenceParameterSet(h264Sps(1, 2, 2));
    ASSERT_TRUE(h264.has_value());
    EXPECT_EQ(h264->width, 320);
    EXPECT_EQ(h264->height, 240);
    EXPECT_EQ(h264->bitDepthLuma, 10);
    EXPECT_EQ(parseH264SequenceParameterSet(h264Sps(1, 6, 6))->bitDepthChroma, 14);
    // In 4:2:0 an offset counts two luma columns: 320 - 2 * (2 + 3) = 310.
    EXPECT_EQ(parseH264SequenceParameterSet(h264Sps(1, 0, 0, 2, 3))->width, 310);
    // -8 ends the list at once; the other two are the limits. The height comes after the lists, so
    // 240 shows that the parser left them at the right bit.
    for (std::int64_t delta : {-8, 127, -128})
        EXPECT_EQ(parseH264SequenceParameterSet(h264Sps(1, 0, 0, 0, 0, delta))->height, 240) << delta;
    auto hevc = parseHEVCSequenceParameterSet(hevcSps(2, 2));
    ASSERT_TRUE(hevc.has_value());
    EXPECT_EQ(hevc->width, 320);
    EXPECT_EQ(hevc->height, 240);
    EXPECT_EQ(hevc->bitDepthLuma, 10);
    EXPECT_EQ(parseHEVCSequenceParameterSet(hevcSps(8, 8))->bitDepthLuma, 16);
    EXPECT_EQ(parseHEVCSequenceParameterSet(hevcSps(0, 0, 2, 3))->width, 310);

    // As a signed int `huge` is -8, and huge + 8 wraps to 0; two halves also add up to 0 in 32
    // bits.
    const std::uint32_t huge = 0xfffffff8u, half = 0x80000000u;
    struct Case {
        const char* what;
        Bytes sps;
        bool hevc;
    };
    for (const Case& c :
         {Case{"H.264 luma 15 bits", h264Sps(1, 7, 0), false}, Case{"H.264 chroma 15 bits", h264Sps(1, 0, 7), false},
          Case{"H.264 huge depth", h264Sps(1, huge, 0), false}, Case{"H.264 chroma format 4", h264Sps(4, 0, 0), false},
          Case{"H.264 crop wrapping round", h264Sps(1, 0, 0, half, half), false},
          Case{"H.264 scaling delta 128", h264Sps(1, 0, 0, 0, 0, 128), false},
          Case{"H.264 huge scaling delta", h264Sps(1, 0, 0, 0, 0, 0x7fffffff), false},
          Case{"HEVC luma 17 bits", hevcSps(9, 0), true}, Case{"HEVC huge depth", hevcSps(0, huge), true},
          Case{"HEVC chroma format 4", hevcSps(0, 0, 0, 0, 4), true},
          Case{"HEVC chroma format turning negative", hevcSps(0, 0, 0, 0, huge), true},
          Case{"HEVC crop wrapping round", hevcSps(0, 0, half, half), true}}) {
        SCOPED_TRACE(c.what);
        if (c.hevc)
            EXPECT_FALSE(parseHEVCSequenceParameterSet(c.sps).has_value());
        else
            EXPECT_FALSE(parseH264SequenceParameterSet(c.sps).has_value());
    }
    CMFormatDescription::Ref none;
    // The parser's refusal must also come out of the create function as an error. The PPS is
    // present so that the SPS is the cause.
    EXPECT_NE(CMVideoFormatDescriptionCreateFromH264ParameterSets({h264Sps(1, huge, 0), Bytes{0x68, 0xce, 0x3c, 0x80}},
                                                                  4, none),
              noErr);
}

TEST(ParameterSets, HEVCRecordDecodesTheStream) {
    TempDir dir;
    std::string mp4 = dir.file("h.mp4"), raw = dir.file("h.hevc");
    ASSERT_TRUE(ffmpeg(barcodeSource(160, 64, 25, 0.4) +
                       " -c:v libx265 -preset ultrafast -x265-params log-level=none "
                       "-pix_fmt yuv420p10le -tag:v hvc1 " +
                       mp4));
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
    // Fields are compared one by one because the builder writes some, such as the frame rate, as
    // unknown. The first 13 bytes are the version and the profile, tier and level; bytes 16 and 17
    // hold their values below reserved bits.
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 13, b.begin())) << "profile, tier and level";
    EXPECT_EQ(a[16] & 3, b[16] & 3) << "chroma format";
    EXPECT_EQ(a[17] & 7, b[17] & 7) << "luma depth";
    EXPECT_EQ(unitsOfHvcC(b), units);

    // Samples of the mp4 decode frame-exactly through the record made from the parameter sets.
    std::mutex mutex;
    // Filled by the session's callback, which may run on another thread, hence the lock.
    std::vector<int> codes;
    VTDecompressionSession::Ref session;
    ASSERT_EQ(
        VTDecompressionSession::create(
            built, {}, {},
            [&](void*, OSStatus st, VTDecodeInfoFlags, CVPixelBuffer::Ref img, CMTime, CMTime) {
                std::lock_guard lock(mutex);
                if (st == noErr && img)
                    codes.push_back(readBarcode(img->baseAddressOfPlane(0), img->bytesPerRowOfPlane(0), 160, 64, 10));
            },
            session),
        noErr);
    auto packets = d.packets(s);
    for (AVPacket* p : packets) session->decodeFrame(sampleFromPacket(p, s, built), 0, nullptr, nullptr);
    freePackets(packets);
    // The reads of `codes` below take no lock and depend on this wait.
    session->waitForAsynchronousFrames();
    // 0.4 seconds at 25 frames a second make 10 frames, and each barcode gives its frame's index,
    // so a lost or swapped frame shows.
    ASSERT_EQ(codes.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(codes[i], i);

    // A raw stream's start-code parameter sets give the same parameter sets (the encoder's SEI
    // travels only in the mp4 record).
    units.resize(3);
    Demuxer r(raw);
    AVStream* rs = r.stream(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(rs->codecpar->extradata, nullptr);
    // An hvcC record starts with version byte 1; another value here means start codes, the case
    // this part is about.
    ASSERT_NE(rs->codecpar->extradata[0], 1);
    auto fromRaw = CMFormatDescription::makeFromStream(rs);
    EXPECT_EQ(unitsOfHvcC(*fromRaw->atom("hvcC")), units);
    EXPECT_EQ(fromRaw->dimensions(), (CMVideoDimensions{160, 64}));
}

}  // namespace
}  // namespace av
