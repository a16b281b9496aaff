/*
 * Reads an XMLTV guide as a stream and turns it into channels and programmes. Both entry points
 * check the head of the input, then run feeds it to Expat in chunks; the callbacks collect
 * attributes and text in State, and closing tags turn the collected parts into finished values.
 * Channels go to their handler once, ahead of the first batch, and programmes leave in batches, so
 * memory does not grow with their number. An exception from a callback is parked in State, the
 * parser is stopped, and run rethrows it.
 */
#include "app/services/guide/xmltv_parser.h"

// The library is built with DTD support (and so with the entity amplification guard); say so
// before its header so the guard's calls are declared.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <system_error>

#include "app/services/guide/gzip_reader.h"
#include "platform/dispatch/clock.h"

namespace orvane {
namespace {

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns a view into the argument, so the result lives no longer than the text it was cut from.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isTrimmed(s.front())) s.remove_prefix(1);
    while (!s.empty() && isTrimmed(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<std::string> nonEmpty(std::string s) {
    if (s.empty()) return std::nullopt;
    return s;
}

// A decimal integer with an optional sign, digits only, that fits 64 bits (and, with plusOne, still
// fits after adding one).
std::optional<std::int64_t> integer(std::string_view s, bool plusOne = false) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    std::size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    // A lone sign has no digits and is refused.
    if (i >= s.size()) return std::nullopt;
    unsigned long long v = 0;
    // The negative range reaches one further than the positive one, so the limit depends on the
    // sign.
    const unsigned long long limit = negative ? 9223372036854775808ULL : 9223372036854775807ULL;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        unsigned d = static_cast<unsigned>(s[i] - '0');
        // Tests for overflow before multiplying. With v at 922337203685477580 and the positive
        // limit, a next digit of 7 still passes, while 8 lowers the bound to 922337203685477579
        // and is refused.
        if (v > (limit - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    // Negates while still unsigned, because the magnitude of the smallest value does not fit the
    // signed type.
    std::int64_t r = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
    if (plusOne) {
        if (r == std::numeric_limits<std::int64_t>::max()) return std::nullopt;
        r += 1;
    }
    return r;
}

// A random (version 4) UUID from a per-thread generator: an image id needs no cryptographic
// randomness, and a guide has millions of images.
foundation::UUID randomImageID() {
    // Seeded once per thread, so threads share no generator and need no lock.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    foundation::UUID::Bytes b{};
    std::uint64_t hi = rng(), lo = rng();
    for (int i = 0; i < 8; ++i) {
        // Spreads two 64-bit draws over the 16 bytes; the version and variant bits are then set
        // over them.
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(hi >> (8 * i));
        b[static_cast<std::size_t>(i + 8)] = static_cast<std::uint8_t>(lo >> (8 * i));
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    return foundation::UUID(b);
}

std::string withoutWhitespace(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (!isTrimmed(c)) out.push_back(c);
    return out;
}

// Collects the people of one programme; buildProgram leaves the credits out when the six lists are
// empty.
struct CreditsBuilder {
    ProgramCredits credits;
    bool empty() const {
        return credits.directors.empty() && credits.actors.empty() && credits.writers.empty() &&
               credits.producers.empty() && credits.presenters.empty() && credits.guests.empty();
    }
};

struct EpisodeBuilder {
    std::optional<std::int64_t> episodeNumber, seasonNumber, totalEpisodes;
    bool empty() const { return !episodeNumber && !seasonNumber && !totalEpisodes; }
};

// The episode number rules of the XMLTV format.
void applyEpisodeNumber(EpisodeBuilder& b, std::string_view text, std::string_view system) {
    if (system == "xmltv_ns") {
        // "season[/total] . episode[/total] . part[/total]", zero-based, white space allowed
        // anywhere ("0 . 12/13 . 0/3").
        std::string compact = withoutWhitespace(text);
        // The parts are views into compact, which therefore has to stay alive and unchanged until
        // the numbers are read.
        std::vector<std::string_view> parts;
        std::string_view rest(compact);
        while (true) {
            auto dot = rest.find('.');
            parts.push_back(rest.substr(0, dot));
            if (dot == std::string_view::npos) break;
            rest.remove_prefix(dot + 1);
        }
        // Without a dot there is no episode field, and the text is left unused.
        if (parts.size() < 2) return;
        std::string_view season = parts[0].substr(0, parts[0].find('/'));
        // "0.12/13.0/3" gives season 1, episode 13 and a total of 13. An empty field, as in ".4.",
        // leaves its number as it was.
        if (auto s = integer(season, true)) b.seasonNumber = *s;
        std::string_view episodePart = parts[1];
        auto slash = episodePart.find('/');
        if (auto e = integer(episodePart.substr(0, slash), true)) b.episodeNumber = *e;
        if (slash != std::string_view::npos) {
            // The total is a count, not a zero-based position, so nothing is added to it.
            if (auto t = integer(episodePart.substr(slash + 1))) b.totalEpisodes = *t;
        }
        return;
    }
    if (system == "onscreen") {
        // First "S<digits>E<digits>", any letter case.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != 'S' && text[i] != 's') continue;
            // ds marks where the season digits begin, and de does the same for the episode. In
            // "Show S02E05" the first S has no digit after it and is passed over; the second gives
            // season 2 and episode 5.
            std::size_t j = i + 1, ds = j;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
            if (j == ds || j >= text.size() || (text[j] != 'E' && text[j] != 'e')) continue;
            std::size_t k = j + 1, de = k;
            while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
            if (k == de) continue;
            // Assigned directly, so a number too large for 64 bits clears the value instead of
            // keeping an earlier one.
            b.seasonNumber = integer(text.substr(ds, j - ds));
            b.episodeNumber = integer(text.substr(de, k - de));
            return;
        }
        return;
    }
    if (!text.empty()) {
        // For other numbering systems the whole text has to be one integer, taken as the episode
        // number without adding one.
        if (auto e = integer(text)) b.episodeNumber = *e;
    }
}

}  // namespace

// The description is computed from case_ and payload_, so both have to be declared before it in
// the class: members are initialised in declaration order.
XMLTVParsingError::XMLTVParsingError(Case c, std::string payload)
    : case_(c), payload_(std::move(payload)), description_(localizedDescription()) {}

XMLTVParsingError XMLTVParsingError::orphanedPrograms(const std::vector<std::string>& ids) {
    std::string joined;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) joined += ", ";
        joined += ids[i];
    }
    return {Case::orphanedPrograms, joined};
}

std::string XMLTVParsingError::localizedDescription() const {
    switch (case_) {
        case Case::invalidFormat:
            return "Invalid XMLTV format: " + payload_;
        case Case::xmlParsingFailed:
            return "XML parsing failed: " + payload_;
        case Case::orphanedPrograms:
            return "Programs found for non-existent channels: " + payload_;
        case Case::invalidTimeFormat:
            return "Invalid time format: " + payload_;
        case Case::emptyData:
            return "XMLTV data is empty";
        case Case::noChannelsFound:
            return "No channels found in XMLTV data";
        case Case::noProgramsFound:
            return "No programs found in XMLTV data";
    }
    // Reached when case_ holds none of the listed values.
    return {};
}

// Gathers the problems instead of stopping at the first; an empty result means none was found. An
// empty id or name is an error, the rest are warnings.
std::vector<ValidationIssue> XMLTVModelValidator::validateChannel(const XMLTVChannel& channel) const {
    std::vector<ValidationIssue> issues;
    if (channel.id.empty()) issues.push_back({ValidationSeverity::error, "Channel ID is empty"});
    if (channel.displayName.empty()) issues.push_back({ValidationSeverity::error, "Channel display name is empty"});
    if (channel.id.find(' ') != std::string::npos)
        issues.push_back({ValidationSeverity::warning, "Channel ID contains spaces"});
    // A missing URL is fine, but one that is present needs a non-empty scheme and a host.
    auto bad = [](const std::optional<foundation::URL>& u) {
        return u && (!u->scheme() || u->scheme()->empty() || !u->host());
    };
    if (bad(channel.iconURL)) issues.push_back({ValidationSeverity::warning, "Invalid icon URL"});
    if (bad(channel.url)) issues.push_back({ValidationSeverity::warning, "Invalid channel URL"});
    return issues;
}

void checkXMLTVHead(std::string_view head) {
    if (head.empty()) throw XMLTVParsingError::emptyData();
    // The patterns are ASCII, so searching the bytes finds exactly what a search of the text
    // decoded with replacement characters would.
    if (head.find("<tv") != std::string_view::npos) return;
    // Needed as a separate search because "<!DOCTYPE tv" does not contain "<tv", and a long DTD
    // can push the root element beyond the head.
    if (head.find("<!DOCTYPE tv") != std::string_view::npos) return;
    throw XMLTVParsingError::invalidFormat("Missing XMLTV root element or DOCTYPE");
}

// Holds what has to survive from one Expat callback to the next. At a closing tag, currentChannel
// and currentProgram tell which element is open; when both are empty the tag has no effect.
struct XMLTVParser::State {
    struct ChannelBuilder {
        std::string id;
        std::string displayName;
        std::optional<foundation::URL> iconURL;
        std::optional<foundation::URL> url;
    };
    struct ProgramBuilder {
        XMLTVProgram program;
        std::optional<CreditsBuilder> credits;
        std::optional<EpisodeBuilder> episode;
        // Set once a <value> child of <rating> gave the rating.
        bool inRating = false;
    };

    XMLTVParser* owner = nullptr;
    XML_Parser xml = nullptr;
    // Expat passes no attributes with a closing tag, so those needed there are copied at the
    // opening tag.
    std::unordered_map<std::string, std::string> currentAttributes;
    std::string currentText;
    std::vector<XMLTVChannel> channels;
    std::vector<XMLTVProgram> programs;
    std::optional<ChannelBuilder> currentChannel;
    std::optional<ProgramBuilder> currentProgram;
    std::optional<std::string> generatorName;
    std::optional<foundation::URL> generatorURL;
    ChannelsHandler channelsHandler;
    ProgramBatchHandler programBatchHandler;
    std::int64_t programBatchSize = 0;
    bool hasCalledChannelsHandler = false;
    // The first exception thrown in a callback, kept until control is back outside Expat.
    std::exception_ptr callbackError;

    // Expat lists names and values in turn and ends with a null name, hence the step of two.
    static const char* attribute(const XML_Char** attrs, const char* name) {
        for (int i = 0; attrs[i]; i += 2)
            if (std::strcmp(attrs[i], name) == 0) return attrs[i + 1];
        return nullptr;
    }

    void fail(std::exception_ptr e) {
        // Expat may still make a few callbacks after a stop, so a later exception must not replace
        // the first one.
        if (!callbackError) callbackError = std::move(e);
        XML_StopParser(xml, XML_FALSE);
    }

    // Hands over the gathered programmes and empties the list. The count is taken before the
    // handler runs and added after it returns, so a batch whose handler throws is not counted.
    // Without a handler the programmes are counted and dropped.
    void deliver() {
        if (programs.empty()) return;
        auto n = static_cast<std::int64_t>(programs.size());
        if (programBatchHandler) programBatchHandler(programs);
        owner->totalProgramsFlushed_ += n;
        programs.clear();
    }

    void callChannelsHandler() {
        if (channelsHandler && !hasCalledChannelsHandler) {
            // Set before the call, so a handler that throws is not called a second time.
            hasCalledChannelsHandler = true;
            channelsHandler(channels);
        }
    }

    void start(const char* name, const XML_Char** attrs) {
        std::string_view n(name);
        if (n == "icon" || n == "episode-num") {
            currentAttributes.clear();
            for (int i = 0; attrs[i]; i += 2) currentAttributes[attrs[i]] = attrs[i + 1];
        }
        // Text starts afresh at each opening tag, so text in front of a child element is not kept
        // for the parent.
        currentText.clear();
        if (n == "programme") {
            startProgramme(attrs);
        } else if (n == "channel") {
            if (const char* id = attribute(attrs, "id")) {
                // A channel without an id opens no builder, and its children are then ignored.
                currentChannel = ChannelBuilder{std::string(trimmed(id)), {}, {}, {}};
            }
        } else if (n == "rating") {
            // Marks that a value element now belongs to the rating; the value inside star-rating
            // is left out this way.
            if (currentProgram) currentProgram->inRating = true;
        } else if (n == "tv") {
            const char* gn = attribute(attrs, "generator-info-name");
            generatorName = gn ? std::optional<std::string>(gn) : std::nullopt;
            if (const char* gu = attribute(attrs, "generator-info-url")) generatorURL = foundation::URL::fromString(gu);
        }
    }

    void startProgramme(const XML_Char** attrs) {
        // Comes before the checks below, so even a programme that is then dropped makes the
        // channels go out first. Channels that follow it in the input appear in the returned data,
        // not in this call.
        callChannelsHandler();
        const char* channel = attribute(attrs, "channel");
        if (!channel) return;
        const char* start = attribute(attrs, "start");
        const char* stop = attribute(attrs, "stop");
        auto times = owner->resolveTimes(start ? std::optional<std::string_view>(start) : std::nullopt,
                                         stop ? std::optional<std::string_view>(stop) : std::nullopt);
        if (!times) {
            // Counts a programme whose given times could not be used. One with neither start nor
            // stop is skipped without being counted.
            if (start || stop) ++owner->droppedPrograms_;
            return;
        }
        ProgramBuilder b;
        b.program.channelId = std::string(trimmed(channel));
        // Uses the trimmed channel id and the resolved start, so two airings of a channel that
        // start in the same second share an id.
        b.program.id = programId(b.program.channelId, times->first);
        b.program.startTime = times->first;
        b.program.endTime = times->second;
        if (const char* c = attribute(attrs, "catchup-id")) b.program.catchupId = std::string(trimmed(c));
        currentProgram = std::move(b);
    }

    void end(const char* name) {
        std::string_view n(name);
        std::string text(trimmed(currentText));
        endElement(n, std::move(text));
        // Cleared so that a parent's closing tag sees just the text that followed its last child.
        currentText.clear();
        currentAttributes.clear();
    }

    void endElement(std::string_view n, std::string text) {
        if (n == "programme") {
            if (currentProgram) {
                programs.push_back(buildProgram(std::move(*currentProgram)));
                currentProgram.reset();
                // A batch size below 1 turns batching off, and the programmes then go out together
                // when the input ends.
                if (programBatchSize >= 1 && static_cast<std::int64_t>(programs.size()) >= programBatchSize) deliver();
            }
            return;
        }
        if (n == "channel") {
            if (currentChannel) {
                XMLTVChannel c;
                c.id = std::move(currentChannel->id);
                // Reads c.id, which therefore has to be filled before this line; the id stands in
                // for a missing name.
                c.displayName = currentChannel->displayName.empty() ? c.id : std::move(currentChannel->displayName);
                c.iconURL = std::move(currentChannel->iconURL);
                c.url = std::move(currentChannel->url);
                // The time comes from the dispatch clock, so it follows a virtual clock where one
                // is installed.
                c.createdAt = dispatch::clock().wallNow();
                c.updatedAt = dispatch::clock().wallNow();
                channels.push_back(std::move(c));
                currentChannel.reset();
            }
            return;
        }
        // An open channel takes the element first, because icon occurs in channels and programmes
        // alike.
        if (currentChannel) {
            if (n == "display-name")
                currentChannel->displayName = std::move(text);
            else if (n == "icon") {
                auto it = currentAttributes.find("src");
                // A missing src or an unreadable URL leaves an icon from an earlier element in
                // place.
                if (it != currentAttributes.end())
                    if (auto u = foundation::URL::fromString(it->second)) currentChannel->iconURL = std::move(*u);
            } else if (n == "url") {
                if (!text.empty())
                    if (auto u = foundation::URL::fromString(text)) currentChannel->url = std::move(*u);
            }
            return;
        }
        if (!currentProgram) return;
        XMLTVProgram& p = currentProgram->program;
        if (n == "title")
            p.title = std::move(text);
        else if (n == "sub-title")
            p.subTitle = std::move(text);
        else if (n == "desc")
            p.description = std::move(text);
        else if (n == "category")
            p.category = std::move(text);
        else if (n == "value") {
            // The format keeps a rating's text in its <value> child.
            if (currentProgram->inRating) p.rating = std::move(text);
        } else if (n == "rating") {
            // For a rating with a value child the text here is empty and the child's text stays;
            // for plain "<rating>PG</rating>" the text PG is stored.
            if (!text.empty() || !p.rating) p.rating = std::move(text);
            currentProgram->inRating = false;
        } else if (n == "icon") {
            auto it = currentAttributes.find("src");
            if (it != currentAttributes.end())
                if (auto u = foundation::URL::fromString(it->second))
                    p.images.push_back(
                        ProgramImage{randomImageID(), ProgramImage::ImageType::logo, std::move(*u), {}, {}, {}});
        } else if (n == "live")
            p.isLive = true;
        else if (n == "new")
            p.isNew = true;
        else if (n == "episode-num") {
            auto it = currentAttributes.find("system");
            // Without a system attribute the format means "onscreen".
            std::string system = it != currentAttributes.end() ? it->second : "onscreen";
            // Several episode-num elements fill one builder. An onscreen number after an xmltv_ns
            // one replaces season and episode, while the total stays.
            if (!currentProgram->episode) currentProgram->episode.emplace();
            applyEpisodeNumber(*currentProgram->episode, text, system);
        } else {
            std::vector<std::string>* list = nullptr;
            auto& cb = currentProgram->credits;
            // Creates the credits on first use, so an element that names no person does not bring
            // them into being.
            auto ensure = [&]() -> ProgramCredits& {
                if (!cb) cb.emplace();
                return cb->credits;
            };
            if (n == "director")
                list = &ensure().directors;
            else if (n == "actor")
                list = &ensure().actors;
            else if (n == "writer")
                list = &ensure().writers;
            else if (n == "producer")
                list = &ensure().producers;
            else if (n == "presenter")
                list = &ensure().presenters;
            else if (n == "guest")
                list = &ensure().guests;
            if (list) list->push_back(std::move(text));
        }
    }

    // Turns the collected parts into the stored form: a missing title gets a placeholder, and
    // empty texts, credits and episode details become absent values.
    XMLTVProgram buildProgram(ProgramBuilder&& b) {
        XMLTVProgram p = std::move(b.program);
        if (p.title.empty()) p.title = "Untitled Program";
        auto clean = [](std::optional<std::string>& s) {
            if (s && s->empty()) s.reset();
        };
        clean(p.subTitle);
        clean(p.description);
        clean(p.category);
        clean(p.rating);
        clean(p.catchupId);
        if (b.credits && !b.credits->empty()) p.credits = std::move(b.credits->credits);
        if (b.episode && !b.episode->empty()) {
            EpisodeInfo e;
            e.seasonNumber = b.episode->seasonNumber;
            e.episodeNumber = b.episode->episodeNumber;
            e.totalEpisodes = b.episode->totalEpisodes;
            p.episodeInfo = e;
        }
        p.createdAt = dispatch::clock().wallNow();
        p.updatedAt = dispatch::clock().wallNow();
        return p;
    }
};

namespace {

// An exception must not unwind through Expat's C frames, so it is caught here and handed to fail.
// The closing-tag callback does the same.
void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** attrs) {
    auto* s = static_cast<XMLTVParser::State*>(user);
    try {
        s->start(name, attrs);
    } catch (...) {
        s->fail(std::current_exception());
    }
}

void XMLCALL onEnd(void* user, const XML_Char* name) {
    auto* s = static_cast<XMLTVParser::State*>(user);
    try {
        s->end(name);
    } catch (...) {
        s->fail(std::current_exception());
    }
}

// Expat may deliver one run of text in several pieces without a terminating null, so the pieces
// are appended by length.
void XMLCALL onText(void* user, const XML_Char* text, int len) {
    static_cast<XMLTVParser::State*>(user)->currentText.append(text, static_cast<std::size_t>(len));
}

}  // namespace

XMLTVParser::XMLTVParser(bool strictValidation)
    : strictValidation_(strictValidation), validator_{strictValidation}, state_(std::make_unique<State>()) {
    state_->owner = this;
}

// Defined here, where State is complete, because the owning pointer needs the full type to delete
// it.
XMLTVParser::~XMLTVParser() = default;

// Fractions of a second are cut off: channel "news" starting at 1704067200.9 gives
// "news_1704067200".
std::string XMLTVParser::programId(std::string_view channelId, foundation::Date start) {
    auto seconds = static_cast<std::int64_t>(start.timeIntervalSince1970());
    std::string id(channelId);
    id += '_';
    id += std::to_string(seconds);
    return id;
}

std::optional<std::pair<foundation::Date, foundation::Date>> XMLTVParser::resolveTimes(
    std::optional<std::string_view> start, std::optional<std::string_view> stop) const {
    if (!start) return std::nullopt;
    auto s = timeDecoder_.decode(*start);
    // An airing whose start cannot be read is dropped: inventing one would put it at the wrong time.
    if (!s) return std::nullopt;
    foundation::Date end = *s + timeDecoder_.defaultProgramDuration;
    if (stop) {
        // A stop that cannot be read, or that is not later than the start, is passed over in
        // favour of the default duration.
        if (auto e = timeDecoder_.decode(*stop); e && *e > *s) end = *e;
    }
    return std::make_pair(*s, end);
}

// Clears what an earlier parse gathered, including an element left open by a failure. The
// handlers, counters and stored exception are set up in run.
void XMLTVParser::reset() {
    State& s = *state_;
    s.channels.clear();
    s.programs.clear();
    s.currentAttributes.clear();
    s.currentText.clear();
    s.currentChannel.reset();
    s.currentProgram.reset();
    s.generatorName.reset();
    s.generatorURL.reset();
}

template <class Feed>
XMLTVData XMLTVParser::run(Feed&& feed, const std::string& name, std::int64_t batchSize,
                           ChannelsHandler channelsHandler, ProgramBatchHandler programBatchHandler) {
    State& s = *state_;
    s.channelsHandler = std::move(channelsHandler);
    s.programBatchHandler = std::move(programBatchHandler);
    s.programBatchSize = batchSize;
    s.hasCalledChannelsHandler = false;
    s.callbackError = nullptr;
    totalProgramsFlushed_ = 0;
    droppedPrograms_ = 0;
    // Runs on failure as well as success: it frees the Expat parser and lets go of the handlers
    // with whatever they captured.
    struct Cleanup {
        State& s;
        ~Cleanup() {
            if (s.xml) XML_ParserFree(s.xml);
            s.xml = nullptr;
            s.channelsHandler = nullptr;
            s.programBatchHandler = nullptr;
            s.programBatchSize = 0;
        }
    } cleanup{s};

    // No encoding is imposed, so Expat goes by the document itself.
    s.xml = XML_ParserCreate(nullptr);
    if (!s.xml) throw XMLTVParsingError::xmlParsingFailed("Failed to create XML parser for file: " + name);
    XML_SetUserData(s.xml, &s);
    XML_SetElementHandler(s.xml, onStart, onEnd);
    XML_SetCharacterDataHandler(s.xml, onText);
    // Parameter entities, the external DTD subset among them, are not expanded.
    XML_SetParamEntityParsing(s.xml, XML_PARAM_ENTITY_PARSING_NEVER);
    // Past the activation threshold, Expat stops with an error once entities blow the input up by
    // more than the factor set next.
    XML_SetBillionLaughsAttackProtectionActivationThreshold(s.xml, entityActivationThreshold);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(s.xml, entityMaximumAmplification);

    auto failWithReader = [&]() {
        // A callback's own exception comes first, since Expat would report merely that parsing was
        // aborted.
        if (s.callbackError) std::rethrow_exception(s.callbackError);
        XML_Error code = XML_GetErrorCode(s.xml);
        if (code == XML_ERROR_NONE) throw XMLTVParsingError::xmlParsingFailed("Unknown XML parsing error");
        std::string message = XML_ErrorString(code);
        message += " (line " + std::to_string(XML_GetCurrentLineNumber(s.xml)) + ", column " +
                   std::to_string(XML_GetCurrentColumnNumber(s.xml)) + ")";
        throw XMLTVParsingError::xmlParsingFailed(message);
    };

    feed([&](const char* data, std::size_t size, bool final) {
        if (XML_Parse(s.xml, data, static_cast<int>(size), final ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
            failWithReader();
    });
    // Covers an exception that was recorded although the parse call itself reported success.
    if (s.callbackError) std::rethrow_exception(s.callbackError);

    // A guide without programmes has not triggered the call yet. When the handler has already run,
    // this does nothing.
    s.callChannelsHandler();
    // Sends the last batch, which may be smaller than the batch size.
    s.deliver();
    // Checked after the handlers have received their data, so a caller in strict mode may have
    // seen channels or programmes before the exception.
    if (strictValidation_) {
        if (s.channels.empty()) throw XMLTVParsingError::noChannelsFound();
        if (totalProgramsFlushed_ == 0) throw XMLTVParsingError::noProgramsFound();
    }
    // The programs list stays empty here: programmes are passed on through the batch handler.
    XMLTVData data;
    data.channels = s.channels;
    data.generatorName = s.generatorName;
    data.generatorURL = s.generatorURL;
    return data;
}

XMLTVData XMLTVParser::parse(const std::filesystem::path& fileURL, std::int64_t batchSize,
                             ChannelsHandler channelsHandler, ProgramBatchHandler programBatchHandler) {
    reset();
    // Gzip files are read through the decoder as they stream, so no decompressed copy is needed.
    GuideFileReader file(fileURL);
    static constexpr std::size_t headSize = 65536;
    static constexpr std::size_t chunkSize = 1 << 20;
    std::vector<char> buffer(chunkSize);
    std::size_t got = 0;
    // A read may return fewer bytes than asked for, so it is repeated until the head is full or
    // the file ends.
    while (got < headSize) {
        std::size_t n = file.read(buffer.data() + got, headSize - got);
        if (n == 0) break;
        got += n;
    }
    // Runs before Expat is created; an empty file fails here with emptyData.
    checkXMLTVHead(std::string_view(buffer.data(), got));
    return run(
        [&](auto&& parseChunk) {
            parseChunk(buffer.data(), got, false);
            while (std::size_t n = file.read(buffer.data(), chunkSize)) parseChunk(buffer.data(), n, false);
            // The empty final chunk tells Expat that the input is over, which lets it report a
            // document that breaks off early.
            parseChunk(buffer.data(), 0, true);
        },
        fileURL.filename().string(), batchSize, std::move(channelsHandler), std::move(programBatchHandler));
}

XMLTVData XMLTVParser::parseText(std::string_view text, std::int64_t batchSize, ChannelsHandler channelsHandler,
                                 ProgramBatchHandler programBatchHandler) {
    reset();
    // Looks at no more than the first 64 KiB, the same amount as for files; a shorter text is
    // taken whole.
    checkXMLTVHead(text.substr(0, 65536));
    return run(
        [&](auto&& parseChunk) {
            static constexpr std::size_t chunk = 1 << 20;
            // A text of 2.5 MiB goes in as chunks of 1, 1 and 0.5 MiB, which keeps the length
            // within the int that Expat takes.
            for (std::size_t at = 0; at < text.size(); at += chunk)
                parseChunk(text.data() + at, std::min(chunk, text.size() - at), false);
            parseChunk(text.data(), 0, true);
        },
        "text", batchSize, std::move(channelsHandler), std::move(programBatchHandler));
}

}  // namespace orvane
