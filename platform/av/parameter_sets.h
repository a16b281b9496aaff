#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/av/format_description.h"

namespace av {

// Descriptions from raw parameter sets (NAL units without start codes or length fields), as a
// stream that carries them in band needs: H.264 SPS and PPS, HEVC VPS, SPS and PPS (SEI units may
// follow). The picture size comes from the SPS. `nalUnitHeaderLength` is the length-field size of
// the samples (1, 2 or 4). Errors: kCMFormatDescriptionError_InvalidParameter.
OSStatus CMVideoFormatDescriptionCreateFromH264ParameterSets(const std::vector<Bytes>& parameterSets,
                                                             int nalUnitHeaderLength, CMFormatDescription::Ref& out);
OSStatus CMVideoFormatDescriptionCreateFromHEVCParameterSets(const std::vector<Bytes>& parameterSets,
                                                             int nalUnitHeaderLength, CFDictionary extensions,
                                                             CMFormatDescription::Ref& out);

// What an SPS says about the picture.
struct SequenceParameters {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int chromaFormat = 1;
    int bitDepthLuma = 8;
    int bitDepthChroma = 8;
    bool frameMbsOnly = true;  // H.264: false for field or MBAFF coding
};
std::optional<SequenceParameters> parseH264SequenceParameterSet(const Bytes& sps);
std::optional<SequenceParameters> parseHEVCSequenceParameterSet(const Bytes& sps);

// The NAL units of Annex B bytes (start codes removed).
std::vector<Bytes> annexBNalUnits(const std::uint8_t* data, std::size_t size);

}  // namespace av
