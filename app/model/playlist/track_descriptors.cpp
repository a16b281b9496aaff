/*
 * Turns free-form resolution and codec texts into a quality class and a ranking score, and gives
 * the track and quality values their equality, hash and JSON form. Both text readers lower the
 * case first and then look for marker substrings, where the first matching group wins. Equality
 * and hashing share each type's fields() tuple; the JSON keys are listed separately in each encode
 * and decode pair.
 */
#include "app/model/playlist/track_descriptors.h"

#include <initializer_list>
#include <limits>

#include "app/model/playlist/model_hashing.h"
#include "platform/foundation/codable.h"

namespace orvane {

namespace {

// The search is case-sensitive and the markers are lower case, so callers must pass lowercased
// text.
bool containsAny(const std::string& text, std::initializer_list<std::string_view> markers) {
    for (auto m : markers)
        if (text.find(m) != std::string::npos) return true;
    return false;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // The builtin reports overflow without the undefined behaviour of a plain signed addition. A
    // sum can overflow only when both operands have the same sign, so the sign of b alone tells
    // which end to clamp to.
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return r;
}

}  // namespace

std::optional<StreamQuality> streamQualityFrom(std::string_view resolution) {
    const std::string text = lowercased(resolution);
    // Order matters: "4k" before "1080", "720x576" (PAL) before the bare "720".
    if (containsAny(text, {"3840x2160", "4k", "2160"})) return StreamQuality::uhd4K;
    if (containsAny(text, {"7680x4320", "8k", "4320"})) return StreamQuality::uhd8K;
    // Has to come before the HD test below, because "fhd" contains "hd".
    if (containsAny(text, {"1920x1080", "1080", "fhd"})) return StreamQuality::fullHD;
    if (containsAny(text, {"720x576"})) return StreamQuality::sd;
    if (containsAny(text, {"1280x720", "720", "hd"})) return StreamQuality::hd;
    if (containsAny(text, {"480", "sd"})) return StreamQuality::sd;
    return std::nullopt;
}

// For example, "1080p" at 8000 kbit/s in "HEVC" scores 2000 + 8000 + 500 = 10500, while "4K" with
// neither bitrate nor codec scores 4000: bitrate can outweigh the resolution class. An absent
// resolution adds 0, a text without a known marker 100.
std::int64_t QualityInfo::qualityScore() const {
    std::int64_t score = 0;
    if (resolution) {
        const std::string r = lowercased(*resolution);
        if (containsAny(r, {"4k", "2160"}))
            score = 4000;
        else if (containsAny(r, {"1440"}))
            score = 3000;
        else if (containsAny(r, {"1080"}))
            score = 2000;
        else if (containsAny(r, {"720"}))
            score = 1000;
        else if (containsAny(r, {"480"}))
            score = 500;
        else
            score = 100;
    }
    // The bitrate is taken without a range check, so the sum may reach the end of the 64-bit
    // range; a codec bonus added to the maximum then leaves it unchanged.
    if (bitrate) score = saturatingAdd(score, *bitrate);
    if (videoCodec) {
        const std::string c = lowercased(*videoCodec);
        if (containsAny(c, {"hevc", "h265", "av1"}))
            score = saturatingAdd(score, 500);
        else if (containsAny(c, {"h264"}))
            score = saturatingAdd(score, 200);
    }
    return score;
}

// Comparing and hashing the same tuple keeps the two in step: if one covered a member the other
// missed, equal values could hash differently.
bool AudioTrack::operator==(const AudioTrack& o) const { return modelEqualFields(fields(), o.fields()); }
void AudioTrack::hashInto(Hasher& h) const { h.combineAll(fields()); }
bool SubtitleTrack::operator==(const SubtitleTrack& o) const { return modelEqualFields(fields(), o.fields()); }
void SubtitleTrack::hashInto(Hasher& h) const { h.combineAll(fields()); }
bool QualityInfo::operator==(const QualityInfo& o) const { return modelEqualFields(fields(), o.fields()); }
void QualityInfo::hashInto(Hasher& h) const { h.combineAll(fields()); }

}  // namespace orvane

std::size_t std::hash<orvane::AudioTrack>::operator()(const orvane::AudioTrack& v) const noexcept {
    return orvane::modelHash(v);
}
std::size_t std::hash<orvane::SubtitleTrack>::operator()(const orvane::SubtitleTrack& v) const noexcept {
    return orvane::modelHash(v);
}
std::size_t std::hash<orvane::QualityInfo>::operator()(const orvane::QualityInfo& v) const noexcept {
    return orvane::modelHash(v);
}

// --- JSON ---

namespace orvane {

void AudioTrack::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("id", id);
    c.encode("language", language);
    c.encodeIfPresent("codec", codec);
    c.encodeIfPresent("channels", channels);
    c.encodeIfPresent("bitrate", bitrate);
}

AudioTrack AudioTrack::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    AudioTrack t;
    t.id = c.decode<std::string>("id");
    t.language = c.decode<std::string>("language");
    t.codec = c.decodeIfPresent<std::string>("codec");
    t.channels = c.decodeIfPresent<std::int64_t>("channels");
    t.bitrate = c.decodeIfPresent<std::int64_t>("bitrate");
    return t;
}

void SubtitleTrack::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("id", id);
    c.encode("language", language);
    c.encodeIfPresent("format", format);
    c.encode("isForced", isForced);
    c.encode("isDefault", isDefault);
}

SubtitleTrack SubtitleTrack::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    SubtitleTrack t;
    t.id = c.decode<std::string>("id");
    t.language = c.decode<std::string>("language");
    t.format = c.decodeIfPresent<std::string>("format");
    // Both flags use the required form, so the false defaults in the struct are no fallback for a
    // missing key.
    t.isForced = c.decode<bool>("isForced");
    t.isDefault = c.decode<bool>("isDefault");
    return t;
}

// No key is required here, since all four members are optional. The score is not written; it is
// computed again from these members.
void QualityInfo::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent("resolution", resolution);
    c.encodeIfPresent("bitrate", bitrate);
    c.encodeIfPresent("videoCodec", videoCodec);
    c.encodeIfPresent("audioCodec", audioCodec);
}

QualityInfo QualityInfo::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    QualityInfo q;
    q.resolution = c.decodeIfPresent<std::string>("resolution");
    q.bitrate = c.decodeIfPresent<std::int64_t>("bitrate");
    q.videoCodec = c.decodeIfPresent<std::string>("videoCodec");
    q.audioCodec = c.decodeIfPresent<std::string>("audioCodec");
    return q;
}

}  // namespace orvane
