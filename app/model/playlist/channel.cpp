/*
 * Compares, hashes and codes channels and their parts, and derives values such as the catch-up
 * window and the request headers from the stored texts. Comparison and hashing both walk the tuple
 * that a type's fields() returns, so a member added there takes part in both. The encode and
 * decode methods name their keys by hand and have to be changed together. Catch-up texts are kept
 * as they came and are read as numbers only when the window is asked for.
 */
#include "app/model/playlist/channel.h"

#include <charconv>

#include "app/model/playlist/model_hashing.h"
#include "platform/foundation/codable.h"

namespace orvane {

// Every character is checked before from_chars sees the text: "+7" gives 7 and "-3" gives -3,
// while "", "+", " 5" and "5d" give nullopt.
std::optional<std::int64_t> strictInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::size_t start = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        start = 1;
    }
    if (start == text.size()) return std::nullopt;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // from_chars takes a leading "-" but not "+"; feed it the sign it understands.
    std::string digits = negative ? "-" : "";
    digits.append(text.substr(start));
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Only digits are left at this point, so what fails here is a number out of range:
    // 9223372036854775808 gives nullopt, while -9223372036854775808 still fits.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

namespace {

// Zero, negative and unreadable texts all count as absent, so the caller goes on to its next
// source instead of stopping at a zero.
std::optional<std::int64_t> positiveNumber(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto n = strictInteger(*text);
    if (n && *n > 0) return n;
    return std::nullopt;
}

}  // namespace

// With tvgRec "0", timeshift "abc", catchup->days "5" and catchupDays 3 the result is 5: the first
// two are passed over, and the stored number is not reached.
std::int64_t Channel::effectiveCatchupDays() const {
    if (auto n = positiveNumber(tvgRec)) return *n;
    if (auto n = positiveNumber(timeshift)) return *n;
    if (catchup)
        if (auto n = positiveNumber(catchup->days)) return *n;
    // The stored number is returned unchecked and may be zero or negative, which is why
    // hasCatchupSupport() tests for more than zero.
    return catchupDays;
}

// True does not promise a positive window: tvgRec "0" alone is enough for true, while
// effectiveCatchupDays() still falls back to catchupDays.
bool Channel::hasCatchupSupport() const {
    // Presence of the source's catch-up attributes counts even when their texts are unusable.
    return supportsCatchup || effectiveCatchupDays() > 0 || catchup.has_value() || timeshift.has_value() ||
           tvgRec.has_value();
}

// Passing nullopt clears the parameters. The copy keeps the id, and its boxed members share their
// storage with the original until one side changes them.
Channel Channel::withEPGParams(std::optional<std::string> params) const {
    Channel copy = *this;
    copy.epgParams = std::move(params);
    return copy;
}

std::string Channel::description() const {
    std::string s = "Channel(id: ";
    s += id.uuidString();
    s += ", number: ";
    s += std::to_string(number);
    s += ", name: ";
    s += name;
    s += ", category: ";
    s += category;
    s += ", epgId: ";
    // An absent guide id prints as "nil", an empty one as nothing.
    s += epgId ? *epgId : "nil";
    s += ")";
    return s;
}

std::unordered_map<std::string, std::string> ChannelHTTPHeaders::headerFields() const {
    std::unordered_map<std::string, std::string> fields;
    if (userAgent && !userAgent->empty()) fields["User-Agent"] = *userAgent;
    // The HTTP header name is spelled with a single r in the middle, unlike the member; correcting
    // the spelling would send a header that servers do not look for.
    if (referrer && !referrer->empty()) fields["Referer"] = *referrer;
    if (origin && !origin->empty()) fields["Origin"] = *origin;
    return fields;
}

// Makes the same tests as headerFields() without building the map; the two must change together so
// that this is true exactly when the map has an entry.
bool ChannelHTTPHeaders::hasAnyHeader() const {
    return (referrer && !referrer->empty()) || (userAgent && !userAgent->empty()) || (origin && !origin->empty());
}

// These definitions cannot move into the header as it stands, because channel.h only
// forward-declares Hasher; the full type comes from model_hashing.h.
bool ChannelLogo::operator==(const ChannelLogo& o) const { return modelEqualFields(fields(), o.fields()); }
void ChannelLogo::hashInto(Hasher& h) const { h.combineAll(fields()); }
bool ChannelHTTPHeaders::operator==(const ChannelHTTPHeaders& o) const {
    return modelEqualFields(fields(), o.fields());
}
void ChannelHTTPHeaders::hashInto(Hasher& h) const { h.combineAll(fields()); }
bool CatchupInfo::operator==(const CatchupInfo& o) const { return modelEqualFields(fields(), o.fields()); }
void CatchupInfo::hashInto(Hasher& h) const { h.combineAll(fields()); }
bool ChannelMetadata::operator==(const ChannelMetadata& o) const { return modelEqualFields(fields(), o.fields()); }
void ChannelMetadata::hashInto(Hasher& h) const { h.combineAll(fields()); }
// The id takes part, so the same stream loaded again under a new id is unequal here;
// isSameRecentChannel() is the looser test for that situation.
bool Channel::operator==(const Channel& o) const { return modelEqualFields(fields(), o.fields()); }
void Channel::hashInto(Hasher& h) const { h.combineAll(fields()); }

}  // namespace orvane

// A std template cannot be specialized from inside namespace orvane, so the namespace is closed
// for these definitions and reopened for the JSON part.
std::size_t std::hash<orvane::ChannelLogo>::operator()(const orvane::ChannelLogo& v) const noexcept {
    return orvane::modelHash(v);
}
std::size_t std::hash<orvane::ChannelHTTPHeaders>::operator()(const orvane::ChannelHTTPHeaders& v) const noexcept {
    return orvane::modelHash(v);
}
std::size_t std::hash<orvane::CatchupInfo>::operator()(const orvane::CatchupInfo& v) const noexcept {
    return orvane::modelHash(v);
}
std::size_t std::hash<orvane::ChannelMetadata>::operator()(const orvane::ChannelMetadata& v) const noexcept {
    return orvane::modelHash(v);
}
std::size_t std::hash<orvane::Channel>::operator()(const orvane::Channel& v) const noexcept {
    return orvane::modelHash(v);
}

// --- JSON ---

namespace orvane {

void ChannelLogo::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("systemImage", systemImage);
    // Boxed members are tested and unwrapped by hand, while std::optional ones go to
    // encodeIfPresent; either way an absent value leaves no key. The method is const, so the
    // dereference reads the shared value without copying it.
    if (remoteURL) c.encode("remoteURL", *remoteURL);
    c.encodeIfPresent("cachedImagePath", cachedImagePath);
}

ChannelLogo ChannelLogo::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    ChannelLogo v;
    v.systemImage = c.decode<std::string>("systemImage");
    // The optional that comes back is moved into the box: a present value gets a heap node, an
    // absent one leaves the pointer null.
    v.remoteURL = c.decodeIfPresent<foundation::URL>("remoteURL");
    v.cachedImagePath = c.decodeIfPresent<std::string>("cachedImagePath");
    return v;
}

void ChannelHTTPHeaders::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent("referrer", referrer);
    c.encodeIfPresent("userAgent", userAgent);
    c.encodeIfPresent("origin", origin);
}

ChannelHTTPHeaders ChannelHTTPHeaders::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    ChannelHTTPHeaders v;
    v.referrer = c.decodeIfPresent<std::string>("referrer");
    v.userAgent = c.decodeIfPresent<std::string>("userAgent");
    v.origin = c.decodeIfPresent<std::string>("origin");
    return v;
}

void CatchupInfo::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent("type", type);
    c.encodeIfPresent("source", source);
    c.encodeIfPresent("days", days);
    c.encodeIfPresent("correction", correction);
}

CatchupInfo CatchupInfo::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    CatchupInfo v;
    v.type = c.decodeIfPresent<std::string>("type");
    v.source = c.decodeIfPresent<std::string>("source");
    // The day count stays a text, so an odd value does not fail the load; effectiveCatchupDays()
    // decides later whether it is usable.
    v.days = c.decodeIfPresent<std::string>("days");
    v.correction = c.decodeIfPresent<std::string>("correction");
    return v;
}

void ChannelMetadata::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encodeIfPresent("language", language);
    c.encodeIfPresent("country", country);
    c.encodeIfPresent("quality", quality);
    c.encodeIfPresent("codec", codec);
    c.encodeIfPresent("aspectRatio", aspectRatio);
    // Both track lists are written even when empty, because decode() requires their keys.
    c.encode("audioTracks", audioTracks);
    c.encode("subtitleTracks", subtitleTracks);
}

ChannelMetadata ChannelMetadata::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    ChannelMetadata v;
    v.language = c.decodeIfPresent<std::string>("language");
    v.country = c.decodeIfPresent<std::string>("country");
    // Being optional covers absence only; a quality text that is not recognised still fails the
    // decode.
    v.quality = c.decodeIfPresent<StreamQuality>("quality");
    v.codec = c.decodeIfPresent<std::string>("codec");
    v.aspectRatio = c.decodeIfPresent<std::string>("aspectRatio");
    // A missing list is an error and not an empty list, and it fails the channel that contains
    // this metadata.
    v.audioTracks = c.decode<std::vector<AudioTrack>>("audioTracks");
    v.subtitleTracks = c.decode<std::vector<SubtitleTrack>>("subtitleTracks");
    return v;
}

// Keys are written in the order of fields(). The coding tests pin that order, so moving a line
// here changes the stored form.
void Channel::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("id", id);
    c.encode("number", number);
    c.encode("name", name);
    c.encode("logo", logo);
    c.encode("category", category);
    c.encode("streamUrl", streamUrl);
    c.encodeIfPresent("epgId", epgId);
    c.encode("metadata", metadata);
    c.encode("supportsCatchup", supportsCatchup);
    c.encode("catchupDays", catchupDays);
    c.encodeIfPresent("streamId", streamId);
    c.encodeIfPresent("timeshift", timeshift);
    if (catchup) c.encode("catchup", *catchup);
    c.encodeIfPresent("tvgRec", tvgRec);
    c.encodeIfPresent("epgParams", epgParams);
    if (httpHeaders) c.encode("httpHeaders", *httpHeaders);
    c.encode("isAdult", isAdult);
    if (currentProgram) c.encode("currentProgram", *currentProgram);
    if (nextProgram) c.encode("nextProgram", *nextProgram);
}

// Members read with decode() must be present, those read with decodeIfPresent() may be missing. An
// error anywhere, also in a nested part, leaves by exception, so no half-filled channel is
// returned.
Channel Channel::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    Channel v;
    v.id = c.decode<foundation::UUID>("id");
    v.number = c.decode<std::int64_t>("number");
    v.name = c.decode<std::string>("name");
    v.logo = c.decode<ChannelLogo>("logo");
    v.category = c.decode<std::string>("category");
    v.streamUrl = c.decode<std::string>("streamUrl");
    v.epgId = c.decodeIfPresent<std::string>("epgId");
    v.metadata = c.decode<ChannelMetadata>("metadata");
    // Older records lack these three; missing or null means off / none.
    v.supportsCatchup = c.decodeIfPresent<bool>("supportsCatchup").value_or(false);
    // The fallback replaces only an absent value; a number such as 1.5 still fails.
    v.catchupDays = c.decodeIfPresent<std::int64_t>("catchupDays").value_or(0);
    v.streamId = c.decodeIfPresent<std::int64_t>("streamId");
    v.timeshift = c.decodeIfPresent<std::string>("timeshift");
    v.catchup = c.decodeIfPresent<CatchupInfo>("catchup");
    v.tvgRec = c.decodeIfPresent<std::string>("tvgRec");
    v.epgParams = c.decodeIfPresent<std::string>("epgParams");
    v.httpHeaders = c.decodeIfPresent<ChannelHTTPHeaders>("httpHeaders");
    v.isAdult = c.decodeIfPresent<bool>("isAdult").value_or(false);
    v.currentProgram = c.decodeIfPresent<EPGProgram>("currentProgram");
    v.nextProgram = c.decodeIfPresent<EPGProgram>("nextProgram");
    return v;
}

// One match is enough, so the relation is not transitive: A and B may share an address and B and C
// a guide id while A and C share nothing. It therefore cannot serve as an equality for hashing or
// grouping. The texts are compared byte by byte.
bool isSameRecentChannel(const Channel& a, const Channel& b) {
    return a.id == b.id || a.streamUrl == b.streamUrl || (a.epgId && b.epgId && *a.epgId == *b.epgId);
}

}  // namespace orvane
