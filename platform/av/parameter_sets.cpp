/*
 * Turns raw H.264 and HEVC parameter sets into format descriptions, and splits Annex B bytes into
 * NAL units. A set first loses its emulation-prevention bytes, then BitReader walks its fields in
 * stream order up to the size, crop and depths; a field can only be reached by reading or skipping
 * those before it. The two create functions sort the sets by NAL type, parse the first SPS and
 * write an avcC or hvcC record that holds the sets as given, escapes included.
 */
#include "platform/av/parameter_sets.h"

#include <algorithm>

namespace av {
namespace {

// Emulation-prevention bytes removed, NAL header kept.
Bytes rbspOf(const Bytes& nal) {
    Bytes out;
    out.reserve(nal.size());
    for (std::size_t i = 0; i < nal.size(); ++i) {
        // 00 00 03 becomes 00 00: the step of 2 plus the loop's own passes the 3. Matching starts
        // afresh after it, so 00 00 03 00 00 03 gives four zeros.
        if (i + 2 < nal.size() && nal[i] == 0 && nal[i + 1] == 0 && nal[i + 2] == 3) {
            out.push_back(0);
            out.push_back(0);
            i += 2;
            continue;
        }
        out.push_back(nal[i]);
    }
    return out;
}

// Reads each byte from its highest bit down. Running out of data clears ok_ for good and makes
// further reads return 0, so a parser can read a run of fields and check ok() once before using
// them. It keeps only a reference to the bytes, which must outlive it.
class BitReader {
public:
    BitReader(const Bytes& data, std::size_t startByte) : data_(data), pos_(startByte * 8) {}
    bool ok() const { return ok_; }
    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | bit();
        return v;
    }
    std::uint32_t bit() {
        if (pos_ / 8 >= data_.size()) {
            ok_ = false;
            return 0;
        }
        std::uint32_t b = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return b;
    }
    void skip(std::size_t n) {
        pos_ += n;
        if (pos_ > data_.size() * 8) ok_ = false;
    }
    // Exp-Golomb code: count the zeros before the first 1, then read that many more bits. 00101
    // has two zeros, so 3 plus 01 gives 4. With at most 31 zeros the largest value is 2^32 - 2, so
    // a caller may add 1 without wrapping.
    std::uint32_t ue() {
        int zeros = 0;
        while (ok_ && bit() == 0) {
            if (++zeros > 31) {
                ok_ = false;
                return 0;
            }
        }
        if (!ok_) return 0;
        return (zeros == 0 ? 0 : ((1u << zeros) - 1 + bits(zeros)));
    }
    // Maps the codes 1, 2, 3, 4 to 1, -1, 2, -2. The bound in ue() keeps the results within 32
    // signed bits.
    std::int32_t se() {
        std::uint32_t k = ue();
        return (k & 1) ? std::int32_t((k + 1) / 2) : -std::int32_t(k / 2);
    }

private:
    const Bytes& data_;
    std::size_t pos_;
    bool ok_ = true;
};

// False for a delta outside -128..127 (a damaged set; a huge one would overflow the sum).
bool skipScalingList(BitReader& r, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        // A next of 0 ends the list: the stream holds no more deltas for it, and the loop runs out
        // without reading. A first delta of -8 does this at once, as (8 - 8 + 256) % 256 is 0.
        if (next != 0) {
            std::int32_t delta = r.se();
            if (delta < -128 || delta > 127) return false;
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

// Appends the low `bits` bits of value, highest first. A new byte starts whenever pos is a
// multiple of 8, so code that adds bytes to `out` directly must move pos along too.
void putBits(Bytes& out, int& pos, std::uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        if (pos % 8 == 0) out.push_back(0);
        if ((value >> i) & 1) out.back() |= std::uint8_t(0x80 >> (pos % 8));
        ++pos;
    }
}

bool validLength(int n) { return n == 1 || n == 2 || n == 4; }

}  // namespace

// Cuts at 00 00 01 and drops whatever precedes the first one, so input without a start code gives
// an empty list. Zeros at the end of a unit are trimmed, which also removes the extra zero of a
// four-byte start code: 00 00 01 67 42 00 00 00 01 68 gives 67 42 and 68.
std::vector<Bytes> annexBNalUnits(const std::uint8_t* d, std::size_t n) {
    std::vector<Bytes> units;
    std::size_t i = 0, start = SIZE_MAX;
    auto finish = [&](std::size_t end) {
        while (end > start && d[end - 1] == 0) --end;
        if (end > start) units.emplace_back(d + start, d + end);
    };
    while (i + 3 <= n) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            if (start != SIZE_MAX) finish(i);
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start != SIZE_MAX && start < n) {
        std::size_t end = n;
        while (end > start && d[end - 1] == 0) --end;
        if (end > start) units.emplace_back(d + start, d + end);
    }
    return units;
}

// Reads up to the crop offsets and leaves the rest of the set unread. The four-byte minimum also
// lets the avcC writer below take bytes 1 to 3 from a set that parsed.
std::optional<SequenceParameters> parseH264SequenceParameterSet(const Bytes& sps) {
    if (sps.size() < 4 || (sps[0] & 0x1f) != 7) return std::nullopt;
    Bytes rbsp = rbspOf(sps);
    BitReader r(rbsp, 1);
    SequenceParameters p;
    int profile = int(r.bits(8));
    r.skip(16);  // constraint flags, level
    r.ue();      // seq_parameter_set_id
    // These profiles carry chroma format, depths and scaling lists here; the others keep the
    // defaults of 4:2:0 and 8 bits. Taking the wrong branch would shift the fields that follow.
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 || profile == 83 ||
        profile == 86 || profile == 118 || profile == 128 || profile == 138 || profile == 139 || profile == 134 ||
        profile == 135) {
        std::uint32_t chroma = r.ue();
        if (chroma > 3) return std::nullopt;
        p.chromaFormat = int(chroma);
        if (p.chromaFormat == 3) r.bit();
        // At most 14 bits; a larger count is a damaged set (and would overflow the depth).
        std::uint32_t lumaMinus8 = r.ue(), chromaMinus8 = r.ue();
        if (lumaMinus8 > 6 || chromaMinus8 > 6) return std::nullopt;
        p.bitDepthLuma = int(lumaMinus8) + 8;
        p.bitDepthChroma = int(chromaMinus8) + 8;
        r.bit();  // qpprime_y_zero_transform_bypass
        if (r.bit()) {
            // Eight lists, or twelve for 4:4:4; the first six have 16 entries, the rest 64. Their
            // values are not needed, but their coded length varies, so they must be walked to find
            // the next field.
            for (int i = 0; i < (p.chromaFormat != 3 ? 8 : 12); ++i)
                if (r.bit() && !skipScalingList(r, i < 6 ? 16 : 64)) return std::nullopt;
        }
    }
    r.ue();  // log2_max_frame_num_minus4
    std::uint32_t pocType = r.ue();
    if (pocType == 0) {
        r.ue();
    } else if (pocType == 1) {
        r.bit();
        r.se();
        r.se();
        std::uint32_t cycle = r.ue();
        // The bound keeps a damaged count from driving a very long loop.
        if (cycle > 255) return std::nullopt;
        for (std::uint32_t i = 0; i < cycle; ++i) r.se();
    }
    r.ue();   // max_num_ref_frames
    r.bit();  // gaps_in_frame_num_value_allowed
    std::uint32_t widthMbs = r.ue() + 1;
    std::uint32_t heightMapUnits = r.ue() + 1;
    p.frameMbsOnly = r.bit() != 0;
    if (!p.frameMbsOnly) r.bit();
    r.bit();  // direct_8x8_inference
    std::uint32_t cl = 0, cr = 0, ct = 0, cb = 0;
    if (r.bit()) {
        cl = r.ue();
        cr = r.ue();
        ct = r.ue();
        cb = r.ue();
    }
    // This one ok() check covers the reads above, which return 0 once the data has run out. 1024
    // macroblocks allow a width of 16384.
    if (!r.ok() || widthMbs > 1024 || heightMapUnits > 1024) return std::nullopt;
    int subW = p.chromaFormat == 1 || p.chromaFormat == 2 ? 2 : 1;
    int subH = p.chromaFormat == 1 ? 2 : 1;
    // Crop offsets count chroma samples, and vertically both fields when interlaced. For 1080
    // lines in 4:2:0, 68 units make 1088 and a bottom offset of 4 times 2 takes off 8; interlaced,
    // 34 units are doubled and an offset of 2 times 4 does the same.
    int cropX = p.chromaFormat == 0 ? 1 : subW;
    int cropY = (p.chromaFormat == 0 ? 1 : subH) * (p.frameMbsOnly ? 1 : 2);
    // The crop sums in 64 bits: two huge offsets must not wrap round to a small crop.
    std::int64_t w = std::int64_t(widthMbs) * 16 - std::int64_t(cropX) * (std::int64_t(cl) + cr);
    std::int64_t h =
        std::int64_t(p.frameMbsOnly ? 1 : 2) * heightMapUnits * 16 - std::int64_t(cropY) * (std::int64_t(ct) + cb);
    if (w < 1 || h < 1) return std::nullopt;
    p.width = std::int32_t(w);
    p.height = std::int32_t(h);
    return p;
}

namespace {

struct HevcSps {
    SequenceParameters params;
    int maxSubLayersMinus1 = 0;
    bool temporalIdNesting = false;
    Bytes generalProfileTierLevel;  // 12 bytes: profile space .. level
};

// The NAL type is bits 1 to 6 of a two-byte header, so reading starts at byte 2. The parse ends at
// the bit depths, which here come after the size and crop, not before them as in H.264.
std::optional<HevcSps> parseHevcSps(const Bytes& sps) {
    if (sps.size() < 15 || ((sps[0] >> 1) & 0x3f) != 33) return std::nullopt;
    Bytes rbsp = rbspOf(sps);
    BitReader r(rbsp, 2);
    HevcSps out;
    r.bits(4);  // sps_video_parameter_set_id
    out.maxSubLayersMinus1 = int(r.bits(3));
    out.temporalIdNesting = r.bit() != 0;
    // Checked again because unescaping may have shortened the set. The 12 bytes can be copied
    // whole: the 4 + 3 + 1 bits read so far fill byte 2, so they start on a byte boundary.
    if (rbsp.size() < 3 + 12) return std::nullopt;
    out.generalProfileTierLevel.assign(rbsp.begin() + 3, rbsp.begin() + 15);
    r.skip(96);
    // One pair of flags per extra sub-layer: profile present, level present. The data they
    // announce comes after all the flags, so the flags are kept until then.
    std::vector<std::pair<bool, bool>> sub(std::size_t(out.maxSubLayersMinus1));
    for (auto& s : sub) {
        s.first = r.bit() != 0;
        s.second = r.bit() != 0;
    }
    // Padding fills the flags up to eight pairs: with maxSubLayersMinus1 of 2, two pairs are read
    // and six skipped.
    if (out.maxSubLayersMinus1 > 0)
        for (int i = out.maxSubLayersMinus1; i < 8; ++i) r.skip(2);
    for (auto& s : sub) {
        if (s.first) r.skip(88);
        if (s.second) r.skip(8);
    }
    r.ue();  // sps_seq_parameter_set_id
    SequenceParameters& p = out.params;
    // Checked unsigned: a huge value would turn negative as an int.
    std::uint32_t chroma = r.ue();
    if (chroma > 3) return std::nullopt;
    p.chromaFormat = int(chroma);
    if (p.chromaFormat == 3) r.bit();
    std::uint32_t w = r.ue(), h = r.ue();
    std::uint32_t cl = 0, cr = 0, ct = 0, cb = 0;
    if (r.bit()) {
        cl = r.ue();
        cr = r.ue();
        ct = r.ue();
        cb = r.ue();
    }
    // At most 16 bits, as for H.264 above.
    std::uint32_t lumaMinus8 = r.ue(), chromaMinus8 = r.ue();
    if (!r.ok() || w > 16384 || h > 16384 || lumaMinus8 > 8 || chromaMinus8 > 8) return std::nullopt;
    p.bitDepthLuma = int(lumaMinus8) + 8;
    p.bitDepthChroma = int(chromaMinus8) + 8;
    int subW = p.chromaFormat == 1 || p.chromaFormat == 2 ? 2 : 1;
    int subH = p.chromaFormat == 1 ? 2 : 1;
    // w and h are luma samples already, unlike the macroblock counts of H.264; only the crop
    // offsets need scaling by the chroma subsampling.
    std::int64_t width = std::int64_t(w) - std::int64_t(subW) * (std::int64_t(cl) + cr);
    std::int64_t height = std::int64_t(h) - std::int64_t(subH) * (std::int64_t(ct) + cb);
    if (width < 1 || height < 1) return std::nullopt;
    p.width = std::int32_t(width);
    p.height = std::int32_t(height);
    return out;
}

}  // namespace

std::optional<SequenceParameters> parseHEVCSequenceParameterSet(const Bytes& sps) {
    auto s = parseHevcSps(sps);
    if (!s) return std::nullopt;
    return s->params;
}

// Other NAL types are ignored, and SPS and PPS each keep their input order. Only the first SPS is
// parsed; it supplies size, profile and level for the whole description.
OSStatus CMVideoFormatDescriptionCreateFromH264ParameterSets(const std::vector<Bytes>& sets, int nalUnitHeaderLength,
                                                             CMFormatDescription::Ref& out) {
    out.reset();
    if (!validLength(nalUnitHeaderLength)) return kCMFormatDescriptionError_InvalidParameter;
    std::vector<const Bytes*> sps, pps;
    for (const Bytes& s : sets) {
        // A record stores each length in 16 bits.
        if (s.empty() || s.size() > 0xffff) return kCMFormatDescriptionError_InvalidParameter;
        int type = s[0] & 0x1f;
        if (type == 7)
            sps.push_back(&s);
        else if (type == 8)
            pps.push_back(&s);
    }
    // The record has five bits for the SPS count and eight for the PPS count.
    if (sps.empty() || pps.empty() || sps.size() > 31 || pps.size() > 255)
        return kCMFormatDescriptionError_InvalidParameter;
    auto params = parseH264SequenceParameterSet(*sps[0]);
    if (!params) return kCMFormatDescriptionError_InvalidParameter;
    const Bytes& first = *sps[0];
    // Version 1, then profile, compatibility flags and level from the SPS, then two packed bytes
    // with their reserved high bits set: a length size of 4 gives 0xff, and one SPS gives 0xe1.
    Bytes avcC{1,
               first[1],
               first[2],
               first[3],
               std::uint8_t(0xfc | (nalUnitHeaderLength - 1)),
               std::uint8_t(0xe0 | sps.size())};
    for (const Bytes* s : sps) {
        avcC.push_back(std::uint8_t(s->size() >> 8));
        avcC.push_back(std::uint8_t(s->size()));
        avcC.insert(avcC.end(), s->begin(), s->end());
    }
    avcC.push_back(std::uint8_t(pps.size()));
    for (const Bytes* s : pps) {
        avcC.push_back(std::uint8_t(s->size() >> 8));
        avcC.push_back(std::uint8_t(s->size()));
        avcC.insert(avcC.end(), s->begin(), s->end());
    }
    // Every profile above Main and Extended repeats chroma format and depths, as FFmpeg writes it.
    int profile = first[1];
    if (profile != 66 && profile != 77 && profile != 88) {
        avcC.push_back(std::uint8_t(0xfc | (params->chromaFormat & 3)));
        avcC.push_back(std::uint8_t(0xf8 | ((params->bitDepthLuma - 8) & 7)));
        avcC.push_back(std::uint8_t(0xf8 | ((params->bitDepthChroma - 8) & 7)));
        avcC.push_back(0);
    }
    CFDictionary ext{
        {std::string(kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms), CFDictionary{{"avcC", avcC}}},
        {std::string(kCMFormatDescriptionExtension_FormatName), "H.264"},
        {std::string(kCMFormatDescriptionExtension_BitsPerComponent), std::int64_t(params->bitDepthLuma)},
        {std::string(kCMFormatDescriptionExtension_FullRangeVideo), false}};
    if (!params->frameMbsOnly) ext[std::string(kCMFormatDescriptionExtension_FieldCount)] = std::int64_t(2);
    return CMVideoFormatDescriptionCreate(kCMVideoCodecType_H264, params->width, params->height, std::move(ext), out);
}

// Builds hvcC from the sets and adds it to the caller's extensions. VPS, SPS and PPS must each
// occur at least once, SEI may be absent, and units of other types are dropped. Within a type the
// input order is kept; size and depths come from the first SPS.
OSStatus CMVideoFormatDescriptionCreateFromHEVCParameterSets(const std::vector<Bytes>& sets, int nalUnitHeaderLength,
                                                             CFDictionary extensions, CMFormatDescription::Ref& out) {
    out.reset();
    if (!validLength(nalUnitHeaderLength)) return kCMFormatDescriptionError_InvalidParameter;
    // Arrays in the record's customary order: VPS, SPS, PPS, then SEI.
    std::vector<std::pair<int, std::vector<const Bytes*>>> arrays{{32, {}}, {33, {}}, {34, {}}, {39, {}}, {40, {}}};
    for (const Bytes& s : sets) {
        if (s.size() < 2 || s.size() > 0xffff) return kCMFormatDescriptionError_InvalidParameter;
        int type = (s[0] >> 1) & 0x3f;
        for (auto& a : arrays)
            if (a.first == type) a.second.push_back(&s);
    }
    if (arrays[0].second.empty() || arrays[1].second.empty() || arrays[2].second.empty())
        return kCMFormatDescriptionError_InvalidParameter;
    auto sps = parseHevcSps(*arrays[1].second[0]);
    if (!sps) return kCMFormatDescriptionError_InvalidParameter;
    Bytes hvcC;
    int pos = 0;
    putBits(hvcC, pos, 1, 8);
    hvcC.insert(hvcC.end(), sps->generalProfileTierLevel.begin(), sps->generalProfileTierLevel.end());
    // The 12 bytes above bypassed putBits, so pos is moved by hand.
    pos += 96;
    putBits(hvcC, pos, 0xf, 4);
    putBits(hvcC, pos, 0, 12);  // min_spatial_segmentation_idc: unknown
    putBits(hvcC, pos, 0x3f, 6);
    putBits(hvcC, pos, 0, 2);  // parallelism: unknown
    putBits(hvcC, pos, 0x3f, 6);
    putBits(hvcC, pos, std::uint64_t(sps->params.chromaFormat), 2);
    putBits(hvcC, pos, 0x1f, 5);
    putBits(hvcC, pos, std::uint64_t(sps->params.bitDepthLuma - 8), 3);
    putBits(hvcC, pos, 0x1f, 5);
    putBits(hvcC, pos, std::uint64_t(sps->params.bitDepthChroma - 8), 3);
    putBits(hvcC, pos, 0, 16);  // avgFrameRate: unknown
    putBits(hvcC, pos, 0, 2);
    putBits(hvcC, pos, std::uint64_t(sps->maxSubLayersMinus1 + 1), 3);
    putBits(hvcC, pos, sps->temporalIdNesting ? 1 : 0, 1);
    putBits(hvcC, pos, std::uint64_t(nalUnitHeaderLength - 1), 2);
    int count = 0;
    // Must count just the arrays written below, where empty ones are passed over.
    for (auto& a : arrays) count += a.second.empty() ? 0 : 1;
    hvcC.push_back(std::uint8_t(count));
    for (auto& [type, units] : arrays) {
        if (units.empty()) continue;
        // Parameter sets are complete when they all come up front; SEI arrays never claim that.
        hvcC.push_back(std::uint8_t((type <= 34 ? 0x80 : 0x00) | type));
        hvcC.push_back(std::uint8_t(units.size() >> 8));
        hvcC.push_back(std::uint8_t(units.size()));
        for (const Bytes* u : units) {
            hvcC.push_back(std::uint8_t(u->size() >> 8));
            hvcC.push_back(std::uint8_t(u->size()));
            hvcC.insert(hvcC.end(), u->begin(), u->end());
        }
    }
    // Other atoms given by the caller are kept; an hvcC among them is replaced.
    CFDictionary ext = std::move(extensions);
    CFDictionary atoms;
    if (const CFDictionary* given = findDictionary(ext, kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms))
        atoms = *given;
    atoms["hvcC"] = std::move(hvcC);
    ext[std::string(kCMFormatDescriptionExtension_SampleDescriptionExtensionAtoms)] = std::move(atoms);
    // emplace leaves an existing entry alone, so the caller's values win over these defaults.
    ext.emplace(std::string(kCMFormatDescriptionExtension_FormatName), "HEVC");
    ext.emplace(std::string(kCMFormatDescriptionExtension_BitsPerComponent), std::int64_t(sps->params.bitDepthLuma));
    ext.emplace(std::string(kCMFormatDescriptionExtension_FullRangeVideo), false);
    return CMVideoFormatDescriptionCreate(kCMVideoCodecType_HEVC, sps->params.width, sps->params.height, std::move(ext),
                                          out);
}

}  // namespace av
