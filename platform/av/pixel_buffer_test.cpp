/*
 * Exercises pixel buffers, their pool, CGImage conversion and pixel transfer sessions through
 * their public calls, with small pictures whose expected values can be worked out by hand. The
 * buffer tests check plane layout, attachments and deep copies; the pool test follows one buffer
 * out, back and out again. The conversion tests compare pixels, one of them against the output of
 * the ffmpeg command run through the test helpers. The tests share no state, but the steps inside
 * each one build on those before and must keep their order.
 */
#include "platform/av/pixel_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/av/format_description.h"
#include "platform/av/image.h"
#include "platform/av/pixel_buffer_pool.h"
#include "platform/av/pixel_transfer_session.h"
#include "platform/av/testing/test_media.h"

namespace av {
namespace {

using namespace av::testing;

// Reads the whole file as raw bytes. A file that can't be opened yields an empty string, which the
// size assertions in the caller then catch.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PixelBuffer, PlanesAndAttachmentsThatPropagate) {
    struct Case {
        FourCharCode type;
        std::size_t planes;
        std::size_t bytesPerPixel;
    };
    // The odd size shows how chroma rounds up: (33 + 1) / 2 = 17 wide and (17 + 1) / 2 = 9 high.
    // bytesPerPixel describes plane 0 alone, so the smallest row is 33, 66 or 132 bytes; the check
    // is "at least" because rows may be padded.
    for (Case c :
         {Case{kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange, 2, 1},
          Case{kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange, 2, 2}, Case{kCVPixelFormatType_32RGBA, 1, 4}}) {
        auto b = CVPixelBuffer::create(33, 17, c.type);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->pixelFormatType(), c.type);
        EXPECT_EQ(b->planeCount(), c.planes);
        EXPECT_GE(b->bytesPerRowOfPlane(0), 33 * c.bytesPerPixel);
        if (c.planes == 2) {
            EXPECT_EQ(b->widthOfPlane(1), 17u);
            EXPECT_EQ(b->heightOfPlane(1), 9u);
        }
    }
    // A zero dimension and a type without a supported layout are both reported as a null buffer.
    EXPECT_EQ(CVPixelBuffer::create(0, 10, kCVPixelFormatType_32RGBA), nullptr);
    EXPECT_EQ(CVPixelBuffer::create(10, 10, fourCC("y420")), nullptr);

    auto src = CVPixelBuffer::create(16, 16, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    auto dst = CVPixelBuffer::create(16, 16, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    src->setAttachment(kCVImageBufferColorPrimariesKey, kCVImageBufferColorPrimaries_ITU_R_2020,
                       CVAttachmentMode::shouldPropagate);
    src->setAttachment(kCVImageBufferPixelAspectRatioKey,
                       CFDictionary{{"HorizontalSpacing", std::int64_t(4)}, {"VerticalSpacing", std::int64_t(3)}},
                       CVAttachmentMode::shouldPropagate);
    src->setAttachment("LocalOnly", true, CVAttachmentMode::shouldNotPropagate);
    // Seeds the destination with another value and the opposite mode, so the checks below prove
    // that propagation overwrites both and doesn't just fill gaps.
    dst->setAttachment(kCVImageBufferColorPrimariesKey, "stale", CVAttachmentMode::shouldNotPropagate);
    CVBufferPropagateAttachments(*src, *dst);
    CVAttachmentMode mode;
    auto primaries = dst->attachment(kCVImageBufferColorPrimariesKey, &mode);
    ASSERT_TRUE(primaries);
    EXPECT_EQ(*primaries->stringValue(), "ITU_R_2020");
    EXPECT_EQ(mode, CVAttachmentMode::shouldPropagate);
    // Only attachments marked shouldPropagate cross over, whereas copy() further down keeps this
    // one too.
    EXPECT_FALSE(dst->attachment("LocalOnly"));
    auto par = dst->attachment(kCVImageBufferPixelAspectRatioKey);
    ASSERT_TRUE(par && par->dictionaryValue());
    EXPECT_EQ(findInt(*par->dictionaryValue(), "HorizontalSpacing"), 4);

    // A deep copy keeps the attachments and owns its pixels.
    auto copy = src->copy();
    // Writing to the copy alone shows whether the two share memory: with shared pixels the source
    // would read 200 as well.
    copy->baseAddressOfPlane(0)[0] = 200;
    EXPECT_NE(src->baseAddressOfPlane(0)[0], 200);
    EXPECT_TRUE(copy->attachment("LocalOnly"));

    CMFormatDescription::Ref fd;
    ASSERT_EQ(CMVideoFormatDescriptionCreateForImageBuffer(*src, fd), noErr);
    EXPECT_TRUE(fd->matchesImageBuffer(*src));
    // Same type and width but height 8 instead of 16, so a match here would mean the height is
    // ignored.
    EXPECT_FALSE(
        fd->matchesImageBuffer(*CVPixelBuffer::create(16, 8, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange)));
}

TEST(PixelBufferPool, RecyclesAndHonoursTheThreshold) {
    CVPixelBufferPool::Ref pool;
    CFDictionary attrs{{std::string(kCVPixelBufferWidthKey), std::int64_t(64)},
                       {std::string(kCVPixelBufferHeightKey), std::int64_t(32)},
                       {std::string(kCVPixelBufferPixelFormatTypeKey),
                        std::int64_t(kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange)}};
    ASSERT_EQ(CVPixelBufferPool::create({{std::string(kCVPixelBufferPoolMinimumBufferCountKey), std::int64_t(2)}},
                                        attrs, pool),
              kCVReturnSuccess);
    // The minimum count is allocated up front: two buffers wait idle before anything is requested.
    EXPECT_EQ(pool->idleCount(), 2u);
    CFDictionary aux{{std::string(kCVPixelBufferPoolAllocationThresholdKey), std::int64_t(2)}};
    CVPixelBuffer::Ref a, b, c;
    ASSERT_EQ(pool->createPixelBufferWithAuxAttributes(aux, a), kCVReturnSuccess);
    ASSERT_EQ(pool->createPixelBufferWithAuxAttributes(aux, b), kCVReturnSuccess);
    // The threshold counts buffers that are out, not idle ones. With a and b held, the count is 2
    // and a third request is refused.
    EXPECT_EQ(pool->createPixelBufferWithAuxAttributes(aux, c), kCVReturnWouldExceedAllocationThreshold);
    // The address is noted while a is still held; after the reset it can only be compared, to
    // recognise the same memory in c.
    std::uint8_t* pixels = a->baseAddressOfPlane(0);
    a->setAttachment("Tag", true, CVAttachmentMode::shouldPropagate);
    a.reset();
    // Letting go of a lowers the count from 2 to 1, which makes room under the threshold for the
    // next request.
    EXPECT_EQ(pool->outstandingCount(), 1u);
    ASSERT_EQ(pool->createPixelBufferWithAuxAttributes(aux, c), kCVReturnSuccess);
    EXPECT_EQ(c->baseAddressOfPlane(0), pixels) << "the pixels came back to the pool";
    EXPECT_FALSE(c->attachment("Tag")) << "attachments did not";
    // Buffers may outlive their pool.
    pool.reset();
    // These last references go after the test's pool reference, so returning the pixels must not
    // depend on the caller still holding the pool.
    b.reset();
    c.reset();
    CFDictionary bad = attrs;
    // Only the format is changed in the copied attributes, so the error can come from nothing
    // else.
    bad[std::string(kCVPixelBufferPixelFormatTypeKey)] = std::int64_t(fourCC("none"));
    EXPECT_EQ(CVPixelBufferPool::create({}, bad, pool), kCVReturnInvalidPixelFormat);
}

TEST(CGImage, ConvertsLikeFFmpeg) {
    TempDir dir;
    std::string nv12 = dir.file("a.nv12"), rgba = dir.file("a.rgba");
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=s=32x16 -frames:v 1 -pix_fmt nv12 -f rawvideo " + nv12));
    // The reference conversion starts from the same NV12 file that fills the buffer below, so both
    // sides convert identical input.
    ASSERT_TRUE(ffmpeg("-f rawvideo -pix_fmt nv12 -s 32x16 -i " + nv12 +
                       " -sws_flags bicubic+accurate_rnd+full_chroma_int "
                       "-pix_fmt rgba -f rawvideo " +
                       rgba));
    std::string yuv = readFile(nv12), expected = readFile(rgba);
    // NV12 holds 32 * 16 = 512 luma bytes and half as many interleaved chroma bytes, 768 in all.
    // The size checks also stop the test before the copies if a file came out short.
    ASSERT_EQ(yuv.size(), 32u * 16 * 3 / 2);
    ASSERT_EQ(expected.size(), 32u * 16 * 4);
    auto b = CVPixelBuffer::create(32, 16, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    // Copied row by row because the file is tightly packed while the buffer's rows may be wider
    // than 32 bytes.
    for (int y = 0; y < 16; ++y)
        std::memcpy(b->baseAddressOfPlane(0) + y * b->bytesPerRowOfPlane(0), yuv.data() + y * 32, 32);
    // Chroma starts at byte 512, after the luma. Its 8 rows are 32 bytes each: 16 Cb/Cr pairs.
    for (int y = 0; y < 8; ++y)
        std::memcpy(b->baseAddressOfPlane(1) + y * b->bytesPerRowOfPlane(1), yuv.data() + 512 + y * 32, 32);
    auto img = CGImage::createFromPixelBuffer(*b);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->data().size(), expected.size());
    int worst = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(int(img->data()[i]) - int(std::uint8_t(expected[i]))));
    // Allows each channel to differ by 2 levels for rounding.
    EXPECT_LE(worst, 2);
    // The 8 by 8 limits act as a box to fit into: 32x16 keeps its 2:1 shape and becomes 8x4.
    auto small = CGImage::createFromPixelBuffer(*b, 8, 8);
    EXPECT_EQ(small->width(), 8);
    EXPECT_EQ(small->height(), 4);
    // Video-range black and white.
    auto white = CVPixelBuffer::create(4, 4, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    // Only luma is written, so pure white also depends on a new buffer starting with neutral
    // chroma. The black check below relies on the same initial state; alpha is the lowest byte of
    // pixel().
    std::memset(white->baseAddressOfPlane(0), 235, white->bytesPerRowOfPlane(0) * 4);
    EXPECT_EQ(CGImage::createFromPixelBuffer(*white)->pixel(1, 1), 0xffffffffu);
    EXPECT_EQ(
        CGImage::createFromPixelBuffer(*CVPixelBuffer::create(4, 4, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange))
            ->pixel(1, 1),
        0x000000ffu);
}

TEST(PixelTransferSession, ConvertsFormatAndSize) {
    auto src = CVPixelBuffer::create(64, 32, kCVPixelFormatType_420YpCbCr10BiPlanarVideoRange);
    // 10-bit video-range white (940) in the top half, black below.
    for (int y = 0; y < 16; ++y) {
        // The row offset is in bytes, so it is added before the cast to 16-bit samples.
        auto* row = reinterpret_cast<std::uint16_t*>(src->baseAddressOfPlane(0) + y * src->bytesPerRowOfPlane(0));
        // This format keeps its 10 bits at the top of each 16-bit sample, hence the shift by 6.
        for (int x = 0; x < 64; ++x) row[x] = std::uint16_t(940 << 6);
    }
    auto dst = CVPixelBuffer::create(32, 16, kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
    src->setAttachment(kCVImageBufferColorPrimariesKey, kCVImageBufferColorPrimaries_ITU_R_2020,
                       CVAttachmentMode::shouldPropagate);
    VTPixelTransferSession::Ref session;
    ASSERT_EQ(VTPixelTransferSession::create(session), noErr);
    EXPECT_EQ(session->setProperty(kVTPixelTransferPropertyKey_RealTime, true), noErr);
    ASSERT_EQ(session->transferImage(*src, *dst), noErr);
    // Row 2 comes from about source row 4, inside the white half, and 940 / 4 = 235. Row 13 comes
    // from about row 26, where black 64 / 4 = 16. Both lie far from the edge at row 8, where
    // scaling blends the halves.
    EXPECT_NEAR(dst->baseAddressOfPlane(0)[2 * dst->bytesPerRowOfPlane(0) + 5], 235, 1);
    EXPECT_NEAR(dst->baseAddressOfPlane(0)[13 * dst->bytesPerRowOfPlane(0) + 5], 16, 1);
    EXPECT_FALSE(dst->attachment(kCVImageBufferColorPrimariesKey)) << "attachments are the caller's to propagate";
    session->invalidate();
    // An invalidated session refuses further work, even with the buffers that succeeded before.
    EXPECT_NE(session->transferImage(*src, *dst), noErr);
}

}  // namespace
}  // namespace av
