// Parameter sets as a stream carries them in band: after one option byte, Annex B bytes (start
// codes between NAL units). Bit 0 of the option byte picks HEVC over H.264, bits 1-2 the length
// field size the description is made for (1, 2, 4, or the invalid 3).
//
// Each unit goes through the SPS readers; the whole set is made into a format description, and
// for H.264 into an avcC record straight from the Annex B bytes. A description that is made has
// the size its first SPS gives, the length field asked for, and a record (avcC or hvcC) that
// lists exactly the parameter sets it was made from, in the record's order.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/av/format_description.h"
#include "platform/av/parameter_sets.h"

namespace {

using av::Bytes;

void check(bool ok, const char* what) { fuzz::check(ok, "fuzz_parameter_sets", what); }

constexpr int kLengths[] = {1, 2, 4, 3};

// The NAL units an avcC record lists; false when the record is cut short.
bool unitsOfAvcC(const Bytes& a, std::vector<Bytes>& out) {
    std::size_t i = 5;
    for (int set = 0; set < 2; ++set) {
        if (i >= a.size()) return false;
        int count = set == 0 ? (a[i] & 0x1f) : a[i];
        ++i;
        for (int k = 0; k < count; ++k) {
            if (i + 2 > a.size()) return false;
            std::size_t n = (std::size_t(a[i]) << 8) | a[i + 1];
            if (i + 2 + n > a.size()) return false;
            out.emplace_back(a.begin() + std::ptrdiff_t(i + 2), a.begin() + std::ptrdiff_t(i + 2 + n));
            i += 2 + n;
        }
    }
    // Then nothing, or the four bytes of chroma format and depths.
    return i == a.size() || i + 4 == a.size();
}

bool unitsOfHvcC(const Bytes& h, std::vector<Bytes>& out) {
    if (h.size() < 23) return false;
    std::size_t i = 23;
    for (int a = 0; a < h[22]; ++a) {
        if (i + 3 > h.size()) return false;
        int type = h[i] & 0x3f;
        std::size_t count = (std::size_t(h[i + 1]) << 8) | h[i + 2];
        i += 3;
        for (std::size_t k = 0; k < count; ++k) {
            if (i + 2 > h.size()) return false;
            std::size_t n = (std::size_t(h[i]) << 8) | h[i + 1];
            if (i + 2 + n > h.size()) return false;
            Bytes unit(h.begin() + std::ptrdiff_t(i + 2), h.begin() + std::ptrdiff_t(i + 2 + n));
            if (unit.empty() || ((unit[0] >> 1) & 0x3f) != type) return false;
            out.push_back(std::move(unit));
            i += 2 + n;
        }
    }
    return i == h.size();
}

void checkParameters(const av::SequenceParameters& p) {
    check(p.width >= 1 && p.height >= 1, "an SPS read with an empty picture");
    check(p.chromaFormat >= 0 && p.chromaFormat <= 3, "an SPS read with an unknown chroma format");
    check(p.bitDepthLuma >= 8 && p.bitDepthLuma <= 16 && p.bitDepthChroma >= 8 && p.bitDepthChroma <= 16,
          "an SPS read with an impossible bit depth");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool hevc = data[0] & 1;
    const int length = kLengths[(data[0] >> 1) & 3];
    const std::uint8_t* body = data + 1;
    const std::size_t bodySize = size - 1;

    std::vector<Bytes> units = av::annexBNalUnits(body, bodySize);
    for (const Bytes& u : units) {
        check(!u.empty(), "an empty NAL unit");
        if (auto p = av::parseH264SequenceParameterSet(u)) checkParameters(*p);
        if (auto p = av::parseHEVCSequenceParameterSet(u)) checkParameters(*p);
    }

    av::CMFormatDescription::Ref description;
    av::OSStatus status = hevc ? av::CMVideoFormatDescriptionCreateFromHEVCParameterSets(units, length, {}, description)
                               : av::CMVideoFormatDescriptionCreateFromH264ParameterSets(units, length, description);
    check((status == av::noErr) == (description != nullptr), "a status that does not match the description");
    if (description) {
        check(length != 3, "a description for a 3-byte length field");
        check(description->nalUnitHeaderLength() == length, "the record's length field differs from the one asked");
        std::vector<Bytes> expected, listed;
        std::optional<av::SequenceParameters> first;
        if (hevc) {
            for (int type : {32, 33, 34, 39, 40})
                for (const Bytes& u : units)
                    if (((u[0] >> 1) & 0x3f) == type) expected.push_back(u);
            for (const Bytes& u : units)
                if (!first && ((u[0] >> 1) & 0x3f) == 33) first = av::parseHEVCSequenceParameterSet(u);
            const Bytes* record = description->atom("hvcC");
            check(record != nullptr, "an HEVC description without hvcC");
            check(unitsOfHvcC(*record, listed), "an hvcC record that does not read back");
        } else {
            for (int type : {7, 8})
                for (const Bytes& u : units)
                    if ((u[0] & 0x1f) == type) expected.push_back(u);
            for (const Bytes& u : units)
                if (!first && (u[0] & 0x1f) == 7) first = av::parseH264SequenceParameterSet(u);
            const Bytes* record = description->atom("avcC");
            check(record != nullptr, "an H.264 description without avcC");
            check(unitsOfAvcC(*record, listed), "an avcC record that does not read back");
        }
        check(listed == expected, "the record lists other parameter sets than it was made from");
        check(first.has_value(), "a description made without a readable first SPS");
        check(description->dimensions().width == first->width && description->dimensions().height == first->height,
              "a description whose size is not its SPS's");
    }

    if (!hevc) {
        Bytes avcC = av::avcCFromAnnexB(body, bodySize);
        av::CMFormatDescription::Ref four;
        bool made = av::CMVideoFormatDescriptionCreateFromH264ParameterSets(units, 4, four) == av::noErr;
        check(made == !avcC.empty(), "avcC from Annex B disagrees with the description");
        if (made) check(avcC == *four->atom("avcC"), "avcC from Annex B differs from the description's");
    }
    return 0;
}
