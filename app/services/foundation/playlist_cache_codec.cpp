/*
 * Turns one playlist cache entry into JSON text and back. Encoding appends straight to a string
 * through a small writer, with the general JSON encoder used just for tracks and programs.
 * Decoding is a single pass: a scanner checks the grammar and passes tokens to a reader, which
 * keeps a stack of frames for the open containers and stores values directly in the caller's
 * entry. Tracks and programs are instead gathered into a JSON value and given to the JSON decoder
 * when they close. A false from a reader callback stops the scanner, so a text is either accepted
 * whole or reported as failed.
 */
#include "app/services/foundation/playlist_cache_codec.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/playlist_source.h"
#include "app/model/playlist/raw_values.h"
#include "platform/foundation/double_description.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/json_value.h"
#include "platform/foundation/text.h"

namespace orvane {

namespace {

// ---- writing --------------------------------------------------------------------------------------

class CacheTextWriter {
public:
    // Keeps a reference, so the output string must outlive the writer. Text is only ever appended,
    // and nothing checks that open and close calls pair up or that a value follows a key; that
    // order is up to the calling code.
    explicit CacheTextWriter(std::string& out) : out_(out) {}

    void raw(std::string_view text) { out_.append(text); }
    // The name goes out without escaping, so it must be a plain literal with no quote, backslash
    // or control character. Data from a playlist belongs in string() instead.
    void key(std::string_view name) {
        if (!first_) out_.push_back(',');
        first_ = false;
        out_.push_back('"');
        out_.append(name);
        out_.append("\":");
    }
    // One flag serves every nesting level. Opening sets it, so the first member gets no comma;
    // closing clears it, because the container just closed was itself a member and its next
    // sibling needs one. For {"a":{},"b":1} the close after "a" is what makes key("b") write the
    // comma.
    void open() {
        out_.push_back('{');
        first_ = true;
    }
    void close() {
        out_.push_back('}');
        first_ = false;
    }
    void openArray() {
        out_.push_back('[');
        first_ = true;
    }
    void closeArray() {
        out_.push_back(']');
        first_ = false;
    }
    // Array elements have no key to place their comma, so this is called before each one: the
    // first call after openArray() just clears the flag, later calls write the comma.
    void separator() {
        if (!first_) out_.push_back(',');
        first_ = false;
    }

    // Writes a quoted JSON string. Bytes that need no change are not copied one by one: the loop
    // moves past them and appends the whole run when it meets a byte that must be replaced, or at
    // the end. Malformed UTF-8 is replaced rather than kept, because the scanner below refuses a
    // string that contains it.
    void string(std::string_view s) {
        static const char* hex = "0123456789abcdef";
        out_.push_back('"');
        std::size_t plain = 0;  // start of the run of bytes copied as they are
        for (std::size_t i = 0; i < s.size();) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '/') {
                ++i;
                continue;
            }
            if (c >= 0x80) {
                // A valid multi-byte sequence stays in the current run. A length of 0 means the
                // byte does not start one, and control falls through to the replacement below.
                if (std::size_t n = foundation::utf8SequenceLength(s, i)) {
                    i += n;
                    continue;
                }
            }
            // The pending run has to go out before the escape to keep the bytes in order. After
            // the switch, plain restarts just behind the replaced byte.
            out_.append(s.substr(plain, i - plain));
            switch (c) {
                case '"':
                    out_.append("\\\"");
                    break;
                case '\\':
                    out_.append("\\\\");
                    break;
                case '/':
                    out_.append("\\/");
                    break;
                case '\b':
                    out_.append("\\b");
                    break;
                case '\f':
                    out_.append("\\f");
                    break;
                case '\n':
                    out_.append("\\n");
                    break;
                case '\r':
                    out_.append("\\r");
                    break;
                case '\t':
                    out_.append("\\t");
                    break;
                default:
                    // The two hex digits are the high and low half of the byte: 0x1f gives 1 and
                    // f, so the escape ends in 001f.
                    if (c < 0x20) {
                        out_.append("\\u00");
                        out_.push_back(hex[c >> 4]);
                        out_.push_back(hex[c & 15]);
                    } else {
                        // These are the UTF-8 bytes of U+FFFD. They replace a single byte, as the
                        // index then moves by one, so two bad bytes in a row give two replacement
                        // characters.
                        out_.append("\xEF\xBF\xBD");
                    }
            }
            ++i;
            plain = i;
        }
        out_.append(s.substr(plain));
        out_.push_back('"');
    }
    void integer(std::int64_t v) {
        // The longest 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
        // cannot run out of room and its error code can be ignored.
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
        (void)ec;
        out_.append(buffer, end);
    }
    void boolean(bool v) { out_.append(v ? "true" : "false"); }
    void date(const foundation::Date& d) {
        const double seconds = d.timeIntervalSinceReferenceDate();
        // JSON has no spelling for infinity or NaN. The exception leaves through encode(), so no
        // text is returned for such an entry.
        if (!std::isfinite(seconds)) throw std::invalid_argument("a date that is not finite cannot be cached");
        out_.append(foundation::jsonNumberText(seconds));
    }
    // A value written by the JSON encoder itself.
    template <class T>
    void coded(const T& value) {
        out_.append(foundation::JSONEncoder().encodeToString(value));
    }

    template <class T>
    void optionalString(std::string_view name, const std::optional<T>& value) {
        // An absent value leaves out its key altogether instead of writing null. The reader
        // accepts both forms.
        if (!value) return;
        key(name);
        string(*value);
    }

private:
    std::string& out_;
    bool first_ = true;
};

// Writes one channel as an object. The seven fields the reader insists on (id, number, name, logo,
// category, streamUrl, metadata) are written unconditionally, while empty optionals are left out.
// A key added or renamed here needs the same change in the reader's scalar and container handling
// and in its list of known keys.
void writeChannel(CacheTextWriter& w, const Channel& c) {
    w.open();
    w.key("id");
    w.string(c.id.uuidString());
    w.key("number");
    w.integer(c.number);
    w.key("name");
    w.string(c.name);
    w.key("logo");
    w.open();
    w.key("systemImage");
    w.string(c.logo.systemImage);
    if (c.logo.remoteURL) {
        w.key("remoteURL");
        w.string(c.logo.remoteURL->absoluteString());
    }
    w.optionalString("cachedImagePath", c.logo.cachedImagePath);
    w.close();
    w.key("category");
    w.string(c.category);
    w.key("streamUrl");
    w.string(c.streamUrl);
    w.optionalString("epgId", c.epgId);
    w.key("metadata");
    w.open();
    const auto& m = c.metadata;
    w.optionalString("language", m.language);
    w.optionalString("country", m.country);
    if (m.quality) {
        w.key("quality");
        w.string(toRaw(*m.quality));
    }
    w.optionalString("codec", m.codec);
    w.optionalString("aspectRatio", m.aspectRatio);
    w.key("audioTracks");
    // The key is written even for an empty list, because the reader refuses metadata without it.
    // Writing the two brackets directly spares the JSON encoder a call for a channel without
    // tracks.
    if (m.audioTracks.empty())
        w.raw("[]");
    else
        w.coded(m.audioTracks);
    w.key("subtitleTracks");
    if (m.subtitleTracks.empty())
        w.raw("[]");
    else
        w.coded(m.subtitleTracks);
    w.close();
    w.key("supportsCatchup");
    w.boolean(c.supportsCatchup);
    w.key("catchupDays");
    w.integer(c.catchupDays);
    if (c.streamId) {
        w.key("streamId");
        w.integer(*c.streamId);
    }
    w.optionalString("timeshift", c.timeshift);
    // An engaged catchup whose fields are all absent is written as {} and reads back as engaged,
    // so it stays distinct from no catchup at all. The same holds for httpHeaders.
    if (c.catchup) {
        w.key("catchup");
        w.open();
        w.optionalString("type", c.catchup->type);
        w.optionalString("source", c.catchup->source);
        w.optionalString("days", c.catchup->days);
        w.optionalString("correction", c.catchup->correction);
        w.close();
    }
    w.optionalString("tvgRec", c.tvgRec);
    w.optionalString("epgParams", c.epgParams);
    if (c.httpHeaders) {
        w.key("httpHeaders");
        w.open();
        w.optionalString("referrer", c.httpHeaders->referrer);
        w.optionalString("userAgent", c.httpHeaders->userAgent);
        w.optionalString("origin", c.httpHeaders->origin);
        w.close();
    }
    w.key("isAdult");
    w.boolean(c.isAdult);
    if (c.currentProgram) {
        w.key("currentProgram");
        w.coded(*c.currentProgram);
    }
    if (c.nextProgram) {
        w.key("nextProgram");
        w.coded(*c.nextProgram);
    }
    w.close();
}

// ---- reading --------------------------------------------------------------------------------------

// Builds the JSON value of one part that goes through the JSON decoder.
class CapturedValue {
public:
    // Puts a finished value where it belongs: with nothing open it is the result, otherwise it
    // joins the innermost container, appended to an array or set under the latest key of an
    // object.
    void value(foundation::JSONValue v) {
        if (stack_.empty()) {
            result_ = std::move(v);
            return;
        }
        auto& top = stack_.back();
        if (auto* array = top.arrayValue())
            array->push_back(std::move(v));
        else
            top.objectValue()->set(keys_.back(), std::move(v));
    }
    void startObject() {
        stack_.emplace_back(foundation::JSONObject{});
        keys_.emplace_back();
    }
    void startArray() {
        stack_.emplace_back(foundation::JSONArray{});
        keys_.emplace_back();
    }
    void key(std::string k) { keys_.back() = std::move(k); }
    // True when the outermost value has ended.
    bool end() {
        // The container is moved out and popped before value() runs, so that the back of both
        // stacks is its parent. For {"a":[1]} the first end() sets the array under "a", and the
        // second finds the stack empty and stores the object as the result.
        foundation::JSONValue done = std::move(stack_.back());
        stack_.pop_back();
        keys_.pop_back();
        value(std::move(done));
        return stack_.empty();
    }
    foundation::JSONValue take() { return std::move(result_); }

private:
    // The two stacks grow and shrink together: keys_ holds the current key of the container at the
    // same index, and for an array that slot stays unused.
    std::vector<foundation::JSONValue> stack_;
    std::vector<std::string> keys_;
    foundation::JSONValue result_;
};

// One event-driven pass over the file (the scanner below calls it token by token) that fills the
// entry directly. Any value it does not take
// ends the pass with false; it never guesses.
class PlaylistCacheReader {
public:
    // The entry is filled in place, so it must outlive the reader, and its data must already be
    // set because the callbacks dereference it unchecked. One reader serves one pass, as its
    // frames and finished flag are never reset.
    explicit PlaylistCacheReader(PlaylistCacheCodec::Entry& entry) : entry_(entry) {}

    using number_integer_t = std::int64_t;
    using number_unsigned_t = std::uint64_t;
    using number_float_t = double;
    using string_t = std::string;

    bool null() { return scalar(Scalar{Scalar::Kind::null}); }
    bool boolean(bool v) {
        Scalar s{Scalar::Kind::boolean};
        s.b = v;
        return scalar(s);
    }
    bool number_integer(number_integer_t v) {
        Scalar s{Scalar::Kind::integer};
        s.i = v;
        // The double is filled in as well, so a date written without a fraction, such as
        // 700000000, is accepted by number().
        s.d = static_cast<double>(v);
        return scalar(s);
    }
    bool number_unsigned(number_unsigned_t v) {
        // Values above the signed maximum are classed as floating, so integer() refuses them
        // rather than wrapping to a negative. For 9223372036854775808 the exact value stays in u,
        // from which json() can restore it.
        Scalar s{v <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())
                     ? Scalar::Kind::integer
                     : Scalar::Kind::floating};
        s.i = static_cast<std::int64_t>(v);
        s.d = static_cast<double>(v);
        s.u = v;
        return scalar(s);
    }
    bool number_float(number_float_t v, const string_t&) {
        Scalar s{Scalar::Kind::floating};
        s.d = v;
        return scalar(s);
    }
    bool string(string_t& v) {
        Scalar s{Scalar::Kind::string};
        // Points at the scanner's own buffer, valid just for this call. The helpers move the text
        // out of it, which is fine because the scanner clears the buffer before it reads the next
        // string.
        s.s = &v;
        return scalar(s);
    }

    bool start_object(std::size_t) {
        // The outermost object is the entry. Below, f refers into frames_, and a push can
        // reallocate that vector, so f must not be touched after push() or unknownContainer().
        if (frames_.empty()) return push(Frame::entry);
        Frame& f = frames_.back();
        switch (f.kind) {
            case Frame::skip:
                ++f.depth;
                return true;
            case Frame::capture:
                captured_.startObject();
                ++f.depth;
                return true;
            case Frame::entry:
                // A key given twice counts the way the JSON reader counts it: the last one whole.
                if (f.key == "data") {
                    *entry_.data = PlaylistData{};
                    return push(Frame::data, kEntryData);
                }
                return unknownContainer(f);
            case Frame::channels:
                entry_.data->channels.emplace_back();
                // The pointer holds until the next emplace_back, which may move the channels. That
                // is enough, since a channel's frame is closed before another channel can start,
                // and the pointer is then set anew.
                channel_ = &entry_.data->channels.back();
                return push(Frame::channel);
            case Frame::channel:
                if (f.key == "logo") {
                    channel_->logo = ChannelLogo{};
                    return push(Frame::logo, kChannelLogo);
                }
                if (f.key == "metadata") {
                    channel_->metadata = ChannelMetadata{};
                    return push(Frame::metadata, kChannelMetadata);
                }
                if (f.key == "catchup") {
                    // emplace() replaces an earlier catchup, and the pointer lets scalar() fill
                    // the fields without going through the optional each time.
                    catchup_ = &channel_->catchup.emplace();
                    return push(Frame::catchup);
                }
                if (f.key == "httpHeaders") {
                    headers_ = &channel_->httpHeaders.emplace();
                    return push(Frame::headers);
                }
                if (f.key == "currentProgram" || f.key == "nextProgram") {
                    target_ = f.key == "currentProgram" ? Target::currentProgram : Target::nextProgram;
                    // The opening brace is fed to the collector here, because the capture frame
                    // does not exist yet when it arrives. That frame therefore starts at depth 0
                    // and counts just the containers inside it.
                    captured_.startObject();
                    return push(Frame::capture);
                }
                return unknownContainer(f);
            case Frame::data:
            case Frame::logo:
            case Frame::metadata:
            case Frame::catchup:
            case Frame::headers:
                return unknownContainer(f);
            case Frame::categories:
                return false;
        }
        return false;
    }

    bool start_array(std::size_t) {
        // A root that is an array is refused; scalar() does the same for a bare scalar.
        if (frames_.empty()) return false;
        Frame& f = frames_.back();
        switch (f.kind) {
            case Frame::skip:
                ++f.depth;
                return true;
            case Frame::capture:
                captured_.startArray();
                ++f.depth;
                return true;
            case Frame::data:
                if (f.key == "channels") {
                    // A repeated "channels" replaces the earlier list instead of adding to it.
                    entry_.data->channels.clear();
                    return push(Frame::channels, kDataChannels);
                }
                if (f.key == "categories") {
                    entry_.data->categories.clear();
                    return push(Frame::categories, kDataCategories);
                }
                return unknownContainer(f);
            case Frame::metadata:
                if (f.key == "audioTracks" || f.key == "subtitleTracks") {
                    const bool audio = f.key == "audioTracks";
                    // The bit is set by hand on the metadata frame, before push() makes the
                    // capture frame the innermost one and f can no longer be used.
                    f.seen |= audio ? kMetadataAudio : kMetadataSubtitles;
                    target_ = audio ? Target::audioTracks : Target::subtitleTracks;
                    captured_.startArray();
                    return push(Frame::capture);
                }
                return unknownContainer(f);
            case Frame::entry:
            case Frame::channel:
            case Frame::logo:
            case Frame::catchup:
            case Frame::headers:
                return unknownContainer(f);
            case Frame::channels:
            case Frame::categories:
                return false;
        }
        return false;
    }

    bool key(string_t& k) {
        // The scanner reports a key after an accepted start_object, so there is a frame to look
        // at. Keys inside a skipped part are dropped; those inside a captured part go to the
        // collector, and the frame's own key stays unchanged.
        Frame& f = frames_.back();
        if (f.kind == Frame::skip) return true;
        if (f.kind == Frame::capture) {
            captured_.key(k);
            return true;
        }
        f.key = k;
        return true;
    }

    bool end_object() { return end(); }
    bool end_array() { return end(); }

    // The whole text was one entry with everything it needs.
    bool complete() const { return finished_; }

private:
    // One JSON scalar in a form common to all token types. Just the members that suit its kind are
    // meaningful: i for integer, d for integer and floating, s for string. A nonzero u in a
    // floating scalar marks an unsigned value too large for i.
    struct Scalar {
        enum class Kind { null, boolean, integer, floating, string } kind;
        bool b = false;
        std::int64_t i = 0;
        std::uint64_t u = 0;
        double d = 0;
        string_t* s = nullptr;
    };
    // State of one open container. The key is the latest one read in it and decides where the next
    // value goes; seen collects the bits of required fields met so far, which end() checks. Skip
    // and capture frames stand for a whole subtree and use depth instead of further frames.
    struct Frame {
        enum Kind { entry, data, channels, channel, logo, metadata, catchup, headers, categories, skip, capture } kind;
        std::string key;
        unsigned seen = 0;
        int depth = 0;  // for skip and capture: containers open below this frame
    };
    enum class Target { audioTracks, subtitleTracks, currentProgram, nextProgram };

    // Fields a record cannot do without, one bit each.
    static constexpr unsigned kEntryData = 1, kEntryTimestamp = 2, kEntryExpires = 4, kEntryVersion = 8;
    static constexpr unsigned kEntryRequired = kEntryData | kEntryTimestamp | kEntryExpires | kEntryVersion;
    static constexpr unsigned kDataChannels = 1, kDataCategories = 2, kDataSource = 4, kDataUpdated = 8,
                              kDataVersion = 16;
    static constexpr unsigned kDataRequired =
        kDataChannels | kDataCategories | kDataSource | kDataUpdated | kDataVersion;
    static constexpr unsigned kChannelId = 1, kChannelNumber = 2, kChannelName = 4, kChannelLogo = 8,
                              kChannelCategory = 16, kChannelStream = 32, kChannelMetadata = 64;
    // The sum of the seven channel bits: 1 + 2 + 4 + 8 + 16 + 32 + 64. A new required field needs
    // the next bit, 128, and a larger mask here, or its absence goes unnoticed.
    static constexpr unsigned kChannelRequired = 127;
    static constexpr unsigned kLogoSystemImage = 1;
    static constexpr unsigned kMetadataAudio = 1, kMetadataSubtitles = 2;

    bool push(Frame::Kind kind, unsigned markInParent = 0) {
        // The mark goes to the parent, so it has to come before the new frame becomes the back of
        // the stack.
        if (!frames_.empty()) frames_.back().seen |= markInParent;
        frames_.push_back(Frame{kind, {}, 0, 0});
        return true;
    }
    // Keys this reader does not know are passed over, as the JSON decoder does; a container where
    // it expects a scalar is a shape it does not read.
    bool unknownContainer(const Frame& f) {
        if (isKnownKey(f)) return false;
        // The depth starts at 1 for the container that has just opened, and end() drops the frame
        // when the count returns to 0. Capture frames start at 0 instead.
        frames_.push_back(Frame{Frame::skip, {}, 0, 1});
        return true;
    }
    // Every key the reader reads: a container under one of them that did not start a frame is of
    // the wrong kind.
    static bool isKnownKey(const Frame& f) {
        // These lists must stay in step with the keys handled in start_object(), start_array() and
        // scalar(). A key missing here would have a container of the wrong kind skipped in silence
        // instead of ending the pass.
        static const std::vector<std::string_view> entry{"data", "timestamp", "expiresAt", "version", "checksum"};
        static const std::vector<std::string_view> data{"channels", "categories",  "source",
                                                        "epgUrl",   "lastUpdated", "version"};
        static const std::vector<std::string_view> channel{
            "id",          "number",   "name",        "category",       "streamUrl",  "epgId",   "supportsCatchup",
            "catchupDays", "streamId", "timeshift",   "tvgRec",         "epgParams",  "isAdult", "logo",
            "metadata",    "catchup",  "httpHeaders", "currentProgram", "nextProgram"};
        static const std::vector<std::string_view> logo{"systemImage", "remoteURL", "cachedImagePath"};
        static const std::vector<std::string_view> metadata{"language",    "country",     "quality",       "codec",
                                                            "aspectRatio", "audioTracks", "subtitleTracks"};
        static const std::vector<std::string_view> catchup{"type", "source", "days", "correction"};
        static const std::vector<std::string_view> headers{"referrer", "userAgent", "origin"};
        const std::vector<std::string_view>* known = nullptr;
        switch (f.kind) {
            case Frame::entry:
                known = &entry;
                break;
            case Frame::data:
                known = &data;
                break;
            case Frame::channel:
                known = &channel;
                break;
            case Frame::logo:
                known = &logo;
                break;
            case Frame::metadata:
                known = &metadata;
                break;
            case Frame::catchup:
                known = &catchup;
                break;
            case Frame::headers:
                known = &headers;
                break;
            default:
                return false;
        }
        for (auto k : *known)
            if (k == f.key) return true;
        return false;
    }

    static bool text(const Scalar& s, std::string& out) {
        if (s.kind != Scalar::Kind::string) return false;
        // Moves the text out of the scanner's buffer, so a scalar's string can be taken once.
        out = std::move(*s.s);
        return true;
    }
    // A value that may be absent: null leaves it absent.
    static bool optionalText(const Scalar& s, std::optional<std::string>& out) {
        if (s.kind == Scalar::Kind::null) {
            out.reset();
            return true;
        }
        if (s.kind != Scalar::Kind::string) return false;
        out = std::move(*s.s);
        return true;
    }
    static bool integer(const Scalar& s, std::int64_t& out) {
        if (s.kind != Scalar::Kind::integer) return false;
        out = s.i;
        return true;
    }
    static bool number(const Scalar& s, foundation::Date& out) {
        if (s.kind != Scalar::Kind::integer && s.kind != Scalar::Kind::floating) return false;
        // Seconds since the reference date, the same measure the writer's date() puts out. Integer
        // tokens work as well, because their d is filled in.
        out = foundation::Date::fromTimeIntervalSinceReferenceDate(s.d);
        return true;
    }
    static bool flag(const Scalar& s, bool& out) {
        // Null counts as false. A key that is missing altogether never gets here and leaves the
        // default the channel was built with.
        if (s.kind == Scalar::Kind::null) {
            out = false;
            return true;
        }
        if (s.kind != Scalar::Kind::boolean) return false;
        out = s.b;
        return true;
    }

    static foundation::JSONValue json(const Scalar& s) {
        switch (s.kind) {
            case Scalar::Kind::null:
                return nullptr;
            case Scalar::Kind::boolean:
                return s.b;
            case Scalar::Kind::integer:
                return static_cast<long long>(s.i);
            case Scalar::Kind::floating:
                // Only number_unsigned() sets u, so a nonzero value here means an integer above
                // the signed maximum, passed on exactly instead of as a rounded double.
                if (s.u) return static_cast<unsigned long long>(s.u);
                return s.d;
            case Scalar::Kind::string:
                return std::move(*s.s);
        }
        return nullptr;
    }

    // Routes a scalar by the innermost frame and its latest key. True means stored or deliberately
    // ignored, false ends the pass. A key given twice simply overwrites the earlier value.
    bool scalar(const Scalar& s) {
        if (frames_.empty()) return false;
        Frame& f = frames_.back();
        const std::string& k = f.key;
        switch (f.kind) {
            case Frame::skip:
                return true;
            case Frame::capture:
                captured_.value(json(s));
                return true;
            case Frame::entry:
                if (k == "timestamp") return mark(f, kEntryTimestamp) && number(s, entry_.timestamp);
                if (k == "expiresAt") return mark(f, kEntryExpires) && number(s, entry_.expiresAt);
                if (k == "version") return mark(f, kEntryVersion) && text(s, entry_.version);
                if (k == "checksum") return optionalText(s, entry_.checksum);
                // An unknown key with a scalar is ignored, but "data" must be an object, so a null
                // or a number under it is refused. The frames below treat their container keys the
                // same way.
                return k != "data";
            case Frame::data: {
                PlaylistData& d = *entry_.data;
                if (k == "source") return mark(f, kDataSource) && text(s, d.source);
                if (k == "epgUrl") return optionalText(s, d.epgUrl);
                if (k == "lastUpdated") return mark(f, kDataUpdated) && number(s, d.lastUpdated);
                if (k == "version") return mark(f, kDataVersion) && text(s, d.version);
                return k != "channels" && k != "categories";
            }
            case Frame::categories: {
                std::string category;
                if (!text(s, category)) return false;
                entry_.data->categories.push_back(std::move(category));
                return true;
            }
            case Frame::channels:
                return false;
            case Frame::channel:
                return channelScalar(f, s);
            case Frame::logo: {
                ChannelLogo& logo = channel_->logo;
                if (k == "systemImage") return mark(f, kLogoSystemImage) && text(s, logo.systemImage);
                if (k == "remoteURL") {
                    // Cleared first so that null, or a repeated key, leaves no earlier address.
                    // Text that does not parse as a URL ends the whole pass instead of dropping
                    // the logo's address.
                    logo.remoteURL = std::nullopt;
                    if (s.kind == Scalar::Kind::null) return true;
                    if (s.kind != Scalar::Kind::string) return false;
                    auto url = foundation::URL::fromString(*s.s);
                    if (!url) return false;
                    logo.remoteURL = std::move(*url);
                    return true;
                }
                if (k == "cachedImagePath") return optionalText(s, logo.cachedImagePath);
                return true;
            }
            case Frame::metadata: {
                ChannelMetadata& m = channel_->metadata;
                if (k == "language") return optionalText(s, m.language);
                if (k == "country") return optionalText(s, m.country);
                if (k == "codec") return optionalText(s, m.codec);
                if (k == "aspectRatio") return optionalText(s, m.aspectRatio);
                if (k == "quality") {
                    m.quality.reset();
                    if (s.kind == Scalar::Kind::null) return true;
                    if (s.kind != Scalar::Kind::string) return false;
                    // A quality name that maps to no StreamQuality gives an empty optional, and
                    // the pass ends.
                    m.quality = fromRaw<StreamQuality>(*s.s);
                    return m.quality.has_value();
                }
                return k != "audioTracks" && k != "subtitleTracks";
            }
            case Frame::catchup:
                if (k == "type") return optionalText(s, catchup_->type);
                if (k == "source") return optionalText(s, catchup_->source);
                if (k == "days") return optionalText(s, catchup_->days);
                if (k == "correction") return optionalText(s, catchup_->correction);
                return true;
            case Frame::headers:
                if (k == "referrer") return optionalText(s, headers_->referrer);
                if (k == "userAgent") return optionalText(s, headers_->userAgent);
                if (k == "origin") return optionalText(s, headers_->origin);
                return true;
        }
        return false;
    }

    // Returns true so that it can be chained with && in front of the conversion. The bit is set
    // even if the conversion then fails, which does no harm because that failure ends the pass.
    static bool mark(Frame& f, unsigned bit) {
        f.seen |= bit;
        return true;
    }

    bool channelScalar(Frame& f, const Scalar& s) {
        Channel& c = *channel_;
        const std::string& k = f.key;
        // Switching on the key's length first leaves at most three comparisons for a key, which
        // counts because this runs for each scalar of each channel. A new key has to go under its
        // exact length: "timeshift" has 9 characters and would be ignored as unknown under any
        // other case.
        switch (k.size()) {
            case 2:
                if (k == "id") {
                    if (s.kind != Scalar::Kind::string) return false;
                    auto id = foundation::UUID::fromString(*s.s);
                    if (!id) return false;
                    c.id = *id;
                    return mark(f, kChannelId);
                }
                break;
            case 4:
                if (k == "name") return mark(f, kChannelName) && text(s, c.name);
                if (k == "logo") return false;
                break;
            case 5:
                if (k == "epgId") return optionalText(s, c.epgId);
                break;
            case 6:
                if (k == "number") return mark(f, kChannelNumber) && integer(s, c.number);
                if (k == "tvgRec") return optionalText(s, c.tvgRec);
                break;
            case 7:
                if (k == "isAdult") return flag(s, c.isAdult);
                if (k == "catchup") {
                    // A catchup that is present arrives through start_object(), so the one scalar
                    // allowed here is null. httpHeaders and the two program keys follow the same
                    // rule.
                    c.catchup = std::nullopt;
                    return s.kind == Scalar::Kind::null;
                }
                break;
            case 8:
                if (k == "category") return mark(f, kChannelCategory) && text(s, c.category);
                if (k == "streamId") {
                    c.streamId.reset();
                    if (s.kind == Scalar::Kind::null) return true;
                    std::int64_t id = 0;
                    if (!integer(s, id)) return false;
                    c.streamId = id;
                    return true;
                }
                if (k == "metadata") return false;
                break;
            case 9:
                if (k == "streamUrl") return mark(f, kChannelStream) && text(s, c.streamUrl);
                if (k == "timeshift") return optionalText(s, c.timeshift);
                if (k == "epgParams") return optionalText(s, c.epgParams);
                break;
            case 11:
                if (k == "catchupDays") {
                    // Null counts as 0 days, while a number with a fraction or exponent, such as
                    // 7.0, is refused by integer().
                    c.catchupDays = 0;
                    if (s.kind == Scalar::Kind::null) return true;
                    return integer(s, c.catchupDays);
                }
                if (k == "httpHeaders") {
                    c.httpHeaders = std::nullopt;
                    return s.kind == Scalar::Kind::null;
                }
                if (k == "nextProgram") {
                    c.nextProgram = std::nullopt;
                    return s.kind == Scalar::Kind::null;
                }
                break;
            case 14:
                if (k == "currentProgram") {
                    c.currentProgram = std::nullopt;
                    return s.kind == Scalar::Kind::null;
                }
                break;
            case 15:
                if (k == "supportsCatchup") return flag(s, c.supportsCatchup);
                break;
            default:
                break;
        }
        // Reached for a key that matched nothing above; its value is dropped and the pass goes on.
        return true;
    }

    // Closes the innermost container for objects and arrays alike, since the frame already tells
    // which it was. This is where missing required fields are found.
    bool end() {
        Frame& f = frames_.back();
        switch (f.kind) {
            case Frame::skip:
                if (--f.depth == 0) frames_.pop_back();
                return true;
            case Frame::capture:
                // For [{"id":1}] the inner object raises the depth to 1 and its end lowers it to
                // 0; the end of the array then finds 0, which means the captured value is
                // complete.
                if (f.depth > 0) {
                    --f.depth;
                    captured_.end();
                    return true;
                }
                // The frame is popped before the value is applied, which leaves the channel or
                // metadata frame innermost again for the tokens that follow.
                captured_.end();
                frames_.pop_back();
                return applyCaptured();
            case Frame::entry:
                // The test is for all required bits, so it does not depend on the order of the
                // keys. A missing checksum is no failure.
                if ((f.seen & kEntryRequired) != kEntryRequired) return false;
                finished_ = true;
                break;
            case Frame::data:
                if ((f.seen & kDataRequired) != kDataRequired) return false;
                break;
            case Frame::channel:
                if ((f.seen & kChannelRequired) != kChannelRequired) return false;
                break;
            case Frame::logo:
                if (!(f.seen & kLogoSystemImage)) return false;
                break;
            case Frame::metadata:
                if ((f.seen & (kMetadataAudio | kMetadataSubtitles)) != (kMetadataAudio | kMetadataSubtitles))
                    return false;
                break;
            case Frame::channels:
            case Frame::categories:
            case Frame::catchup:
            case Frame::headers:
                break;
        }
        frames_.pop_back();
        return true;
    }

    // The parts read through the JSON decoder; a part it refuses ends the pass.
    bool applyCaptured() {
        foundation::JSONValue value = captured_.take();
        try {
            switch (target_) {
                case Target::audioTracks:
                    // Empty lists are handled without the decoder, matching the shortcut in
                    // writeChannel(). Testing the pointer first sends a value that is not an array
                    // to the decoder.
                    if (const auto* a = value.arrayValue(); a && a->empty())
                        channel_->metadata.audioTracks.clear();
                    else
                        channel_->metadata.audioTracks =
                            foundation::decodeFromJSONValue<std::vector<AudioTrack>>(std::move(value));
                    return true;
                case Target::subtitleTracks:
                    if (const auto* a = value.arrayValue(); a && a->empty())
                        channel_->metadata.subtitleTracks.clear();
                    else
                        channel_->metadata.subtitleTracks =
                            foundation::decodeFromJSONValue<std::vector<SubtitleTrack>>(std::move(value));
                    return true;
                case Target::currentProgram:
                    channel_->currentProgram = foundation::decodeFromJSONValue<EPGProgram>(std::move(value));
                    return true;
                case Target::nextProgram:
                    channel_->nextProgram = foundation::decodeFromJSONValue<EPGProgram>(std::move(value));
                    return true;
            }
        } catch (const std::exception&) {
            return false;
        }
        return false;
    }

    PlaylistCacheCodec::Entry& entry_;
    std::vector<Frame> frames_;
    // These three pointers lead into entry_.data and are meaningful just while the matching frame
    // is open. Each is set when its container starts.
    Channel* channel_ = nullptr;
    CatchupInfo* catchup_ = nullptr;
    ChannelHTTPHeaders* headers_ = nullptr;
    CapturedValue captured_;
    // A single target is enough, because captures do not nest: containers inside a capture raise
    // its depth rather than starting another.
    Target target_ = Target::audioTracks;
    bool finished_ = false;
};

// A strict JSON scanner (RFC 8259: no comments, no trailing commas, valid UTF-8, no raw control
// characters in strings) that hands each token to the reader as it goes. Much faster than a
// general parser on the tens of megabytes a big playlist's file holds, because it copies each
// string once and builds nothing else.
class CacheJSONScanner {
public:
    // The text is not copied, so the view must stay valid during run(). The member order matters:
    // end_ is computed from p_, which is declared, and so initialized, first.
    CacheJSONScanner(std::string_view text, PlaylistCacheReader& reader)
        : p_(text.data()), end_(p_ + text.size()), reader_(reader) {}

    // Reads exactly one JSON value. Each turn of the loop begins just after a complete value or a
    // newly closed container, so what may follow is the end of the innermost container or a comma
    // with another value. A trailing comma fails because neither member() nor value() accepts a
    // closing bracket.
    bool run() {
        // Open containers: true for an object.
        std::vector<bool> open;
        open.reserve(16);
        skipSpace();
        if (!value(open)) return false;
        while (!open.empty()) {
            skipSpace();
            if (p_ == end_) return false;
            const bool inObject = open.back();
            if (*p_ == (inObject ? '}' : ']')) {
                ++p_;
                open.pop_back();
                if (!(inObject ? reader_.end_object() : reader_.end_array())) return false;
                continue;
            }
            if (*p_ != ',') return false;
            ++p_;
            skipSpace();
            if (inObject && !member()) return false;
            if (!value(open)) return false;
        }
        skipSpace();
        // Anything but white space after the outermost value makes the text invalid.
        return p_ == end_;
    }

private:
    // Bounds the recursion in value(), which goes one call deeper for each container that opens as
    // the first item of another. 512 containers may be open at once; one more is refused.
    static constexpr std::size_t maximumDepth = 512;

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // A member's key and the ":" after it.
    bool member() {
        if (p_ == end_ || *p_ != '"' || !string()) return false;
        // The reader must take the key now, because the member's string value will overwrite the
        // same buffer.
        if (!reader_.key(buffer_)) return false;
        skipSpace();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        skipSpace();
        return true;
    }

    // One value; a container is opened (its first member's key read) and left on `open`.
    bool value(std::vector<bool>& open) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{':
                ++p_;
                // The count of members is not known in advance, so the largest size_t is passed;
                // the reader ignores the argument.
                if (open.size() >= maximumDepth || !reader_.start_object(std::size_t(-1))) return false;
                skipSpace();
                // An empty container is ended at once and never put on the open stack. Handling it
                // here lets the code below require a first member.
                if (p_ != end_ && *p_ == '}') {
                    ++p_;
                    return reader_.end_object();
                }
                open.push_back(true);
                // Recursion covers just the first member's value; run() reads the later ones in
                // its loop. The depth of calls thus follows the nesting and not the number of
                // members.
                return member() && value(open);
            case '[':
                ++p_;
                if (open.size() >= maximumDepth || !reader_.start_array(std::size_t(-1))) return false;
                skipSpace();
                if (p_ != end_ && *p_ == ']') {
                    ++p_;
                    return reader_.end_array();
                }
                open.push_back(false);
                return value(open);
            case '"':
                return string() && reader_.string(buffer_);
            case 't':
                return literal("true") && reader_.boolean(true);
            case 'f':
                return literal("false") && reader_.boolean(false);
            case 'n':
                return literal("null") && reader_.null();
            default:
                return number();
        }
    }

    bool literal(std::string_view word) {
        // The remaining length is compared first so that the view does not reach past the end.
        // What follows the word is left to run(), which fails "truex" at the x.
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // Reads four hex digits and moves past them only if all are valid: "00e9" gives 0xE9.
    bool hex4(std::uint32_t& out) {
        if (end_ - p_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(p_[i]);
            if (d < 0) return false;
            out = out << 4 | static_cast<std::uint32_t>(d);
        }
        p_ += 4;
        return true;
    }
    // Splits a code point into groups of six bits behind a lead byte that tells the length. For
    // 0xE9 the top bits give 0xC3 and the low six give 0xA9. Callers have already ruled out lone
    // surrogates.
    void appendUTF8(std::uint32_t cp) {
        if (cp < 0x80) {
            buffer_.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            buffer_.push_back(static_cast<char>(0xC0 | cp >> 6));
            buffer_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            buffer_.push_back(static_cast<char>(0xE0 | cp >> 12));
            buffer_.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            buffer_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            buffer_.push_back(static_cast<char>(0xF0 | cp >> 18));
            buffer_.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
            buffer_.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            buffer_.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // A string, at its opening quote, into buffer_.
    bool string() {
        ++p_;
        buffer_.clear();
        // Escapes only shorten the text, so the distance to the next quote is enough room most of
        // the time (an escaped quote makes it an underestimate, which only costs a regrowth).
        if (const void* quote = std::memchr(p_, '"', static_cast<std::size_t>(end_ - p_)))
            buffer_.reserve(static_cast<std::size_t>(static_cast<const char*>(quote) - p_));
        // Start of the bytes not yet copied. They are appended in one piece at an escape or at the
        // closing quote, so a string without escapes takes a single append.
        const char* run = p_;
        while (true) {
            if (p_ == end_) return false;
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                buffer_.append(run, p_);
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const std::size_t offset = static_cast<std::size_t>(p_ - run);
                // The view runs to the end of the input and not just to the current byte, so the
                // length check can see the continuation bytes. A sequence cut off by the end of
                // the text gives 0 and fails.
                const std::string_view rest(run, static_cast<std::size_t>(end_ - run));
                const std::size_t n = foundation::utf8SequenceLength(rest, offset);
                if (n == 0) return false;
                p_ += n;
                continue;
            }
            if (c != '\\') {
                ++p_;
                continue;
            }
            buffer_.append(run, p_);
            ++p_;
            if (p_ == end_) return false;
            const char e = *p_++;
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    buffer_.push_back(e);
                    break;
                case 'b':
                    buffer_.push_back('\b');
                    break;
                case 'f':
                    buffer_.push_back('\f');
                    break;
                case 'n':
                    buffer_.push_back('\n');
                    break;
                case 'r':
                    buffer_.push_back('\r');
                    break;
                case 't':
                    buffer_.push_back('\t');
                    break;
                case 'u': {
                    std::uint32_t cp = 0;
                    if (!hex4(cp)) return false;
                    // A low surrogate without a high one before it is no character and has no
                    // valid UTF-8 form, so the string is refused.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        std::uint32_t low = 0;
                        if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
                        p_ += 2;
                        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        // Joins the ten payload bits of each half. For D83D and DE00 that is
                        // 0x10000 + 0xF400 + 0x200 = 0x1F600, which appendUTF8() writes as four
                        // bytes.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUTF8(cp);
                    break;
                }
                default:
                    return false;
            }
            // The next run starts behind the escape, so its raw characters are not copied along
            // with the decoded one.
            run = p_;
        }
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // The grammar is walked by hand before converting, because from_chars alone would accept forms
    // that JSON forbids, such as "1." or "inf". The conversions then have to consume exactly the
    // range found here.
    bool number() {
        const char* start = p_;
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_ || !digit(*p_)) return false;
        // A leading zero stands alone. For "01" the number ends after the 0, and run() fails on
        // the 1 because it is neither a comma nor a closing bracket.
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        bool integral = true;
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (integral) {
            // from_chars takes no minus sign for an unsigned type, hence the two branches. If the
            // value does not fit, control falls through: 18446744073709551616 is one past the
            // unsigned range and goes on as a double.
            if (*start == '-') {
                std::int64_t v = 0;
                auto [ptr, ec] = std::from_chars(start, p_, v);
                if (ec == std::errc() && ptr == p_) return reader_.number_integer(v);
            } else {
                std::uint64_t v = 0;
                auto [ptr, ec] = std::from_chars(start, p_, v);
                if (ec == std::errc() && ptr == p_) return reader_.number_unsigned(v);
            }
        }
        // Fractions, exponents and integers past 64 bits are read as doubles.
        double d = 0;
        auto [ptr, ec] = std::from_chars(start, p_, d);
        // A magnitude a double cannot hold, such as 1e999, is reported as out of range and ends
        // the pass, so no infinity reaches the reader.
        if (ec != std::errc() || ptr != p_) return false;
        return reader_.number_float(d, emptyText_);
    }

    const char* p_;
    const char* end_;
    PlaylistCacheReader& reader_;
    std::string buffer_;
    // Filler for the second argument of number_float(), which the reader ignores; keeping it as a
    // member avoids building a string per number.
    const std::string emptyText_;
};

}  // namespace

// Writes the whole entry in a fixed order with the same keys the reader requires. Throws
// std::invalid_argument if one of the three dates is not finite. The inner "version" comes from
// the playlist data and the outer one from the argument; the reader keeps them apart by frame.
std::string PlaylistCacheCodec::encode(const PlaylistData& data, foundation::Date timestamp, foundation::Date expiresAt,
                                       std::string_view version, const std::optional<std::string>& checksum) {
    std::string out;
    // A channel takes a few hundred bytes; growing the text once beats doubling it twenty times.
    out.reserve(256 + data.channels.size() * 400);
    CacheTextWriter w(out);
    w.open();
    w.key("data");
    w.open();
    w.key("channels");
    w.openArray();
    for (const auto& channel : data.channels) {
        w.separator();
        writeChannel(w, channel);
    }
    w.closeArray();
    w.key("categories");
    w.openArray();
    for (const auto& category : data.categories) {
        w.separator();
        w.string(category);
    }
    w.closeArray();
    w.key("source");
    w.string(data.source);
    w.optionalString("epgUrl", data.epgUrl);
    w.key("lastUpdated");
    w.date(data.lastUpdated);
    w.key("version");
    w.string(data.version);
    w.close();
    w.key("timestamp");
    w.date(timestamp);
    w.key("expiresAt");
    w.date(expiresAt);
    w.key("version");
    w.string(version);
    w.optionalString("checksum", checksum);
    w.close();
    return out;
}

// Returns true if the text is one well-formed entry with its required fields. After false the
// entry may be partly filled, since values are stored as they are read, so its contents should not
// be used. Version, expiry and checksum are stored as found and compared with nothing here.
bool PlaylistCacheCodec::decode(std::string_view text, Entry& entry) {
    // The reader writes through entry.data without checking it, so the caller has to provide it
    // before decoding.
    if (!entry.data) return false;
    PlaylistCacheReader reader(entry);
    try {
        return CacheJSONScanner(text, reader).run() && reader.complete();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace orvane
