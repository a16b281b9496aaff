/*
 * Packs decoded HDR10+ metadata into the bit string of its T.35 payload. The serialiser walks the
 * structure in bitstream order, turns rationals into clamped fixed-point integers and appends each
 * field to a bit writer, whose buffer it hands over at the end. Counts are limited before they are
 * written, and the same limited count drives the loop after it, so the announced and the written
 * number of entries agree.
 */
#include "platform/av/ffmpeg_compat.h"

namespace av::compat {
namespace {

// Appends fields most significant bit first, with no alignment between them. Every byte starts as
// 0, so the unused low bits of the last one stay zero as padding.
class BitWriter {
public:
    void put(std::uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (pos_ % 8 == 0) out_.push_back(0);
            // With pos_ at 10 the mask is 0x80 >> 2 = 0x20, the third bit of the second byte.
            if ((value >> i) & 1) out_.back() |= std::uint8_t(0x80 >> (pos_ % 8));
            ++pos_;
        }
    }
    // Call this last: it moves the buffer away but leaves pos_ where it was.
    std::vector<std::uint8_t> take() { return std::move(out_); }

private:
    std::vector<std::uint8_t> out_;
    std::size_t pos_ = 0;
};

// The field's integer for a rational in units of 1/den, clamped to its width.
std::uint64_t scaled(AVRational q, std::int64_t den, int bits) {
    // A rational with a zero denominator has no value to rescale, so it is written as 0.
    if (q.den == 0) return 0;
    std::int64_t v = av_rescale(q.num, den, q.den);
    std::int64_t max = (std::int64_t(1) << bits) - 1;
    // Without the clamp, put would keep just the low bits. For a 4-bit field in units of 1/15,
    // 20/1 becomes 300 and is stored as 15, not as 300 & 15 = 12.
    return std::uint64_t(std::clamp<std::int64_t>(v, 0, max));
}

// Denominators of SMPTE ST 2094-40's fields, as FFmpeg's parser uses them.
constexpr std::int64_t kLuminanceDen = 1;
constexpr std::int64_t kPeakLuminanceDen = 15;
constexpr std::int64_t kRgbDen = 100000;
constexpr std::int64_t kFractionPixelDen = 1000;
constexpr std::int64_t kKneePointDen = 4095;
constexpr std::int64_t kBezierAnchorDen = 1023;
constexpr std::int64_t kSaturationWeightDen = 8;

}  // namespace

std::vector<std::uint8_t> dynamicHDRPlusToT35(const AVDynamicHDRPlus& m) {
    // Newer FFmpeg's serialisation starts after the 48-bit header (country code 0xB5, provider
    // code 0x003C, provider-oriented code 0x0001, application identifier 4), which its callers
    // write themselves.
    BitWriter w;
    w.put(m.application_version, 8);
    // The result fits both the 2-bit field and the three entries of params; a count of 0 is
    // written as 1.
    int windows = std::clamp<int>(m.num_windows, 1, 3);
    w.put(std::uint64_t(windows), 2);
    // Window 0 is the whole picture and has no geometry in the stream, so this loop starts at 1
    // while the later ones start at 0.
    for (int i = 1; i < windows; ++i) {
        const AVHDRPlusColorTransformParams& p = m.params[i];
        w.put(scaled(p.window_upper_left_corner_x, 1, 16), 16);
        w.put(scaled(p.window_upper_left_corner_y, 1, 16), 16);
        w.put(scaled(p.window_lower_right_corner_x, 1, 16), 16);
        w.put(scaled(p.window_lower_right_corner_y, 1, 16), 16);
        w.put(p.center_of_ellipse_x, 16);
        w.put(p.center_of_ellipse_y, 16);
        w.put(p.rotation_angle, 8);
        w.put(p.semimajor_axis_internal_ellipse, 16);
        w.put(p.semimajor_axis_external_ellipse, 16);
        w.put(p.semiminor_axis_external_ellipse, 16);
        w.put(std::uint64_t(p.overlap_process_option), 1);
    }
    w.put(scaled(m.targeted_system_display_maximum_luminance, kLuminanceDen, 27), 27);
    w.put(m.targeted_system_display_actual_peak_luminance_flag ? 1 : 0, 1);
    if (m.targeted_system_display_actual_peak_luminance_flag) {
        // 25 is the matrix's extent in each direction, and it fits the 5-bit counts.
        int rows = std::min<int>(m.num_rows_targeted_system_display_actual_peak_luminance, 25);
        int cols = std::min<int>(m.num_cols_targeted_system_display_actual_peak_luminance, 25);
        w.put(std::uint64_t(rows), 5);
        w.put(std::uint64_t(cols), 5);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                w.put(scaled(m.targeted_system_display_actual_peak_luminance[r][c], kPeakLuminanceDen, 4), 4);
    }
    // The format stores the light statistics of all windows before any tone mapping, so the loops
    // over the windows cannot be merged.
    for (int i = 0; i < windows; ++i) {
        const AVHDRPlusColorTransformParams& p = m.params[i];
        for (const AVRational& s : p.maxscl) w.put(scaled(s, kRgbDen, 17), 17);
        w.put(scaled(p.average_maxrgb, kRgbDen, 17), 17);
        // 15 is both the array's length and the largest 4-bit count.
        int n = std::min<int>(p.num_distribution_maxrgb_percentiles, 15);
        w.put(std::uint64_t(n), 4);
        for (int k = 0; k < n; ++k) {
            w.put(p.distribution_maxrgb[k].percentage, 7);
            w.put(scaled(p.distribution_maxrgb[k].percentile, kRgbDen, 17), 17);
        }
        w.put(scaled(p.fraction_bright_pixels, kFractionPixelDen, 10), 10);
    }
    w.put(m.mastering_display_actual_peak_luminance_flag ? 1 : 0, 1);
    if (m.mastering_display_actual_peak_luminance_flag) {
        int rows = std::min<int>(m.num_rows_mastering_display_actual_peak_luminance, 25);
        int cols = std::min<int>(m.num_cols_mastering_display_actual_peak_luminance, 25);
        w.put(std::uint64_t(rows), 5);
        w.put(std::uint64_t(cols), 5);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                w.put(scaled(m.mastering_display_actual_peak_luminance[r][c], kPeakLuminanceDen, 4), 4);
    }
    for (int i = 0; i < windows; ++i) {
        const AVHDRPlusColorTransformParams& p = m.params[i];
        w.put(p.tone_mapping_flag ? 1 : 0, 1);
        // The flag bit tells the reader whether the curve follows; when it is 0, nothing more of
        // it may be written.
        if (p.tone_mapping_flag) {
            w.put(scaled(p.knee_point_x, kKneePointDen, 12), 12);
            w.put(scaled(p.knee_point_y, kKneePointDen, 12), 12);
            int n = std::min<int>(p.num_bezier_curve_anchors, 15);
            w.put(std::uint64_t(n), 4);
            for (int k = 0; k < n; ++k) w.put(scaled(p.bezier_curve_anchors[k], kBezierAnchorDen, 10), 10);
        }
        w.put(p.color_saturation_mapping_flag ? 1 : 0, 1);
        if (p.color_saturation_mapping_flag) w.put(scaled(p.color_saturation_weight, kSaturationWeightDen, 6), 6);
    }
    return w.take();
}

}  // namespace av::compat
