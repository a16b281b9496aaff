/*
 * Turns the text of an M3U playlist into a list of channels, plus the guide address named in its
 * header. One pass over the lines does most of the work: the header line gives list-wide catch-up
 * settings, an #EXTINF line opens a pending entry, option lines amend that entry, and the next
 * stream address closes it into a channel. A second pass then drops duplicates by address and
 * category, closes the gaps and makes the ids unique. The pending entry and the header's settings
 * are the state that links the lines, so nothing counts before the header, and options count only
 * between an #EXTINF line and its address. Scanning works on views into the playlist text, which
 * therefore has to stay in place until the parse ends.
 */
#include "app/services/playlist/m3u_parser.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_map>

#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/playlist/catchup_url_builder.h"
#include "app/services/playlist/channel_id_registry.h"
#include "app/services/playlist/m3u_text.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task_context.h"
#include "platform/foundation/json_value.h"
#include "platform/foundation/regular_expression.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url.h"

namespace orvane {

namespace {

// Stands in for a group that is present but empty, in an attribute or an #EXTGRP line. An entry
// that names no group at all keeps what ChannelInfo starts with.
constexpr std::string_view kUncategorized = "Uncategorized";

// Declared ahead because the definition stands further down, in a reopened unnamed namespace,
// which is the same namespace within one source file.
void scanAttributes(std::string_view attributes, ChannelInfo& info, bool nameIsFixed);

// Gives null for a pattern that does not compile, and firstCapture reads null as "no match", so a
// bad pattern switches off one lookup instead of stopping the parse. Each call allocates an object
// that is not freed, so callers must keep the result in a static.
const foundation::RegularExpression* compileOnce(std::string_view pattern) {
    auto compiled = foundation::RegularExpression::make(pattern);
    if (!compiled) return nullptr;
    return new foundation::RegularExpression(std::move(*compiled));  // kept for the process
}

const std::vector<const foundation::RegularExpression*>& epgURLPatterns() {
    // Kept for the process, like the patterns it holds.
    static const auto* patterns = new std::vector<const foundation::RegularExpression*>{
        compileOnce(R"(url-tvg="([^"]*))"),
        compileOnce(R"(url-epg="([^"]*))"),
        compileOnce(R"(tvg-url="([^"]*))"),
        compileOnce(R"(x-tvg-url="([^"]*))"),
    };
    // The order of the patterns is their priority, because extractEPGURL stops at the first one
    // that matches. None of them asks for the closing quote, so an unclosed value runs to the end
    // of the line.
    return *patterns;
}

std::optional<std::string> firstCapture(const foundation::RegularExpression* pattern, std::string_view text) {
    if (!pattern) return std::nullopt;
    auto match = pattern->firstMatch(text);
    if (!match) return std::nullopt;
    return match->group(1);
}

// Looks for the marker anywhere in the line and in either case, so "#extm3u" passes and so does a
// line with other text in front of the marker.
bool isHeaderLine(std::string_view line) {
    if (m3u::isASCII(line)) {
        static constexpr std::string_view needle = "#EXTM3U";
        if (line.size() < needle.size()) return false;
        for (std::size_t i = 0; i + needle.size() <= line.size(); ++i) {
            std::size_t k = 0;
            while (k < needle.size()) {
                char c = line[i + k];
                // Only the line is raised to upper case; the needle is compared as it stands and
                // must be written in upper case.
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                if (c != needle[k]) break;
                ++k;
            }
            if (k == needle.size()) return true;
        }
        return false;
    }
    // Text with any non-ASCII byte, such as a leading byte order mark, takes this slower route
    // through the text library.
    return foundation::contains(foundation::uppercased(line), "#EXTM3U");
}

// Decides whether a line closes the pending entry. The scheme must be in lower case: an address
// that starts with "HTTP" already fails at its first letter.
bool isStreamAddress(std::string_view line) {
    static constexpr std::array<std::string_view, 6> schemes = {"http://", "https://", "rtmp://",
                                                                "rtsp://", "udp://",   "rtp://"};
    if (line.empty()) return false;
    char c = line.front();
    // A cheap way out for most other lines. It has to agree with the table: a new scheme that
    // starts with another letter needs that letter added here too.
    if (c != 'h' && c != 'r' && c != 'u') return false;
    for (auto scheme : schemes)
        if (m3u::hasCharacterPrefix(line, scheme)) return true;
    return false;
}

// The attribute rows, in table order; the first group holding a key applies.
enum class AttributeRow {
    epgId,
    name,
    logo,
    category,
    language,
    country,
    // Kept apart from the timeshift row: this one only fills a custom field and has no effect on
    // catch-up.
    tvgShift,
    radio,
    resolution,
    codec,
    aspectRatio,
    audioTrack,
    subtitleTrack,
    catchupMode,
    catchupSource,
    catchupCorrection,
    catchupDays,
    timeshift,
    tvgRec,
    adult,
    qualityFlag,
    other,
};

// The row of a lower-cased key. Keys are few and short, so a scan of the keys of the same length
// beats hashing.
AttributeRow rowForKey(std::string_view key) {
    struct Entry {
        std::string_view key;
        AttributeRow row;
    };
    // Keys must be in lower case, since the caller lowers the key it looks up and the comparison
    // is exact.
    static constexpr Entry entries[] = {
        {"tvg-id", AttributeRow::epgId},
        {"tvg-epg-id", AttributeRow::epgId},
        {"epg-id", AttributeRow::epgId},
        {"tvid", AttributeRow::epgId},
        {"tv-id", AttributeRow::epgId},
        {"tv_id", AttributeRow::epgId},
        {"xmltv_id", AttributeRow::epgId},
        {"tvg-name", AttributeRow::name},
        {"display-name", AttributeRow::name},
        {"tvg-logo", AttributeRow::logo},
        {"logo", AttributeRow::logo},
        {"icon", AttributeRow::logo},
        {"group-title", AttributeRow::category},
        {"category", AttributeRow::category},
        {"genre", AttributeRow::category},
        {"tvg-language", AttributeRow::language},
        {"language", AttributeRow::language},
        {"lang", AttributeRow::language},
        {"tvg-country", AttributeRow::country},
        {"country", AttributeRow::country},
        {"tvg-shift", AttributeRow::tvgShift},
        {"radio", AttributeRow::radio},
        {"resolution", AttributeRow::resolution},
        {"video-resolution", AttributeRow::resolution},
        {"codec", AttributeRow::codec},
        {"video-codec", AttributeRow::codec},
        {"aspect-ratio", AttributeRow::aspectRatio},
        {"aspect", AttributeRow::aspectRatio},
        {"audio-track", AttributeRow::audioTrack},
        {"audio-language", AttributeRow::audioTrack},
        {"subtitle-track", AttributeRow::subtitleTrack},
        {"subtitle-language", AttributeRow::subtitleTrack},
        {"catchup", AttributeRow::catchupMode},
        {"catchup-type", AttributeRow::catchupMode},
        {"catchup-source", AttributeRow::catchupSource},
        {"catchup-correction", AttributeRow::catchupCorrection},
        {"catchup-days", AttributeRow::catchupDays},
        {"catchup_days", AttributeRow::catchupDays},
        {"timeshift", AttributeRow::timeshift},
        {"tvg-rec", AttributeRow::tvgRec},
        {"adult", AttributeRow::adult},
        {"censored", AttributeRow::adult},
        {"hd", AttributeRow::qualityFlag},
        {"uhd", AttributeRow::qualityFlag},
        {"4k", AttributeRow::qualityFlag},
    };
    static const auto byLength = [] {
        // Bucket n holds the keys of n bytes, for lengths 0 to 19. The longest key is now
        // "catchup-correction" with 18; a key of 20 bytes or more would index past the array, so
        // the size has to grow with the table.
        std::array<std::vector<Entry>, 20> buckets;
        for (const auto& e : entries) buckets[e.key.size()].push_back(e);
        return buckets;
    }();
    // Longer keys have no bucket, and the test also keeps the index below within the array.
    if (key.size() >= byLength.size()) return AttributeRow::other;
    for (const auto& e : byLength[key.size()])
        if (e.key == key) return e.row;
    return AttributeRow::other;
}

// One match of the attribute pattern (\w+(?:-\w+)*)=(?:"([^"]*)"|'([^']*)'|([^\s]+)).
struct AttributeMatch {
    // Both views point into the scanned text and are valid only as long as that text is.
    std::string_view key;
    std::string_view value;
};

// Filled at compile time. It covers ASCII only, so an index must be below 128; wordAt checks the
// byte before it looks here.
struct ASCIIWordTable {
    bool at[128] = {};
    constexpr ASCIIWordTable() {
        for (int c = 0; c < 128; ++c)
            at[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
};
constexpr ASCIIWordTable kASCIIWord;

// Scans the attribute text the way the pattern's matcher does: leftmost match first, then on from
// its end. Hand-written because it runs for every entry of the list.
class AttributeScanner {
public:
    explicit AttributeScanner(std::string_view text) : s_(text) {}

    // Fills the match and returns true, or returns false at the end of the text and leaves the
    // match as it was. Each call resumes after the previous match: the text tvg-id="a b" radio=1
    // gives tvg-id with "a b", then radio with "1", then false.
    bool next(AttributeMatch& match) {
        const std::size_t n = s_.size();
        while (pos_ < n) {
            std::size_t len = 0;
            if (!wordAt(pos_, &len)) {
                // Steps over the whole character, so that the scan does not resume in the middle
                // of a multi-byte one.
                pos_ += len;
                continue;
            }
            // The key: word characters, then any number of "-" + word characters.
            const std::size_t keyStart = pos_;
            std::size_t i = skipWord(pos_);
            // A dash belongs to the key only when a word character follows it. In "tvg--id=5" the
            // run stops after "tvg", no "=" follows, and the scan goes on to find the key "id"
            // with the value "5".
            while (i < n && s_[i] == '-') {
                std::size_t after = skipWord(i + 1);
                if (after == i + 1) break;
                i = after;
            }
            const std::size_t keyEnd = i;
            // Every start inside this run ends at the same place, so none of them can match either.
            pos_ = keyEnd;
            // The run held at least one character, so the position has moved forward and the loop
            // cannot stall here.
            if (keyEnd >= n || s_[keyEnd] != '=') continue;
            std::size_t v = keyEnd + 1;
            if (v >= n) continue;
            if (s_[v] == '"' || s_[v] == '\'') {
                std::size_t close = s_.find(s_[v], v + 1);
                // A quote that is never closed falls through to the unquoted form and stays in the
                // value: name="abc def gives the value "abc with its opening quote.
                if (close != std::string_view::npos) {
                    match = {s_.substr(keyStart, keyEnd - keyStart), s_.substr(v + 1, close - v - 1)};
                    pos_ = close + 1;
                    return true;
                }
            }
            std::size_t e = v;
            while (e < n) {
                auto b = static_cast<unsigned char>(s_[e]);
                if (b < 0x80) {
                    // Space and the range 0x09 to 0x0D are the ASCII white space; other white
                    // space is recognised after decoding, below.
                    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) break;
                    ++e;
                    continue;
                }
                if (m3u::isPatternSpace(m3u::decodeAt(s_, e, &len))) break;
                e += len;
            }
            // White space right after "=" leaves nothing to take, so this is no match. The
            // position is still at the "=", and the following word is tried as a key of its own.
            if (e == v) continue;
            match = {s_.substr(keyStart, keyEnd - keyStart), s_.substr(v, e - v)};
            pos_ = e;
            return true;
        }
        return false;
    }

private:
    // Sets the length whether or not the character is a word character, because next uses it to
    // step over the others. The index must be inside the text.
    bool wordAt(std::size_t i, std::size_t* len) const {
        auto b = static_cast<unsigned char>(s_[i]);
        if (b < 0x80) {
            *len = 1;
            return kASCIIWord.at[b];
        }
        return m3u::isPatternWordCharacter(m3u::decodeAt(s_, i, len));
    }
    // Returns its argument unchanged when no word character stands there; the dash test in next
    // relies on that.
    std::size_t skipWord(std::size_t i) const {
        std::size_t len = 0;
        while (i < s_.size() && wordAt(i, &len)) i += len;
        return i;
    }

    // Not owned: the text has to outlive the scanner and the matches taken from it.
    std::string_view s_;
    std::size_t pos_ = 0;
};

std::string lowerKey(std::string_view key) { return m3u::lowercasedText(key); }

// A lower-cased key, kept in a small buffer when it is short ASCII (the usual case).
class LowerKey {
public:
    explicit LowerKey(std::string_view key) {
        if (key.size() <= sizeof small_) {
            // Lower-cased and checked for ASCII in the same pass.
            unsigned char any = 0;
            for (std::size_t i = 0; i < key.size(); ++i) {
                char c = key[i];
                // Collects the bits of all bytes, so after the loop the top bit is set exactly
                // when some byte was not ASCII. The half-filled buffer is then ignored and the
                // slower route below starts again from the key.
                any |= static_cast<unsigned char>(c);
                small_[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
            }
            if (any < 0x80) {
                view_ = std::string_view(small_, key.size());
                return;
            }
        }
        large_ = m3u::lowercasedText(key);
        view_ = large_;
    }
    std::string_view view() const { return view_; }

private:
    char small_[48];
    std::string large_;
    // Points into this object's own small_ or large_. A copied or moved object would have a view
    // into the first one, so it must stay where it was made.
    std::string_view view_;
};

// The default textual form of a JSON member value, as the header line stores it.
std::string describeJSON(const foundation::JSONValue& value) {
    using T = foundation::JSONValue::Type;
    switch (value.type()) {
        case T::string:
            // Reading the optional without a check is sound here because the type was just tested;
            // the same holds for the cases below.
            return *value.stringValue();
        case T::boolean:
            // Booleans become digits: true is stored as "1", not "true".
            return *value.boolValue() ? "1" : "0";
        case T::integer:
            return std::to_string(*value.int64Value());
        case T::unsignedInteger:
            return std::to_string(*value.uint64Value());
        case T::floating: {
            std::string text = value.serialize();
            return text;
        }
        case T::null:
            // A null member gives a text that is not empty, so a header set to null still counts
            // as set.
            return "<null>";
        default:
            return value.serialize();
    }
}

// The count must not be zero. The cast drops the fraction: index 499 of 2000 lines is 24.95 and
// prints as "24".
std::string percentText(std::size_t index, std::size_t count) {
    double percent = static_cast<double>(index) / static_cast<double>(count) * 100.0;
    return std::to_string(static_cast<std::int64_t>(percent));
}

// Converts to the value its function makes, so that emplace_back constructs that value in place.
template <class F>
struct Deferred {
    F make;
    // The result is returned as a temporary that becomes the new element itself, so no Channel or
    // ChannelInfo is moved on the way.
    operator std::invoke_result_t<F&>() { return make(); }
};
template <class F>
Deferred(F) -> Deferred<F>;

// The key that makes two channels duplicates. The same address in two categories is not a
// duplicate. The views point into the channel's strings, and a short string may live inside the
// channel object, so a view must not be used after its channel has moved.
struct DedupView {
    std::string_view streamUrl;
    std::string_view category;
    bool operator==(const DedupView&) const = default;
};
struct DedupViewHash {
    std::size_t operator()(const DedupView& k) const noexcept {
        std::size_t h = std::hash<std::string_view>{}(k.streamUrl);
        // The address hash is mixed in again by shifts, so the two parts do not play the same
        // role: swapping address and category generally gives another hash.
        return h ^ (std::hash<std::string_view>{}(k.category) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }
};

}  // namespace

namespace {

// Entries of one list mostly repeat a few catch-up settings (the header's) and header sets (one
// user agent for all): equal values share one stored copy. The holders stay values of their own: a
// change to one copies it first.
template <class T>
class SharedValues {
public:
    // Replaces the slot with an equal stored value, or stores the slot's value for later entries.
    // Equality is by content, so the channel's settings do not change, only where they are held.
    void share(BoxedOptional<T>& slot) {
        if (!slot) return;
        for (const auto& known : known_) {
            if (known == slot) {
                slot = known;
                return;
            }
        }
        if (known_.size() < kLimit) {
            known_.push_back(slot);
        } else {
            // When the table is full the oldest place is reused in turn: with 16 values known, the
            // next new one replaces place 0, the one after it place 1.
            known_[next_] = slot;
            next_ = (next_ + 1) % kLimit;
        }
    }

private:
    // Bounds the cost per channel to 16 comparisons, even in a list where each entry has settings
    // of its own.
    static constexpr std::size_t kLimit = 16;
    std::vector<BoxedOptional<T>> known_;
    std::size_t next_ = 0;
};

}  // namespace

M3UParser::M3UParser(const IPTVLogger& logger) : logger_(logger) {}
M3UParser::~M3UParser() = default;

// ---------------------------------------------------------------------------------------------
// The parse

dispatch::Task<M3UParser::ParseResult> M3UParser::parse(std::string content, std::string source) {
    co_await dispatch::hop(dispatch::mainExecutor());
    // Taken into the job, so the parser lives until the job ends. It is null when no shared_ptr
    // owns the parser, and then the caller has to keep the parser alive for that long.
    std::shared_ptr<M3UParser> keepAlive = weak_from_this().lock();
    auto context = std::make_shared<dispatch::detail::TaskContext>(dispatch::Priority::userInitiated, nullptr);
    // The job hands its result over in a unique_ptr: a task handle copies a copyable value for each
    // reader, and a large channel list must not be copied.
    auto job = dispatch::detail::spawnWith(
        dispatch::mainExecutor(), std::move(context),
        [this, keepAlive, content = std::move(content),
         source = std::move(source)]() mutable -> dispatch::Task<std::unique_ptr<ParseResult>> {
            co_return std::make_unique<ParseResult>(co_await parseContent(std::move(content), std::move(source)));
        });
    std::unique_ptr<ParseResult> result = co_await job.value();
    // The explicit move is needed: what a pointer refers to is not moved by itself on return, and
    // the whole list would be copied.
    co_return std::move(*result);
}

// Throws invalidM3UFormat for empty text and for text without a header line. A header without
// entries is no error and gives an empty list.
dispatch::Task<M3UParser::ParseResult> M3UParser::parseContent(std::string text, std::string source) {
    // The text is a parameter and so lives in the coroutine's frame. This view, and the lines cut
    // from it, stay valid across the suspensions below.
    const std::string_view content = text;
    co_await dispatch::hop(dispatch::mainExecutor());
    const oslog::Logger& log = logger_.generalLogger;
    const std::size_t size = content.size();
    log.info("Starting M3U parsing for source: " + redactURLCredentials(source) +
             " (size: " + std::to_string(size / 1024) + "KB)");
    if (size == 0) throw IPTVError::invalidM3UFormat("Empty M3U content");

    std::size_t entryLines = 0;
    const std::size_t lineCount = m3u::countLines(content, &entryLines);
    log.info("📊 M3U file has " + std::to_string(lineCount) + " lines to parse");

    ParseResult result;
    std::vector<Channel>& channels = result.channels;
    // Room for every entry the text can hold, so the list never moves while it grows (a channel is
    // a large value; moving the list doubles the memory of a big parse).
    channels.reserve(std::max<std::size_t>(std::min<std::size_t>(size / 200, 50000), entryLines));
    // Runs parallel to the channel list: the hash at position i belongs to channel i. Both grow in
    // the same step, and the list must not be reordered before the duplicate pass has read the
    // hashes.
    std::vector<std::size_t> dedupHashes;
    dedupHashes.reserve(channels.capacity());
    // The entry opened by the last #EXTINF line and still waiting for its address.
    std::optional<ChannelInfo> pending;
    SharedValues<CatchupInfo> catchupSettings;
    SharedValues<ChannelHTTPHeaders> headerSets;
    std::optional<GlobalCatchupSettings> globalCatchup;
    bool headerFound = false;
    // Counts #EXTINF lines, not finished channels. If the second of three entries has no address,
    // the channels are numbered 1 and 3; removing duplicates leaves such gaps too.
    std::int64_t channelNumber = 1;
    std::int64_t processed = 0;
    // Ten megabytes (10 * 1024 * 1024 bytes) or more: only then are progress lines written.
    const bool reportsProgress = size >= 10485760;

    m3u::LineSplitter splitter(content);
    std::string_view raw;
    // The index counts every line, blank ones included, so that it can name a line in the log. The
    // processed counter below leaves out blank lines and everything up to the header.
    for (std::size_t index = 0; splitter.next(raw); ++index) {
        std::string_view line = m3u::entryTrim(raw);
        if (line.empty()) continue;
        if (!headerFound) {
            // Entries ahead of the header are dropped. A second header line later on is treated
            // like any other unknown directive and ignored.
            if (!isHeaderLine(line)) continue;
            headerFound = true;
            result.epgURL = extractEPGURL(line);
            globalCatchup = parseGlobalCatchupSettings(line);
            if (globalCatchup) {
                log.info("Found global catchup settings: mode=" + globalCatchup->mode.value_or("none") +
                         ", days=" + std::to_string(globalCatchup->days.value_or(0)));
            }
            continue;
        }

        // The line is known not to be empty here. A line that is neither a directive nor an
        // address is skipped and leaves the pending entry open, so the address may come later.
        const char first = line.front();
        if (first == '#') {
            if (m3u::hasCharacterPrefix(line, "#EXTINF:")) {
                // Replaces an entry that never got its address; that entry is lost without a log
                // line.
                pending.emplace(Deferred{[&] { return parseEXTINF(line, channelNumber); }});
                ++channelNumber;
            } else if (pending) {
                if (m3u::hasCharacterPrefix(line, "#EXTGRP:")) {
                    // Skips the 8 characters of "#EXTGRP:". The line comes after the attributes
                    // were read, so its group replaces one given by an attribute.
                    std::string_view group = m3u::entryTrim(line.substr(8));
                    pending->category = group.empty() ? std::string(kUncategorized) : std::string(group);
                } else if (m3u::hasCharacterPrefix(line, "#EXTVLCOPT:")) {
                    parseVLCOption(line, *pending);
                } else if (m3u::hasCharacterPrefix(line, "#KODIPROP:")) {
                    parseKodiProperty(line, *pending);
                } else if (m3u::hasCharacterPrefix(line, "#EXTHTTP:")) {
                    parseHTTPHeaders(line, *pending);
                }
            }
        } else if (isStreamAddress(line)) {
            if (pending) {
                // Built straight into the list's storage: a channel is a large value to move.
                Channel& made = channels.emplace_back(
                    Deferred{[&] { return makeChannel(std::move(*pending), line, globalCatchup); }});
                // The finishing step and the duplicate key's hash are taken while the channel is
                // fresh in the cache; later passes over a large list then touch little memory.
                fillMissingQualityInPlace(made);
                // Only swaps in an equal value, so it may run after the channel is finished.
                catchupSettings.share(made.catchup);
                headerSets.share(made.httpHeaders);
                // From here on the address and category must not change, or the stored hash would
                // no longer fit them.
                dedupHashes.push_back(DedupViewHash{}(DedupView{made.streamUrl, made.category}));
                // The entry's fields were moved out. Clearing it sends a second address under the
                // same #EXTINF line to the error branch instead of building a channel from emptied
                // fields.
                pending.reset();
            } else {
                // An Xtream export's addresses carry the account in their path.
                log.error("⚠️ Found stream URL without channel info at line " + std::to_string(index + 1) + ": " +
                          redactURLCredentials(line));
            }
        }

        ++processed;
        if (processed % 500 == 0) {
            // Everything here runs on the main executor, so the parse gives way every 500 lines to
            // let other work there run.
            co_await dispatch::yield();
            if (reportsProgress) {
                log.info("📊 Parsing progress: " + percentText(index, lineCount) + "% (" +
                         std::to_string(channels.size()) + " channels so far)");
            }
        }
    }

    // Can be decided only after the last line, because the header may stand on any line.
    if (!headerFound) throw IPTVError::invalidM3UFormat("Missing #EXTM3U header");
    log.info("Parsed " + std::to_string(channels.size()) + " channels from M3U");

    // The finishing step (quality from the name) was applied to each channel as it was made.

    // Duplicates: the last channel of each (address, category) survives, at its own place. An
    // open-addressing table of list positions: no allocation per channel.
    std::size_t withCatchup = 0;
    {
        // A power of two, so that a mask can replace the division, and at least twice the number
        // of channels, so that each probe ends at a free slot. For 100 channels it grows from 16
        // to 256, the first power not below 200.
        std::size_t capacity = 16;
        while (capacity < channels.size() * 2) capacity <<= 1;
        // Marks a free slot, so list positions have to stay below this value.
        constexpr std::uint32_t kEmpty = UINT32_MAX;
        std::vector<std::uint32_t> slots(capacity, kEmpty);
        std::vector<bool> removed(channels.size());
        std::size_t duplicateCount = 0;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const std::size_t h = dedupHashes[i];
            // Starts at the slot given by the hash and walks on one by one, wrapping at the end,
            // until it meets a free slot or the same key.
            for (std::size_t slot = h & (capacity - 1);; slot = (slot + 1) & (capacity - 1)) {
                std::uint32_t& entry = slots[slot];
                if (entry == kEmpty) {
                    entry = static_cast<std::uint32_t>(i);
                    break;
                }
                // The hashes are compared first, so the strings are read only when those agree.
                // The strings still decide, because different keys can share a hash.
                if (dedupHashes[entry] == h && DedupView{channels[entry].streamUrl, channels[entry].category} ==
                                                   DedupView{channels[i].streamUrl, channels[i].category}) {
                    ++duplicateCount;
                    removed[entry] = true;
                    // The slot now stands for the later channel, which keeps the probe chain
                    // whole. With equal channels at 2, 5 and 9, position 5 removes 2, then 9
                    // removes 5, and 9 stays.
                    entry = static_cast<std::uint32_t>(i);
                    break;
                }
            }
            if (i % 500 == 0) co_await dispatch::yield();
        }
        // One pass over the survivors: close the gaps, keep ids unique (entries that share guide id
        // and name, or name and address, would otherwise share one) and count catch-up.
        // The duplicate table and keys are done with: freed before the id table is built.
        std::vector<std::uint32_t>().swap(slots);
        // Swapping with an empty temporary releases the memory at once; clear would keep the
        // capacity.
        std::vector<std::size_t>().swap(dedupHashes);
        ChannelIDRegistry ids(channels);
        // The write position never passes the read position, so no survivor is overwritten before
        // it is read. With 2 and 5 removed out of ten, channel 3 moves to 2, channel 6 to 4 and
        // channel 9 to 7, and the list ends with eight.
        std::size_t out = 0;
        for (std::size_t i = 0; i < channels.size(); ++i) {
            if (removed[i]) continue;
            // The test avoids moving a channel onto itself, which could leave its strings in an
            // unspecified state.
            if (out != i) channels[out] = std::move(channels[i]);
            // Must follow the move, because the claim is for the position where the survivor now
            // stands.
            ids.claim(out);
            if (channels[out].supportsCatchup) ++withCatchup;
            ++out;
        }
        // Drops the moved-from channels at the end. Numbers are left as they were given.
        channels.resize(out);
        if (duplicateCount > 0)
            log.info("Removed " + std::to_string(duplicateCount) + " duplicate channels (same stream URL + category)");
    }

    log.info("Final: " + std::to_string(channels.size()) + " channels, " + std::to_string(withCatchup) +
             " with catchup");
    co_return result;
}

// ---------------------------------------------------------------------------------------------
// The header line

std::optional<std::string> M3UParser::extractEPGURL(std::string_view header) {
    // The order of the patterns decides, not the order of the attributes in the header.
    for (const auto* pattern : epgURLPatterns())
        if (auto value = firstCapture(pattern, header)) return value;
    return std::nullopt;
}

// Gives nothing when the header sets none of the four values, so that makeChannel can tell "no
// settings" from settings that merely lack a mode.
std::optional<GlobalCatchupSettings> M3UParser::parseGlobalCatchupSettings(std::string_view header) {
    static const auto* modePattern = compileOnce(R"(catchup="([^"]*))");
    static const auto* sourcePattern = compileOnce(R"(catchup-source="([^"]*))");
    // Quotes are optional for days and correction, so catchup-days=7 works, while mode and source
    // need them. The delimiter of this raw string is necessary because the pattern itself contains
    // a parenthesis followed by a quote, which would end a plain one.
    static const auto* daysPattern = compileOnce(R"re(catchup-days="?(\d+)"?)re");
    static const auto* correctionPattern = compileOnce(R"re(catchup-correction="?([-+]?\d+(?:\.\d+)?)"?)re");

    GlobalCatchupSettings settings;
    settings.mode = firstCapture(modePattern, header);
    settings.source = firstCapture(sourcePattern, header);
    if (auto days = firstCapture(daysPattern, header)) settings.days = strictInteger(*days);
    // Kept as text with its sign and decimals, such as "-1.5".
    settings.correction = firstCapture(correctionPattern, header);
    if (!settings.mode && !settings.source && !settings.days && !settings.correction) return std::nullopt;
    return settings;
}

// ---------------------------------------------------------------------------------------------
// EXTINF lines

ChannelInfo M3UParser::parseEXTINF(std::string_view line, std::int64_t channelNumber) {
    // Skips the 8 characters of "#EXTINF:". The minimum keeps substr from throwing on a shorter
    // line.
    SplitEXTINF split = splitEXTINF(line.substr(std::min<std::size_t>(8, line.size())));
    ChannelInfo info;
    info.number = channelNumber;
    const bool titled = !split.title.empty();
    if (titled) {
        // The title is the name whatever the attributes say.
        info.name = std::move(split.title);
    } else {
        // Only a provisional name: without a title, a name attribute read below still replaces it.
        info.name = "Channel " + std::to_string(channelNumber);
        logger_.generalLogger.error("⚠️ Empty channel title found at channel #" + std::to_string(channelNumber) +
                                    ". Using fallback name: " + info.name);
    }
    // The duration needs no handling of its own: in "-1 tvg-id=..." the "1" has no "=" after it,
    // so the scanner passes over it.
    scanAttributes(split.attributes, info, titled);
    return info;
}

// Splits at the first comma outside quotes, so commas inside attribute values do no harm: -1
// group-title="News, Local",Channel A gives the title "Channel A". The attributes come back as a
// view into the line, the title as a string of its own.
M3UParser::SplitEXTINF M3UParser::splitEXTINF(std::string_view text) {
    char quote = 0;
    auto nextMark = [&](std::size_t from) {
        for (std::size_t k = from; k < text.size(); ++k) {
            char c = text[k];
            if (c == '"' || c == '\'' || c == ',') return k;
        }
        return text.size();
    };
    // Inside quotes the search jumps straight to the matching quote, so an apostrophe within
    // double quotes opens nothing. A quote that is never closed gives npos, which ends the loop.
    for (std::size_t i = nextMark(0); i < text.size(); i = quote ? text.find(quote, i + 1) : nextMark(i + 1)) {
        const char c = text[i];
        if (!m3u::isWholeCharacterAt(text, i)) continue;
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else {
            return {text.substr(0, i), std::string(m3u::entryTrim(text.substr(i + 1)))};
        }
    }
    // No comma outside quotes: the first comma of all, if any, still separates.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Reached, for example, with an unclosed quote: -1 name="abc,Title still gives "Title".
        if (text[i] == ',' && m3u::isWholeCharacterAt(text, i))
            return {text.substr(0, i), foundation::trimmingWhitespaceAndNewlines(text.substr(i + 1))};
    }
    // Without a comma everything counts as title: a line that holds only "-1" after its marker
    // yields a channel named "-1".
    return {std::string_view(), foundation::trimmingWhitespaceAndNewlines(text)};
}

namespace {

// The attributes into the entry. With `nameIsFixed` the entry's name is left alone: the title of
// the line wins over a name attribute anyway, so copying that attribute would be wasted work.
void scanAttributes(std::string_view attributes, ChannelInfo& info, bool nameIsFixed) {
    // Starts empty and replaces the entry's map at the end, so custom fields from an earlier scan
    // do not survive.
    EntryFields customFields;
    std::optional<std::string> language, country, codec, aspectRatio;
    std::optional<StreamQuality> quality;

    AttributeScanner scanner(attributes);
    AttributeMatch match;
    while (scanner.next(match)) {
        const LowerKey lowered(match.key);
        const std::string_view key = lowered.view();
        const bool empty = match.value.empty();
        const std::string_view value = m3u::entryTrim(match.value);
        // Attributes are applied in the order of the line, so for a repeated key the later one
        // generally wins; the cases below note where order matters otherwise.
        switch (rowForKey(key)) {
            case AttributeRow::epgId:
                if (empty)
                    info.epgId.reset();
                else
                    info.epgId = std::string(value);
                break;
            case AttributeRow::name:
                if (!empty && !nameIsFixed) info.name.assign(value);
                break;
            case AttributeRow::logo:
                if (!empty) {
                    // A logo text that is no valid URL leaves the logo as it was.
                    if (auto url = foundation::URL::fromString(value))
                        info.logo = ChannelLogo{"tv", std::move(*url), std::nullopt};
                }
                break;
            case AttributeRow::category:
                info.category = empty ? std::string(kUncategorized) : std::string(value);
                break;
            case AttributeRow::language:
                if (empty)
                    language.reset();
                else
                    language = std::string(value);
                break;
            case AttributeRow::country:
                if (empty)
                    country.reset();
                else
                    country = std::string(value);
                break;
            case AttributeRow::tvgShift:
                // Stored under the name "timeshift", but only as a custom field. The entry's own
                // timeshift stays unset, so this attribute does not turn catch-up on in
                // makeChannel.
                customFields["timeshift"] = std::string(value);
                break;
            case AttributeRow::radio:
                // Shares the category with the group attributes, and the later one stays: a true
                // radio flag after group-title="Jazz" gives "Radio", before it "Jazz".
                if (m3u::truthTest(value)) info.category = "Radio";
                break;
            case AttributeRow::resolution:
                quality = streamQualityFrom(value);
                break;
            case AttributeRow::codec:
                if (empty)
                    codec.reset();
                else
                    codec = std::string(value);
                break;
            case AttributeRow::aspectRatio:
                if (empty)
                    aspectRatio.reset();
                else
                    aspectRatio = std::string(value);
                break;
            case AttributeRow::audioTrack:
                if (!empty)
                    info.audioTracks.push_back(AudioTrack{foundation::UUID().uuidString(), std::string(value),
                                                          std::nullopt, std::nullopt, std::nullopt});
                break;
            case AttributeRow::subtitleTrack:
                if (!empty)
                    info.subtitleTracks.push_back(
                        SubtitleTrack{foundation::UUID().uuidString(), std::string(value), std::nullopt, false, false});
                break;
            case AttributeRow::catchupMode:
                if (!empty) info.catchupMode = std::string(value);
                break;
            case AttributeRow::catchupSource:
                if (!empty) info.catchupSource = std::string(value);
                break;
            case AttributeRow::catchupCorrection:
                // The number test is only a filter; the original text is what gets stored.
                if (m3u::numberParse(value)) info.catchupCorrection = std::string(value);
                break;
            case AttributeRow::catchupDays:
                if (auto days = strictInteger(value)) info.catchupDays = *days;
                break;
            case AttributeRow::timeshift:
                if (!empty) {
                    info.timeshift = std::string(value);
                    if (auto days = strictInteger(value)) {
                        // A whole number counts as days and implies the mode "shift" unless a mode
                        // was already read; timeshift="5" alone gives mode "shift" and 5 days. A
                        // catch-up mode later on the line still replaces "shift".
                        if (!info.catchupMode) info.catchupMode = "shift";
                        info.catchupDays = *days;
                    }
                }
                break;
            case AttributeRow::tvgRec:
                if (!empty) {
                    info.tvgRec = std::string(value);
                    // Fills in the days only when nothing before it on the line did, while the
                    // catchup-days and timeshift cases overwrite them.
                    if (auto days = strictInteger(value); days && !info.catchupDays) info.catchupDays = *days;
                }
                break;
            case AttributeRow::adult:
                // makeChannel looks for exactly this key and text. A false flag stores nothing.
                if (m3u::truthTest(value)) customFields["adult"] = "true";
                break;
            case AttributeRow::qualityFlag:
                // Shares the quality with the resolution attribute. A false flag leaves an earlier
                // value alone rather than clearing it.
                if (m3u::truthTest(value)) quality = key == "hd" ? StreamQuality::hd : StreamQuality::uhd4K;
                break;
            case AttributeRow::other:
                customFields[std::string(key)] = std::string(value);
                break;
        }
    }

    // Values read from this line win, and those the entry already had fill the gaps. Fields of the
    // metadata not set here go back to their defaults, because the whole object is replaced.
    ChannelMetadata metadata;
    metadata.language = language ? std::move(language) : std::move(info.metadata.language);
    metadata.country = country ? std::move(country) : std::move(info.metadata.country);
    metadata.quality = quality ? quality : info.metadata.quality;
    metadata.codec = codec ? std::move(codec) : std::move(info.metadata.codec);
    metadata.aspectRatio = aspectRatio ? std::move(aspectRatio) : std::move(info.metadata.aspectRatio);
    metadata.audioTracks = info.audioTracks;  // the entry keeps its own lists as well
    metadata.subtitleTracks = info.subtitleTracks;
    info.metadata = std::move(metadata);
    info.customFields = std::move(customFields);
}

}  // namespace

// Unlike the call in parseEXTINF for a titled line, this lets a name attribute replace the entry's
// name.
void M3UParser::parseAttributes(std::string_view attributes, ChannelInfo& info) {
    scanAttributes(attributes, info, false);
}

// ---------------------------------------------------------------------------------------------
// Option lines

namespace {

struct KeyValue {
    std::string key;
    std::string value;
};

// Splits at the first "=", so the value may hold more of them: "key=a=b" gives "a=b". The key is
// lower-cased and the value keeps its case. Without "=" there is no option, and the callers ignore
// the line.
std::optional<KeyValue> splitOption(std::string_view rest) {
    auto eq = rest.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyValue{lowerKey(m3u::entryTrim(rest.substr(0, eq))), std::string(m3u::entryTrim(rest.substr(eq + 1)))};
}

}  // namespace

void M3UParser::parseVLCOption(std::string_view line, ChannelInfo& info) {
    // Skips the 11 characters of "#EXTVLCOPT:".
    auto option = splitOption(line.substr(std::min<std::size_t>(11, line.size())));
    if (!option) return;
    // Named references rather than structured bindings: the debug lambdas capture them.
    const std::string& key = option->key;
    const std::string& value = option->value;
    if (key == "http-user-agent") {
        // The separate field is what makeChannel turns into the channel's HTTP headers; referrer
        // and origin work the same way.
        info.httpUserAgent = value;
        info.streamOptions["user-agent"] = value;
    } else if (key == "http-referrer" || key == "http-referer") {
        info.httpReferrer = value;
        info.streamOptions["referrer"] = value;
    } else if (key == "http-origin") {
        info.httpOrigin = value;
        info.streamOptions["origin"] = value;
    } else if (key == "network-caching" || key == "http-reconnect" || key == "http-continuous" ||
               key == "input-repeat") {
        info.streamOptions[key] = value;
    } else {
        logger_.debug([&] { return "VLC option: " + key + " = " + value; });
        info.streamOptions[key] = value;
    }
}

void M3UParser::parseKodiProperty(std::string_view line, ChannelInfo& info) {
    // Skips the 10 characters of "#KODIPROP:".
    auto option = splitOption(line.substr(std::min<std::size_t>(10, line.size())));
    if (!option) return;
    // Named references rather than structured bindings: the debug lambdas capture them.
    const std::string& key = option->key;
    const std::string& value = option->value;
    if (key == "inputstream" || key == "inputstream.adaptive.manifest_type") {
        // Both keys write the same option, so the later line wins.
        info.streamOptions["inputstream"] = value;
    } else if (key == "inputstream.adaptive.license_type") {
        info.streamOptions["license-type"] = value;
    } else if (key == "inputstream.adaptive.license_key") {
        info.streamOptions["license-key"] = value;
    } else if (key == "mimetype") {
        info.streamOptions["mimetype"] = value;
    } else {
        logger_.debug([&] { return "Kodi property: " + key + " = " + value; });
        info.streamOptions[key] = value;
    }
}

void M3UParser::parseHTTPHeaders(std::string_view line, ChannelInfo& info) const {
    // Skips the 9 characters of "#EXTHTTP:". A JSON object is tried first; anything else, other
    // JSON included, is read as a single key=value pair.
    std::string_view payload = line.substr(std::min<std::size_t>(9, line.size()));
    if (auto json = foundation::JSONValue::parseIfValid(payload); json && json->isObject()) {
        for (const auto& [name, member] : *json->objectValue()) {
            // Header names are matched without regard to case, so {"User-Agent":"x"} sets the user
            // agent to "x".
            std::string key = lowerKey(name);
            std::string text = describeJSON(member);
            if (key == "user-agent")
                info.httpUserAgent = text;
            else if (key == "referrer" || key == "referer")
                info.httpReferrer = text;
            else if (key == "origin")
                info.httpOrigin = text;
            // Has to come last, because the text is moved away here after the fields above took
            // their copies.
            info.streamOptions[key] = std::move(text);
        }
        return;
    }
    if (auto option = splitOption(payload)) info.streamOptions[option->key] = std::move(option->value);
}

// ---------------------------------------------------------------------------------------------
// Channels

Channel M3UParser::makeChannel(ChannelInfo info, std::string_view streamURL,
                               const std::optional<GlobalCatchupSettings>& globalCatchup) {
    // Only a mode, a timeshift or a tvg-rec value turns catch-up on. Days, a source or a
    // correction alone do not, whether from the entry or the header.
    const bool supportsCatchup = info.catchupMode.has_value() || (globalCatchup && globalCatchup->mode) ||
                                 info.timeshift.has_value() || info.tvgRec.has_value();
    // The entry's days come first, then the header's, then 7 if catch-up is on and 0 if not. The
    // number can be above zero with catch-up off: an entry with only catchup-days=3 gives 3.
    std::int64_t catchupDays;
    if (info.catchupDays)
        catchupDays = *info.catchupDays;
    else if (globalCatchup && globalCatchup->days)
        catchupDays = *globalCatchup->days;
    else
        catchupDays = supportsCatchup ? 7 : 0;

    BoxedOptional<CatchupInfo> catchup;
    // Has to be worked out before the moves below empty these fields.
    const bool entryHasCatchup = info.catchupMode || info.catchupDays || info.catchupSource || info.catchupCorrection;
    if (!entryHasCatchup && globalCatchup) {
        // Only the header's settings: the same value for every such entry of the list, built once
        // and shared (a change to one channel's copy copies it first).
        thread_local std::optional<GlobalCatchupSettings> builtFor;
        thread_local BoxedOptional<CatchupInfo> built;
        // Compared by content, so a list with other header settings on the same thread rebuilds
        // the value. Nothing in this method suspends, so another parse cannot change it between
        // the test and the copy.
        if (builtFor != globalCatchup) {
            CatchupInfo value;
            value.type = globalCatchup->mode;
            value.source = globalCatchup->source;
            if (globalCatchup->days) value.days = std::to_string(*globalCatchup->days);
            value.correction = globalCatchup->correction;
            built = std::move(value);
            builtFor = globalCatchup;
        }
        catchup = built;
    } else if (entryHasCatchup) {
        // Each part is settled on its own: with mode "shift" and 7 days in the header, an entry
        // that sets only catchup-days=3 gets "shift" and "3".
        catchup.emplace();
        // The entry is this call's own copy: its texts are moved, not copied.
        catchup->type =
            info.catchupMode ? std::move(info.catchupMode) : (globalCatchup ? globalCatchup->mode : std::nullopt);
        catchup->source =
            info.catchupSource ? std::move(info.catchupSource) : (globalCatchup ? globalCatchup->source : std::nullopt);
        // Unlike the channel's catchupDays there is no default of 7 here: without days from entry
        // or header the text stays unset.
        if (info.catchupDays)
            catchup->days = std::to_string(*info.catchupDays);
        else if (globalCatchup && globalCatchup->days)
            catchup->days = std::to_string(*globalCatchup->days);
        catchup->correction = info.catchupCorrection ? std::move(info.catchupCorrection)
                                                     : (globalCatchup ? globalCatchup->correction : std::nullopt);
    }

    std::optional<ChannelHTTPHeaders> headers;
    // The headers exist only when at least one is set. The values are matched by position:
    // referrer, user agent, origin.
    if (info.httpUserAgent || info.httpReferrer || info.httpOrigin)
        headers =
            ChannelHTTPHeaders{std::move(info.httpReferrer), std::move(info.httpUserAgent), std::move(info.httpOrigin)};
    auto adult = info.customFields.find("adult");
    const bool isAdult = adult != info.customFields.end() && adult->second == "true";
    // Taken before the channel is built, because that moves the name and the guide id out of the
    // entry.
    const foundation::UUID id = stableChannelID(info.name, streamURL, info.epgId);

    // Built in place: a default-made Channel would draw a random id first.
    return Channel{
        .id = id,
        .number = info.number,
        .name = std::move(info.name),
        .logo = std::move(info.logo),
        .category = std::move(info.category),
        .streamUrl = std::string(streamURL),
        .epgId = std::move(info.epgId),
        .metadata = std::move(info.metadata),
        .supportsCatchup = supportsCatchup,
        .catchupDays = catchupDays,
        .streamId = CatchupURLBuilder::xtreamLiveStreamID(streamURL),
        .timeshift = std::move(info.timeshift),
        .catchup = std::move(catchup),
        .tvgRec = std::move(info.tvgRec),
        .epgParams = std::nullopt,
        .httpHeaders = std::move(headers),
        .isAdult = isAdult,
        .currentProgram = std::nullopt,
        .nextProgram = std::nullopt,
    };
}

Channel M3UParser::fillMissingQuality(Channel channel) {
    fillMissingQualityInPlace(channel);
    return channel;
}

// A quality given by the attributes is kept; the name is consulted only when there is none.
void M3UParser::fillMissingQualityInPlace(Channel& channel) {
    if (!channel.metadata.quality) channel.metadata.quality = qualityFromName(channel.name);
    channel.currentProgram.reset();
    channel.nextProgram.reset();
}

// Guesses the quality from marks in the name, tested from highest to lowest. Empty names, or names
// without a mark, give no value.
std::optional<StreamQuality> M3UParser::qualityFromName(std::string_view name) {
    // One lower-cased copy (on the stack for ordinary names), then plain searches.
    char buffer[256];
    std::string folded;
    std::string_view lower;
    // Only short ASCII names fit this route. The buffer and the string are declared outside the
    // branches because the view points into one of them until the end.
    if (name.size() <= sizeof buffer && m3u::isASCII(name)) {
        for (std::size_t i = 0; i < name.size(); ++i) {
            char c = name[i];
            buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        }
        lower = std::string_view(buffer, name.size());
    } else {
        folded = m3u::foldForASCIIMatch(name);
        lower = folded;
    }
    // Which ASCII bytes occur at all: most names hold none of the marks, and then no search runs.
    std::uint64_t present[2] = {0, 0};
    for (char c : lower) {
        auto u = static_cast<unsigned char>(c);
        // Two words of 64 bits cover the 128 ASCII codes. The letter "h" is 104, so it sets bit 40
        // of the second word.
        if (u < 128) present[u >> 6] |= std::uint64_t{1} << (u & 63);
    }
    // The needle must be lower-case ASCII: a byte of 128 or more would index past the two words,
    // and upper case would not be found in the lowered name.
    auto has = [&](std::string_view needle) {
        for (char c : needle) {
            auto u = static_cast<unsigned char>(c);
            if (!(present[u >> 6] >> (u & 63) & 1)) return false;
        }
        // The plain byte search comes first, so the check by whole characters runs only on a hit.
        return lower.find(needle) != std::string_view::npos && m3u::containsCharacters(lower, needle);
    };
    // The order matters because "uhd" and "fhd" both contain "hd". "Sports FHD" has no "4" and no
    // "u", then matches "fhd" and gives full HD; with "hd" tested first it would be rated lower.
    if (has("4k") || has("uhd")) return StreamQuality::uhd4K;
    if (has("fhd") || has("1080")) return StreamQuality::fullHD;
    if (has("hd") || has("720")) return StreamQuality::hd;
    if (has("sd") || has("480")) return StreamQuality::sd;
    return std::nullopt;
}

}  // namespace orvane

// Uses the same formula as DedupViewHash. The standard gives a string and a view of the same text
// equal hashes, so both agree for equal keys; change them together to keep it so.
std::size_t std::hash<orvane::M3UParser::DedupKey>::operator()(const orvane::M3UParser::DedupKey& key) const noexcept {
    std::size_t h = std::hash<std::string>{}(key.streamUrl);
    return h ^ (std::hash<std::string>{}(key.category) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}
