/*
 * Turns HLS playlist text into values in a single forward pass. The text is cut into trimmed,
 * non-empty lines, the header is checked, and each parser then walks the rest in order, because a
 * tag describes the URI line after it. The master parser holds one half-built variant until its
 * URI arrives; the media parser gathers the next segment's properties and keeps the key and init
 * section in force across segments. Lines and tags are views into the caller's text, while what
 * ends up in the result is copied into strings. Malformed input leaves through PlaylistError, so
 * no partial playlist is returned.
 */
#include "platform/av/hls/hls_playlist.h"

#include <charconv>
#include <cstdlib>
#include <map>

namespace av::hls {
namespace {

// Stripping '\r' lets CRLF files parse like LF ones. A blank string comes back empty, which
// lines() uses to drop it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The views point into `text`, so its buffer must outlive them. Blank lines are dropped, and the
// parsers rely on that when they call line.front().
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    // A byte-order mark before #EXTM3U is tolerated.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = trim(text.substr(0, nl));
        if (!line.empty()) out.push_back(line);
        // The last line may lack a newline. Without this break, npos + 1 would wrap to 0, nothing
        // would be removed and the loop would not end.
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return out;
}

// An attribute list: NAME=value pairs separated by commas; quoted values keep their commas.
using Attributes = std::map<std::string, std::string, std::less<>>;

// BANDWIDTH=1,CODECS="a,b" gives two entries, BANDWIDTH -> 1 and CODECS -> a,b. The quotes are
// stripped, a name given twice keeps its last value, and a tail without '=' is dropped.
Attributes parseAttributes(std::string_view s) {
    Attributes out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == ',')) ++i;
        std::size_t eq = s.find('=', i);
        if (eq == std::string_view::npos) break;
        std::string name(trim(s.substr(i, eq - i)));
        i = eq + 1;
        std::string value;
        // A quoted value runs to the next quote, commas included. The index then stands just past
        // that quote, and the skip loop above takes the separating comma.
        if (i < s.size() && s[i] == '"') {
            std::size_t close = s.find('"', i + 1);
            if (close == std::string_view::npos) throw PlaylistError("unterminated quoted attribute " + name);
            value = std::string(s.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            std::size_t comma = s.find(',', i);
            value =
                std::string(trim(s.substr(i, comma == std::string_view::npos ? std::string_view::npos : comma - i)));
            i = comma == std::string_view::npos ? s.size() : comma;
        }
        out[name] = value;
    }
    return out;
}

// nullopt means absent, which differs from present but empty. The map's std::less<> lets find()
// take the string_view without building a string.
std::optional<std::string> attr(const Attributes& a, std::string_view name) {
    auto it = a.find(name);
    if (it == a.end()) return std::nullopt;
    return it->second;
}

// Accepts a whole non-negative decimal number and nothing else. "12x" leaves characters over, ""
// and "+5" do not parse, "-1" is negative, and a value beyond 64 bits sets r.ec; each of them
// throws. `what` is used just for the message.
std::int64_t toInteger(std::string_view s, std::string_view what) {
    std::int64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < 0) throw PlaylistError("bad " + std::string(what));
    return v;
}

double toDecimal(std::string_view s, std::string_view what) {
    // strtod needs a terminated string, and the view may end in the middle of a line.
    std::string copy(s);
    char* end = nullptr;
    double v = std::strtod(copy.c_str(), &end);
    // For an empty string `end` equals the expected end, so emptiness needs its own test. v == v
    // is false for NaN. Negative numbers pass, as TIME-OFFSET may be one; EXTINF checks the sign
    // itself.
    if (copy.empty() || end != copy.c_str() + copy.size() || !(v == v)) throw PlaylistError("bad " + std::string(what));
    return v;
}

// An absent attribute gives nullopt, but one that is present and malformed throws instead of
// counting as absent.
std::optional<std::int64_t> intAttr(const Attributes& a, std::string_view name) {
    auto v = attr(a, name);
    if (!v) return std::nullopt;
    return toInteger(*v, name);
}

std::optional<double> decimalAttr(const Attributes& a, std::string_view name) {
    auto v = attr(a, name);
    if (!v) return std::nullopt;
    return toDecimal(*v, name);
}

// The match is exact: absent, "NO" and "yes" all read as false.
bool yes(const Attributes& a, std::string_view name) { return attr(a, name) == std::optional<std::string>("YES"); }

foundation::URL resolve(std::string_view ref, const foundation::URL& base) {
    auto u = foundation::URL::fromString(ref, base);
    if (!u) throw PlaylistError("bad URI " + std::string(ref));
    return *u;
}

// "#TAG:value" -> ("#TAG", "value").
std::pair<std::string_view, std::string_view> splitTag(std::string_view line) {
    // Only the first colon splits, so a value with colons of its own, such as a date and time or a
    // full URL, stays whole.
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return {line, {}};
    return {line.substr(0, colon), line.substr(colon + 1)};
}

// "avc1.64001f, mp4a.40.2" gives two trimmed entries; empty ones from a doubled or trailing comma
// are left out.
std::vector<std::string> splitCodecs(std::string_view s) {
    std::vector<std::string> out;
    while (!s.empty()) {
        auto c = s.find(',');
        auto item = trim(s.substr(0, c));
        if (!item.empty()) out.emplace_back(item);
        if (c == std::string_view::npos) break;
        s.remove_prefix(c + 1);
    }
    return out;
}

// Serves both stream tags. An I-frame variant carries its URI as an attribute, while an ordinary
// one leaves here without it and parseMasterPlaylist fills it in from the following URI line.
Variant parseVariant(const Attributes& a, bool iFrame, const foundation::URL& base) {
    Variant v;
    v.iFrameOnly = iFrame;
    auto bw = intAttr(a, "BANDWIDTH");
    if (!bw) throw PlaylistError("variant without BANDWIDTH");
    v.bandwidth = *bw;
    v.averageBandwidth = intAttr(a, "AVERAGE-BANDWIDTH");
    if (auto c = attr(a, "CODECS")) v.codecs = splitCodecs(*c);
    v.supplementalCodecs = attr(a, "SUPPLEMENTAL-CODECS");
    if (auto r = attr(a, "RESOLUTION")) {
        // "1280x720" splits at index 4 into 1280 and 720. "1280x" also throws, since toInteger
        // refuses the empty height.
        auto x = r->find('x');
        if (x == std::string::npos) throw PlaylistError("bad RESOLUTION");
        v.resolution = Resolution{int(toInteger(std::string_view(*r).substr(0, x), "RESOLUTION")),
                                  int(toInteger(std::string_view(*r).substr(x + 1), "RESOLUTION"))};
    }
    v.frameRate = decimalAttr(a, "FRAME-RATE");
    v.videoRange = attr(a, "VIDEO-RANGE");
    v.hdcpLevel = attr(a, "HDCP-LEVEL");
    v.audioGroup = attr(a, "AUDIO");
    v.subtitlesGroup = attr(a, "SUBTITLES");
    v.reqVideoLayout = attr(a, "REQ-VIDEO-LAYOUT");
    // CLOSED-CAPTIONS=NONE is an enumerated (unquoted) value; a quoted one is a group id.
    if (auto it = a.find("CLOSED-CAPTIONS"); it != a.end()) {
        if (it->second == "NONE")
            v.closedCaptionsNone = true;
        else
            v.closedCaptionsGroup = it->second;
    }
    if (iFrame) {
        auto uri = attr(a, "URI");
        if (!uri) throw PlaylistError("I-frame variant without URI");
        v.uri = resolve(*uri, base);
    }
    return v;
}

// Used by both parsers. TIME-OFFSET is required once the tag appears; PRECISE defaults to false.
std::optional<StartPoint> parseStart(std::string_view value) {
    Attributes a = parseAttributes(value);
    auto offset = decimalAttr(a, "TIME-OFFSET");
    if (!offset) throw PlaylistError("EXT-X-START without TIME-OFFSET");
    return StartPoint{*offset, yes(a, "PRECISE")};
}

// Reads length[@offset]. Without an offset the range starts where `previous` ends: "500" after
// length 1000 at offset 0 gives offset 1000. An explicit offset ignores `previous`. The result
// holds a value whenever the call returns, because the case with neither throws.
std::optional<ByteRange> parseByteRange(std::string_view s, std::optional<ByteRange> previous) {
    auto at = s.find('@');
    ByteRange r;
    r.length = toInteger(s.substr(0, at), "BYTERANGE");
    if (at != std::string_view::npos)
        r.offset = toInteger(s.substr(at + 1), "BYTERANGE");
    else if (previous)
        r.offset = previous->offset + previous->length;
    else
        throw PlaylistError("BYTERANGE without offset and no previous range");
    return r;
}

void requireHeader(const std::vector<std::string_view>& ls) {
    if (ls.empty() || ls.front().substr(0, 7) != "#EXTM3U") throw PlaylistError("not an HLS playlist (no #EXTM3U)");
}

}  // namespace

// The pointers refer into `renditions`, so they dangle once that vector reallocates or the
// playlist is destroyed. Type and group must both match, as groups of different types may share an
// id. No match gives an empty vector.
std::vector<const Rendition*> MasterPlaylist::renditionsInGroup(RenditionType type, std::string_view groupId) const {
    std::vector<const Rendition*> out;
    for (const auto& r : renditions)
        if (r.type == type && r.groupId == groupId) out.push_back(&r);
    return out;
}

double MediaPlaylist::totalDuration() const {
    double total = 0;
    for (const auto& s : segments) total += s.duration;
    return total;
}

// The first tag that belongs to one kind decides; tags such as EXT-X-VERSION say nothing and are
// passed over. The rest is not validated, so the matching parser can still throw.
PlaylistKind playlistKind(std::string_view text) {
    auto ls = lines(text);
    requireHeader(ls);
    for (auto line : ls) {
        auto tag = splitTag(line).first;
        if (tag == "#EXT-X-STREAM-INF" || tag == "#EXT-X-I-FRAME-STREAM-INF") return PlaylistKind::master;
        if (tag == "#EXTINF" || tag == "#EXT-X-TARGETDURATION") return PlaylistKind::media;
    }
    return PlaylistKind::media;
}

MasterPlaylist parseMasterPlaylist(std::string_view text, const foundation::URL& url) {
    auto ls = lines(text);
    requireHeader(ls);
    MasterPlaylist out;
    // The variant read from EXT-X-STREAM-INF, waiting for its URI line. Other tags may stand
    // between the two.
    std::optional<Variant> pending;
    for (std::size_t i = 1; i < ls.size(); ++i) {
        std::string_view line = ls[i];
        if (line.front() != '#') {
            // A URI line with no variant waiting is ignored.
            if (pending) {
                pending->uri = resolve(line, url);
                out.variants.push_back(std::move(*pending));
                // Moving from the value leaves the optional engaged. Without the reset the next
                // URI line would push the emptied variant again, and the check after the loop
                // would throw.
                pending.reset();
            }
            continue;
        }
        auto [tag, value] = splitTag(line);
        if (tag == "#EXT-X-STREAM-INF") {
            pending = parseVariant(parseAttributes(value), false, url);
        } else if (tag == "#EXT-X-I-FRAME-STREAM-INF") {
            out.iFrameVariants.push_back(parseVariant(parseAttributes(value), true, url));
        } else if (tag == "#EXT-X-MEDIA") {
            Attributes a = parseAttributes(value);
            Rendition r;
            // The type is settled first, so an unknown one is skipped before its missing GROUP-ID
            // or NAME could throw.
            auto type = attr(a, "TYPE");
            if (type == std::optional<std::string>("AUDIO"))
                r.type = RenditionType::audio;
            else if (type == std::optional<std::string>("VIDEO"))
                r.type = RenditionType::video;
            else if (type == std::optional<std::string>("SUBTITLES"))
                r.type = RenditionType::subtitles;
            else if (type == std::optional<std::string>("CLOSED-CAPTIONS"))
                r.type = RenditionType::closedCaptions;
            else
                continue;  // an unknown type is ignored, like an unknown tag
            auto group = attr(a, "GROUP-ID");
            auto name = attr(a, "NAME");
            if (!group || !name) throw PlaylistError("EXT-X-MEDIA without GROUP-ID or NAME");
            r.groupId = *group;
            r.name = *name;
            r.language = attr(a, "LANGUAGE");
            r.assocLanguage = attr(a, "ASSOC-LANGUAGE");
            // Audio and video may omit the URI, closed captions must not have one, and subtitles
            // must, which the check below enforces.
            if (auto u = attr(a, "URI")) {
                if (r.type == RenditionType::closedCaptions) throw PlaylistError("closed captions with a URI");
                r.uri = resolve(*u, url);
            }
            if (r.type == RenditionType::subtitles && !r.uri) throw PlaylistError("subtitles rendition without URI");
            r.isDefault = yes(a, "DEFAULT");
            // DEFAULT=YES implies AUTOSELECT=YES.
            r.autoselect = yes(a, "AUTOSELECT") || r.isDefault;
            r.forced = yes(a, "FORCED");
            r.instreamId = attr(a, "INSTREAM-ID");
            r.characteristics = attr(a, "CHARACTERISTICS");
            r.channels = attr(a, "CHANNELS");
            out.renditions.push_back(std::move(r));
        } else if (tag == "#EXT-X-INDEPENDENT-SEGMENTS") {
            out.independentSegments = true;
        } else if (tag == "#EXT-X-START") {
            out.start = parseStart(value);
        } else if (tag == "#EXTINF" || tag == "#EXT-X-TARGETDURATION") {
            // Unlike unknown tags, these throw, so text handed to the wrong parser fails at once.
            throw PlaylistError("media playlist tags in a master playlist");
        }
    }
    if (pending) throw PlaylistError("EXT-X-STREAM-INF without a URI line");
    // I-frame variants alone are enough.
    if (out.variants.empty() && out.iFrameVariants.empty()) throw PlaylistError("master playlist without variants");
    return out;
}

// Two kinds of state run through the loop. Duration, title, discontinuity, range and date belong
// to the next segment and are cleared once it is stored; key and map stay in force until another
// tag replaces them.
MediaPlaylist parseMediaPlaylist(std::string_view text, const foundation::URL& url) {
    auto ls = lines(text);
    requireHeader(ls);
    MediaPlaylist out;
    bool haveTarget = false;
    double duration = -1;  // -1: no EXTINF waiting for its URI
    std::string title;
    bool discontinuity = false;
    std::optional<ByteRange> range;
    bool rangeImplicit = false;
    // The previous segment's range, from which a range without offset continues; empty if that
    // segment had none.
    std::optional<ByteRange> lastRange;
    std::optional<std::string> lastRangeURI;
    std::optional<Key> key;
    std::optional<InitSection> map;
    std::optional<std::string> pdt;
    // Discontinuities met so far in this text, added to the playlist's starting count.
    std::int64_t discontinuities = 0;
    for (std::size_t i = 1; i < ls.size(); ++i) {
        std::string_view line = ls[i];
        if (line.front() != '#') {
            if (duration < 0) throw PlaylistError("segment URI without EXTINF");
            Segment s;
            s.uri = resolve(line, url);
            s.duration = duration;
            s.title = title;
            // The size is read before the push, so the first segment gets mediaSequence itself:
            // starting at 40, the third gets 40 + 2 = 42.
            s.sequence = out.mediaSequence + std::int64_t(out.segments.size());
            // Counted before the sum below, so the segment right after the tag already has the new
            // number: starting at 3, the first discontinuity gives 4.
            if (discontinuity) ++discontinuities;
            s.discontinuity = discontinuity;
            s.discontinuitySequence = out.discontinuitySequence + discontinuities;
            if (range) {
                // A range without offset follows the previous range only within the same resource.
                if (rangeImplicit && lastRangeURI != s.uri.absoluteString())
                    throw PlaylistError("BYTERANGE without offset on another resource");
                s.byteRange = range;
                lastRange = range;
                lastRangeURI = s.uri.absoluteString();
            } else {
                // A segment without a range breaks the chain; a following range without offset
                // then throws in parseByteRange.
                lastRange.reset();
            }
            s.key = key;
            s.map = map;
            s.programDateTime = pdt;
            out.segments.push_back(std::move(s));
            // Back to "no EXTINF waiting", so a second URI line cannot reuse this duration.
            duration = -1;
            title.clear();
            discontinuity = false;
            range.reset();
            pdt.reset();
            continue;
        }
        auto [tag, value] = splitTag(line);
        if (tag == "#EXTINF") {
            // "2.000,first" gives 2.0 and the title "first". The comma may be missing; the title
            // is then empty.
            auto comma = value.find(',');
            duration = toDecimal(trim(value.substr(0, comma)), "EXTINF");
            // A negative duration would also be mistaken for the -1 marker.
            if (duration < 0) throw PlaylistError("negative EXTINF");
            title = comma == std::string_view::npos ? std::string() : std::string(trim(value.substr(comma + 1)));
        } else if (tag == "#EXT-X-TARGETDURATION") {
            out.targetDuration = double(toInteger(value, "EXT-X-TARGETDURATION"));
            // A separate flag, because a written target of 0 looks the same as the default.
            haveTarget = true;
        } else if (tag == "#EXT-X-MEDIA-SEQUENCE") {
            // Stored segments already carry numbers derived from the old value, so a later change
            // would contradict them. The same holds for the discontinuity sequence below.
            if (!out.segments.empty()) throw PlaylistError("EXT-X-MEDIA-SEQUENCE after the first segment");
            out.mediaSequence = toInteger(value, "EXT-X-MEDIA-SEQUENCE");
        } else if (tag == "#EXT-X-DISCONTINUITY-SEQUENCE") {
            if (!out.segments.empty()) throw PlaylistError("EXT-X-DISCONTINUITY-SEQUENCE after the first segment");
            out.discontinuitySequence = toInteger(value, "EXT-X-DISCONTINUITY-SEQUENCE");
        } else if (tag == "#EXT-X-DISCONTINUITY") {
            discontinuity = true;
        } else if (tag == "#EXT-X-PLAYLIST-TYPE") {
            if (value == "VOD")
                out.playlistType = PlaylistType::vod;
            else if (value == "EVENT")
                out.playlistType = PlaylistType::event;
            else
                throw PlaylistError("bad EXT-X-PLAYLIST-TYPE");
        } else if (tag == "#EXT-X-ENDLIST") {
            out.endList = true;
        } else if (tag == "#EXT-X-I-FRAMES-ONLY") {
            out.iFramesOnly = true;
        } else if (tag == "#EXT-X-VERSION") {
            out.version = int(toInteger(value, "EXT-X-VERSION"));
        } else if (tag == "#EXT-X-BYTERANGE") {
            // The implicit offset continues the previous segment's range; the URI is checked when
            // the segment line comes, so remember the candidate here.
            range = parseByteRange(value, lastRange);
            rangeImplicit = value.find('@') == std::string_view::npos;
        } else if (tag == "#EXT-X-KEY") {
            Attributes a = parseAttributes(value);
            Key k;
            k.method = attr(a, "METHOD").value_or("");
            // value_or("") above makes a missing and an empty METHOD fail alike.
            if (k.method.empty()) throw PlaylistError("EXT-X-KEY without METHOD");
            if (auto u = attr(a, "URI")) k.uri = resolve(*u, url);
            k.iv = attr(a, "IV");
            k.keyFormat = attr(a, "KEYFORMAT");
            // NONE ends encryption for the following segments, so a stored key has some other
            // method.
            if (k.method == "NONE")
                key.reset();
            else
                key = std::move(k);
        } else if (tag == "#EXT-X-MAP") {
            Attributes a = parseAttributes(value);
            auto u = attr(a, "URI");
            if (!u) throw PlaylistError("EXT-X-MAP without URI");
            InitSection m{resolve(*u, url), std::nullopt};
            if (auto br = attr(a, "BYTERANGE")) {
                // Here a missing offset means 0; it does not continue an earlier range as a
                // segment's would. "720@16" is 720 bytes from offset 16.
                auto at = br->find('@');
                m.byteRange = ByteRange{
                    toInteger(std::string_view(*br).substr(0, at), "BYTERANGE"),
                    at == std::string::npos ? 0 : toInteger(std::string_view(*br).substr(at + 1), "BYTERANGE")};
            }
            map = std::move(m);
        } else if (tag == "#EXT-X-PROGRAM-DATE-TIME") {
            // Kept as text, unchecked, and given to the next segment alone.
            pdt = std::string(value);
        } else if (tag == "#EXT-X-SERVER-CONTROL") {
            Attributes a = parseAttributes(value);
            // The tag sets all four fields, so a repeated one replaces the earlier values, and
            // what it omits becomes false or nullopt.
            out.serverControl.canBlockReload = yes(a, "CAN-BLOCK-RELOAD");
            out.serverControl.holdBack = decimalAttr(a, "HOLD-BACK");
            out.serverControl.partHoldBack = decimalAttr(a, "PART-HOLD-BACK");
            out.serverControl.canSkipUntil = decimalAttr(a, "CAN-SKIP-UNTIL");
        } else if (tag == "#EXT-X-START") {
            out.start = parseStart(value);
        } else if (tag == "#EXT-X-STREAM-INF" || tag == "#EXT-X-I-FRAME-STREAM-INF") {
            throw PlaylistError("master playlist tags in a media playlist");
        }
    }
    // Checked at the end, so the tag may stand anywhere. A playlist without segments is accepted.
    if (!haveTarget) throw PlaylistError("media playlist without EXT-X-TARGETDURATION");
    return out;
}

// Compares the part before the first dot, or the whole entry if there is none: "mp4a.40.2" is
// looked up as "mp4a".
CodecKind codecKind(std::string_view codec) {
    auto dot = codec.find('.');
    std::string_view p = codec.substr(0, dot);
    static constexpr std::string_view video[] = {"avc1", "avc3", "hvc1", "hev1", "dvh1",
                                                 "dvhe", "av01", "vp09", "vp08", "mp4v"};
    // The comparison is case-sensitive, hence both spellings of flac and opus.
    static constexpr std::string_view audio[] = {"mp4a", "ac-3", "ec-3", "ac-4", "opus", "flac", "alac", "mp3",
                                                 "dtsc", "dtse", "dtsh", "dtsl", "mlpa", "fLaC", "Opus"};
    static constexpr std::string_view subtitles[] = {"wvtt", "stpp", "tx3g"};
    for (auto v : video)
        if (p == v) return CodecKind::video;
    for (auto a : audio)
        if (p == a) return CodecKind::audio;
    for (auto s : subtitles)
        if (p == s) return CodecKind::subtitles;
    return CodecKind::unknown;
}

}  // namespace av::hls
