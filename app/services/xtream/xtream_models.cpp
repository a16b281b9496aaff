/*
 * Converts the JSON records of the portal's player API to C++ structs and back. Each struct has
 * one `fields` overload that lists its keys, members and reading rules; decodeRecord walks that
 * list with a FieldReader and encodeRecord walks the same list with a FieldWriter, so the two
 * directions cannot drift apart. The public decode and encode methods mostly just forward to these
 * two. Sign-in data and the episode map have extra handling for the varied shapes portals send. A
 * separate helper at the end builds the URL path of the API script.
 */
#include "app/services/xtream/xtream_models.h"

#include <concepts>
#include <type_traits>

#include "app/services/xtream/lenient_decoding.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/text.h"

namespace orvane {

namespace {

// How one field is read (see lenient_decoding.h for each rule).
enum class Rule { req, opt, soft, text, integer, dbl, reqint, boolSoft, recOpt, recSoft, listOpt, listSoft, episodes };
// The overloads for numbers ignore the rule they are given, so this marks intent in the lists; the
// type of the member decides how it is read.
constexpr Rule Rule_int = Rule::integer;

using EpisodeMap = std::map<std::string, std::vector<XtreamEpisode>>;

// Declared ahead because FieldReader calls it, while its body stands after the field lists.
std::optional<EpisodeMap> decodeEpisodeMap(const foundation::KeyedDecodingContainer& c, std::string_view key);

// Reads each field of a record by its rule.
struct FieldReader {
    // Only a reference, so the container must outlive the reader; decodeRecord keeps both on its
    // stack.
    const foundation::KeyedDecodingContainer& c;

    // Plain strings know two ways of reading. Rule::text takes the fallback, or empty text when
    // none is given, if the lenient reader finds no value; any other rule, Rule::soft included,
    // counts as required. Marking a plain std::string as soft therefore does not make it optional.
    void operator()(std::string_view key, std::string& field, Rule rule, const char* fallback = nullptr) const {
        if (rule == Rule::text)
            field = decodeLenientString(c, key).value_or(fallback ? fallback : "");
        else
            field = decodeRequiredString(c, key);
    }
    // Optional strings have the opposite default: whatever is not opt or text is read softly. Even
    // Rule::req on an optional member compiles and lands in the soft branch, so the rule and the
    // member type have to be changed together.
    void operator()(std::string_view key, std::optional<std::string>& field, Rule rule) const {
        switch (rule) {
            case Rule::opt:
                field = decodeOptionalString(c, key);
                break;
            case Rule::text:
                field = decodeLenientString(c, key);
                break;
            default:
                field = decodeSoftString(c, key);
                break;
        }
    }
    // The unnamed rule parameter is ignored here. A plain integer is required whatever its list
    // line says, and turning the member into an optional moves it to the next overload, which
    // accepts a missing value.
    void operator()(std::string_view key, std::int64_t& field, Rule) const { field = decodeRequiredLenientInt(c, key); }
    void operator()(std::string_view key, std::optional<std::int64_t>& field, Rule) const {
        field = decodeLenientInt(c, key);
    }
    void operator()(std::string_view key, std::optional<double>& field, Rule) const {
        field = decodeLenientDouble(c, key);
    }
    void operator()(std::string_view key, std::optional<bool>& field, Rule) const { field = decodeSoftBool(c, key); }
    // Anything other than listOpt is read with the soft list reader.
    void operator()(std::string_view key, std::optional<std::vector<std::string>>& field, Rule rule) const {
        field = rule == Rule::listOpt ? decodeOptionalStringList(c, key) : decodeSoftStringList(c, key);
    }
    // Being a non-template, this overload wins over the generic one below for the same argument
    // type. Without it the episodes would be read as an ordinary record and the array shape would
    // not be handled.
    void operator()(std::string_view key, std::optional<EpisodeMap>& field, Rule) const {
        field = decodeEpisodeMap(c, key);
    }
    // Takes every optional type that has no overload above, which is how nested records are read.
    // A new optional field of some other type also ends up here without a compile error at the
    // call, so give such a type its own overload first if it is not a record.
    template <class T>
    void operator()(std::string_view key, std::optional<T>& field, Rule rule) const {
        field = rule == Rule::recSoft ? decodeSoftRecord<T>(c, key) : decodeOptionalRecord<T>(c, key);
    }
};

// Writes each field under its key; absent fields write nothing.
struct FieldWriter {
    foundation::KeyedEncodingContainer& c;

    // More specialized than the overload below, so optionals pick this one and are left out of the
    // output when empty.
    template <class T>
    void operator()(std::string_view key, const std::optional<T>& field, Rule) const {
        c.encodeIfPresent(key, field);
    }
    // Accepts the fallback text only so that the same list lines compile for reading and writing.
    // Defaults filled in while reading are written like real values: a server record that came
    // without a port is written back with "80".
    template <class T>
    void operator()(std::string_view key, const T& field, Rule, const char* = nullptr) const {
        c.encode(key, field);
    }
};

// S is deduced as the record type when reading and as its const form when writing; stripping const
// in the constraint lets one body serve both. The constraint also selects the right overload,
// since every list shares the name `fields`. A missing req value makes the read throw, which
// XtreamUserInfo::decode catches for refused accounts.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamUserInfo>
void fields(S& s, V& v) {
    v("username", s.username, Rule::req);
    v("password", s.password, Rule::req);
    v("message", s.message, Rule::opt);
    v("auth", s.auth, Rule::reqint);
    v("status", s.status, Rule::req);
    v("exp_date", s.exp_date, Rule_int);
    v("is_trial", s.is_trial, Rule::text);
    v("active_cons", s.active_cons, Rule::text);
    v("created_at", s.created_at, Rule::text);
    v("max_connections", s.max_connections, Rule::reqint);
    v("allowed_output_formats", s.allowed_output_formats, Rule::listOpt);
}

// Only the port has a fallback, so a reply without one is read as port "80". The other two ports
// use the same lenient text rule but get no number invented for them.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamServerInfo>
void fields(S& s, V& v) {
    v("url", s.url, Rule::req);
    v("port", s.port, Rule::text, "80");
    v("https_port", s.https_port, Rule::text);
    v("server_protocol", s.server_protocol, Rule::req);
    v("rtmp_port", s.rtmp_port, Rule::text);
    v("timezone", s.timezone, Rule::soft);
    v("timestamp_now", s.timestamp_now, Rule_int);
    v("time_now", s.time_now, Rule::soft);
    v("process", s.process, Rule::boolSoft);
    v("version", s.version, Rule::soft);
    v("revision", s.revision, Rule::soft);
}

// Both halves use recOpt, not the recSoft of the nested records in the catalogue details, so they
// go through decodeOptionalRecord. Changing the rule would change how a malformed half affects the
// whole sign-in reply.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamAuthResponse>
void fields(S& s, V& v) {
    v("user_info", s.user_info, Rule::recOpt);
    v("server_info", s.server_info, Rule::recOpt);
}

// Here stream_id and num are read as integers, while category_id is kept as text, as it is in
// XtreamCategory. Comparing channels with categories is therefore a comparison of strings.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamChannelResponse>
void fields(S& s, V& v) {
    v("num", s.num, Rule_int);
    v("name", s.name, Rule::soft);
    v("stream_type", s.stream_type, Rule::soft);
    v("stream_id", s.stream_id, Rule_int);
    v("stream_icon", s.stream_icon, Rule::soft);
    v("epg_channel_id", s.epg_channel_id, Rule::text);
    v("added", s.added, Rule::text);
    v("category_name", s.category_name, Rule::soft);
    v("category_id", s.category_id, Rule::text);
    v("series_no", s.series_no, Rule::text);
    v("live", s.live, Rule::text);
    v("container_extension", s.container_extension, Rule::soft);
    v("custom_sid", s.custom_sid, Rule::text);
    v("direct_source", s.direct_source, Rule::text);
    v("tv_archive", s.tv_archive, Rule_int);
    v("tv_archive_duration", s.tv_archive_duration, Rule::text);
    v("tv_language", s.tv_language, Rule::text);
    v("tv_country", s.tv_country, Rule::text);
    v("is_adult", s.is_adult, Rule_int);
}

// A category without an id gets "0", so it still has a value to match on; the name has no such
// fallback and is marked required.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamCategory>
void fields(S& s, V& v) {
    v("category_id", s.category_id, Rule::text, "0");
    v("category_name", s.category_name, Rule::req);
    v("parent_id", s.parent_id, Rule_int);
}

// The type of a rating depends on the record: text here and in XtreamVODDetails, soft text for
// series, and a number in the movie data and the episode records. Only rating_5based is read as a
// number wherever it appears.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamVODItem>
void fields(S& s, V& v) {
    v("num", s.num, Rule_int);
    v("name", s.name, Rule::soft);
    v("stream_type", s.stream_type, Rule::soft);
    v("stream_id", s.stream_id, Rule_int);
    v("stream_icon", s.stream_icon, Rule::soft);
    v("cover_big", s.cover_big, Rule::soft);
    v("movie_image", s.movie_image, Rule::soft);
    v("rating", s.rating, Rule::text);
    v("rating_5based", s.rating_5based, Rule::dbl);
    v("added", s.added, Rule::text);
    v("category_name", s.category_name, Rule::soft);
    v("category_id", s.category_id, Rule::text);
    v("container_extension", s.container_extension, Rule::soft);
    v("custom_sid", s.custom_sid, Rule::text);
    v("direct_source", s.direct_source, Rule::text);
    v("tmdb", s.tmdb, Rule::text);
    v("trailer", s.trailer, Rule::soft);
    v("is_adult", s.is_adult, Rule_int);
}

// Note the spelling of the date key. Series use release_date, the VOD details and episode info use
// releasedate, and the movie and episode data use releaseDate, so a line copied from one list to
// another may look for the wrong key.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamSeriesItem>
void fields(S& s, V& v) {
    v("num", s.num, Rule_int);
    v("name", s.name, Rule::soft);
    v("series_id", s.series_id, Rule_int);
    v("cover", s.cover, Rule::soft);
    v("plot", s.plot, Rule::soft);
    v("cast", s.cast, Rule::soft);
    v("director", s.director, Rule::soft);
    v("genre", s.genre, Rule::soft);
    v("release_date", s.release_date, Rule::text);
    v("last_modified", s.last_modified, Rule::text);
    v("rating", s.rating, Rule::soft);
    v("rating_5based", s.rating_5based, Rule::dbl);
    v("backdrop_path", s.backdrop_path, Rule::listSoft);
    v("youtube_trailer", s.youtube_trailer, Rule::soft);
    v("episode_run_time", s.episode_run_time, Rule::text);
    v("category_id", s.category_id, Rule::text);
    v("category_name", s.category_name, Rule::soft);
    v("tmdb", s.tmdb, Rule::text);
    v("is_adult", s.is_adult, Rule_int);
}

// The keys are those of an ffprobe stream description. Rates and time bases are ratios such as
// "25/1", which is why they stay text. The integers start_pts and duration_ts count units of
// time_base: with a base of 1/90000, a duration_ts of 900000 means 10 seconds.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamVideoInfo>
void fields(S& s, V& v) {
    v("index", s.index, Rule_int);
    v("codec_name", s.codec_name, Rule::soft);
    v("codec_long_name", s.codec_long_name, Rule::soft);
    v("profile", s.profile, Rule::soft);
    v("codec_type", s.codec_type, Rule::soft);
    v("codec_time_base", s.codec_time_base, Rule::soft);
    v("codec_tag_string", s.codec_tag_string, Rule::soft);
    v("codec_tag", s.codec_tag, Rule::soft);
    v("width", s.width, Rule_int);
    v("height", s.height, Rule_int);
    v("coded_width", s.coded_width, Rule_int);
    v("coded_height", s.coded_height, Rule_int);
    v("has_b_frames", s.has_b_frames, Rule_int);
    v("sample_aspect_ratio", s.sample_aspect_ratio, Rule::soft);
    v("display_aspect_ratio", s.display_aspect_ratio, Rule::soft);
    v("pix_fmt", s.pix_fmt, Rule::soft);
    v("level", s.level, Rule_int);
    v("color_range", s.color_range, Rule::soft);
    v("color_space", s.color_space, Rule::soft);
    v("color_transfer", s.color_transfer, Rule::soft);
    v("color_primaries", s.color_primaries, Rule::soft);
    v("chroma_location", s.chroma_location, Rule::soft);
    v("refs", s.refs, Rule_int);
    v("is_avc", s.is_avc, Rule::soft);
    v("nal_length_size", s.nal_length_size, Rule::soft);
    v("r_frame_rate", s.r_frame_rate, Rule::soft);
    v("avg_frame_rate", s.avg_frame_rate, Rule::soft);
    v("time_base", s.time_base, Rule::soft);
    v("start_pts", s.start_pts, Rule_int);
    v("start_time", s.start_time, Rule::soft);
    v("duration_ts", s.duration_ts, Rule_int);
    v("duration", s.duration, Rule::soft);
    v("bit_rate", s.bit_rate, Rule::soft);
    v("bits_per_raw_sample", s.bits_per_raw_sample, Rule::soft);
    v("nb_frames", s.nb_frames, Rule::soft);
}

// Follows the video list for the shared stream keys. The sample rate and bit rates are kept as
// text, whereas channels and bits_per_sample are integers, so a caller has to parse the former
// before calculating with them.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamAudioInfo>
void fields(S& s, V& v) {
    v("index", s.index, Rule_int);
    v("codec_name", s.codec_name, Rule::soft);
    v("codec_long_name", s.codec_long_name, Rule::soft);
    v("profile", s.profile, Rule::soft);
    v("codec_type", s.codec_type, Rule::soft);
    v("codec_time_base", s.codec_time_base, Rule::soft);
    v("codec_tag_string", s.codec_tag_string, Rule::soft);
    v("codec_tag", s.codec_tag, Rule::soft);
    v("sample_fmt", s.sample_fmt, Rule::soft);
    v("sample_rate", s.sample_rate, Rule::soft);
    v("channels", s.channels, Rule_int);
    v("channel_layout", s.channel_layout, Rule::soft);
    v("bits_per_sample", s.bits_per_sample, Rule_int);
    v("r_frame_rate", s.r_frame_rate, Rule::soft);
    v("avg_frame_rate", s.avg_frame_rate, Rule::soft);
    v("time_base", s.time_base, Rule::soft);
    v("start_pts", s.start_pts, Rule_int);
    v("start_time", s.start_time, Rule::soft);
    v("duration_ts", s.duration_ts, Rule_int);
    v("duration", s.duration, Rule::soft);
    v("bit_rate", s.bit_rate, Rule::soft);
    v("max_bit_rate", s.max_bit_rate, Rule::soft);
    v("nb_frames", s.nb_frames, Rule::soft);
}

// Portals use different keys for similar content, so actors and cast, description and plot, or
// cover_big and movie_image are read side by side. Nothing is merged here; whoever uses the record
// chooses which one to show.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamVODDetails>
void fields(S& s, V& v) {
    v("kinopoisk_url", s.kinopoisk_url, Rule::soft);
    v("tmdb_id", s.tmdb_id, Rule::text);
    v("name", s.name, Rule::soft);
    v("o_name", s.o_name, Rule::soft);
    v("cover_big", s.cover_big, Rule::soft);
    v("movie_image", s.movie_image, Rule::soft);
    v("releasedate", s.releasedate, Rule::soft);
    v("episode_run_time", s.episode_run_time, Rule::soft);
    v("youtube_trailer", s.youtube_trailer, Rule::soft);
    v("director", s.director, Rule::soft);
    v("actors", s.actors, Rule::soft);
    v("cast", s.cast, Rule::soft);
    v("description", s.description, Rule::soft);
    v("plot", s.plot, Rule::soft);
    v("age", s.age, Rule::soft);
    v("mpaa_rating", s.mpaa_rating, Rule::soft);
    v("rating", s.rating, Rule::text);
    v("rating_5based", s.rating_5based, Rule::dbl);
    v("country", s.country, Rule::soft);
    v("genre", s.genre, Rule::soft);
    v("backdrop_path", s.backdrop_path, Rule::listSoft);
    v("duration_secs", s.duration_secs, Rule_int);
    v("duration", s.duration, Rule::soft);
    v("video", s.video, Rule::recSoft);
    v("audio", s.audio, Rule::recSoft);
    v("bitrate", s.bitrate, Rule_int);
    v("size_bytes", s.size_bytes, Rule_int);
}

// Overlaps with XtreamVODDetails in title, plot, cast and artwork, yet the rules differ in places:
// the rating is a number here and text there.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamMovieData>
void fields(S& s, V& v) {
    v("stream_id", s.stream_id, Rule_int);
    v("name", s.name, Rule::soft);
    v("title", s.title, Rule::soft);
    v("year", s.year, Rule::soft);
    v("releaseDate", s.releaseDate, Rule::soft);
    v("plot", s.plot, Rule::soft);
    v("cast", s.cast, Rule::soft);
    v("director", s.director, Rule::soft);
    v("genre", s.genre, Rule::soft);
    v("cover", s.cover, Rule::soft);
    v("backdrop_path", s.backdrop_path, Rule::listSoft);
    v("youtube_trailer", s.youtube_trailer, Rule::soft);
    v("rating", s.rating, Rule::dbl);
    v("container_extension", s.container_extension, Rule::soft);
    v("size_bytes", s.size_bytes, Rule_int);
}

// Both parts are read softly and independently of each other, so code using this record has to
// cope with either one being absent.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamVODInfo>
void fields(S& s, V& v) {
    v("info", s.info, Rule::recSoft);
    v("movie_data", s.movie_data, Rule::recSoft);
}

// The strings here use opt, not the soft rule common in the other catalogue records, and so go
// through decodeOptionalString.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamSeason>
void fields(S& s, V& v) {
    v("air_date", s.air_date, Rule::opt);
    v("episode_count", s.episode_count, Rule_int);
    v("id", s.id, Rule_int);
    v("name", s.name, Rule::opt);
    v("overview", s.overview, Rule::opt);
    v("season_number", s.season_number, Rule_int);
    v("cover", s.cover, Rule::opt);
    v("cover_big", s.cover_big, Rule::opt);
}

template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamSubtitle>
void fields(S& s, V& v) {
    v("name", s.name, Rule::opt);
    v("path", s.path, Rule::opt);
    v("lang", s.lang, Rule::opt);
}

// The season read here matters beyond display: decodeEpisodeMap uses the one from a group's first
// episode to name the whole group.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamEpisodeInfo>
void fields(S& s, V& v) {
    v("air_date", s.air_date, Rule::soft);
    v("crew", s.crew, Rule::soft);
    v("rating", s.rating, Rule::dbl);
    v("id", s.id, Rule_int);
    v("movie_image", s.movie_image, Rule::soft);
    v("plot", s.plot, Rule::soft);
    v("releasedate", s.releasedate, Rule::soft);
    v("season", s.season, Rule_int);
    v("episode_num", s.episode_num, Rule_int);
    v("title", s.title, Rule::soft);
    v("duration_secs", s.duration_secs, Rule_int);
    v("duration", s.duration, Rule::soft);
    v("video", s.video, Rule::recSoft);
    v("audio", s.audio, Rule::recSoft);
    v("bitrate", s.bitrate, Rule_int);
}

// Nearly the same keys as XtreamMovieData, but the year is read as lenient text here and as soft
// text there, and there is no backdrop or trailer.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamEpisodeData>
void fields(S& s, V& v) {
    v("stream_id", s.stream_id, Rule_int);
    v("name", s.name, Rule::soft);
    v("title", s.title, Rule::soft);
    v("year", s.year, Rule::text);
    v("releaseDate", s.releaseDate, Rule::soft);
    v("plot", s.plot, Rule::soft);
    v("cast", s.cast, Rule::soft);
    v("director", s.director, Rule::soft);
    v("genre", s.genre, Rule::soft);
    v("cover", s.cover, Rule::soft);
    v("rating", s.rating, Rule::dbl);
    v("container_extension", s.container_extension, Rule::soft);
    v("size_bytes", s.size_bytes, Rule_int);
}

// The id is kept as text even when it looks like a number, unlike the integer stream_id inside
// movie_data.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamEpisode>
void fields(S& s, V& v) {
    v("id", s.id, Rule::text);
    v("episode_num", s.episode_num, Rule_int);
    v("title", s.title, Rule::soft);
    v("container_extension", s.container_extension, Rule::soft);
    v("info", s.info, Rule::recSoft);
    v("movie_data", s.movie_data, Rule::recSoft);
    v("subtitles", s.subtitles, Rule::recSoft);
}

// Not interchangeable with XtreamSeriesItem: release_date, last_modified, episode_run_time and
// category_id are soft here but lenient text there.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamSeriesDetails>
void fields(S& s, V& v) {
    v("name", s.name, Rule::soft);
    v("title", s.title, Rule::soft);
    v("year", s.year, Rule::soft);
    v("cover", s.cover, Rule::soft);
    v("plot", s.plot, Rule::soft);
    v("cast", s.cast, Rule::soft);
    v("director", s.director, Rule::soft);
    v("genre", s.genre, Rule::soft);
    v("release_date", s.release_date, Rule::soft);
    v("last_modified", s.last_modified, Rule::soft);
    v("rating", s.rating, Rule::soft);
    v("rating_5based", s.rating_5based, Rule::dbl);
    v("backdrop_path", s.backdrop_path, Rule::listSoft);
    v("youtube_trailer", s.youtube_trailer, Rule::soft);
    v("episode_run_time", s.episode_run_time, Rule::soft);
    v("category_id", s.category_id, Rule::soft);
    v("tmdb", s.tmdb, Rule::text);
}

// The episodes rule is only a label. What leads to decodeEpisodeMap is the member's type, through
// the matching FieldReader overload.
template <class S, class V>
requires std::same_as<std::remove_const_t<S>, XtreamSeriesInfo>
void fields(S& s, V& v) {
    v("seasons", s.seasons, Rule::recOpt);
    v("info", s.info, Rule::recSoft);
    v("episodes", s.episodes, Rule::episodes);
}

// Starts from a default-constructed record and fills it in list order. The first field that throws
// ends the read, and the partly filled record is dropped, so callers get a complete record or an
// exception.
template <class T>
T decodeRecord(foundation::Decoder& decoder) {
    auto c = decoder.container();
    T record;
    FieldReader reader{c};
    fields(record, reader);
    return record;
}

// The const reference makes `fields` deduce a const record, so a list line that tried to change a
// member would not compile here. Keys are written in the order of the list.
template <class T>
void encodeRecord(const T& record, foundation::Encoder& encoder) {
    auto c = encoder.container();
    FieldWriter writer{c};
    fields(record, writer);
}

// Portals send the episodes keyed by season, or as an array of per-season arrays. Any other shape,
// or an element that is not an episode object, leaves the map absent without failing the reply.
std::optional<EpisodeMap> decodeEpisodeMap(const foundation::KeyedDecodingContainer& c, std::string_view key) {
    const foundation::JSONValue* value = c.find(key);
    // An explicit null is treated just like a missing key.
    if (!value || value->isNull()) return std::nullopt;
    try {
        // In the keyed shape the portal's own keys are kept; the season numbers inside the
        // episodes are not consulted.
        if (value->isObject()) return c.decode<EpisodeMap>(key);
        if (!value->isArray()) return std::nullopt;
        // Every element must itself be an array of episodes. A flat array of episode objects fails
        // to decode and ends in the catch below as an absent map.
        auto seasons = c.decode<std::vector<std::vector<XtreamEpisode>>>(key);
        EpisodeMap map;
        // Counts from 1 so that the position can serve as a season number. Empty groups are
        // skipped but still counted: if the episodes carry no numbers, [[a], [], [b]] gives the
        // keys "1" and "3", not "1" and "2".
        for (std::size_t position = 1; position <= seasons.size(); ++position) {
            auto& episodes = seasons[position - 1];
            if (episodes.empty()) continue;
            const XtreamEpisode& first = episodes.front();
            std::int64_t season = static_cast<std::int64_t>(position);
            // The first episode speaks for its whole group. If the second group starts with an
            // episode whose info says season 5, all of that group is stored under "5".
            if (first.info && first.info->season)
                season = *first.info->season;
            else if (first.episode_num)
                season = *first.episode_num;
            // When two groups arrive at the same number, the later one replaces the earlier. The
            // keys are text, so the map iterates "1", "10", "2"; sort numerically before showing
            // seasons in order.
            map[std::to_string(season)] = std::move(episodes);
        }
        // An empty array, or one holding only empty groups, is reported as absent, not as a map
        // without entries. The keyed shape returns above without this check.
        if (map.empty()) return std::nullopt;
        return map;
    } catch (const foundation::DecodingError&) {
        // Only decoding errors are turned into an absent map; other exceptions pass through to the
        // caller.
        return std::nullopt;
    }
}

}  // namespace

// Looks at auth before the rest, because that value decides how strict the read has to be.
// {"auth": 0} gives a record with auth 0 and empty status and username, while {"auth": 1} without
// a username throws.
XtreamUserInfo XtreamUserInfo::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    // Portals often refuse a sign-in with little more than {"auth": 0}. Such a reply is read as the
    // refusal it is, so the user hears that the account was not accepted, not that the reply was
    // unreadable; an accepted account still needs every required field.
    if (auto auth = decodeLenientInt(c, "auth"); auth && *auth != 1) {
        // The full read is tried first, so a refusal that does carry all its fields keeps them,
        // such as the expiry date.
        try {
            return decodeRecord<XtreamUserInfo>(decoder);
        } catch (const foundation::DecodingError&) {
            // Only the four values set here come from the reply; everything else keeps its
            // default, so do not treat those members as sent by the portal.
            XtreamUserInfo refused;
            refused.auth = *auth;
            refused.message = decodeSoftString(c, "message");
            refused.status = decodeSoftString(c, "status").value_or("");
            refused.username = decodeSoftString(c, "username").value_or("");
            return refused;
        }
    }
    // Reached for auth 1 and also when auth yields no number at all. A decoding error is not
    // caught here and goes to the caller.
    return decodeRecord<XtreamUserInfo>(decoder);
}
void XtreamUserInfo::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

// This pair and those below it only forward to the shared templates. To add or change a field,
// edit the struct and its `fields` list; these methods stay as they are.
XtreamServerInfo XtreamServerInfo::decode(foundation::Decoder& decoder) {
    return decodeRecord<XtreamServerInfo>(decoder);
}
void XtreamServerInfo::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

XtreamAuthResponse XtreamAuthResponse::decode(foundation::Decoder& decoder) {
    return decodeRecord<XtreamAuthResponse>(decoder);
}
void XtreamAuthResponse::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

XtreamChannelResponse XtreamChannelResponse::decode(foundation::Decoder& decoder) {
    return decodeRecord<XtreamChannelResponse>(decoder);
}
void XtreamChannelResponse::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

XtreamCategory XtreamCategory::decode(foundation::Decoder& decoder) { return decodeRecord<XtreamCategory>(decoder); }
void XtreamCategory::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

XtreamVODItem XtreamVODItem::decode(foundation::Decoder& decoder) { return decodeRecord<XtreamVODItem>(decoder); }
void XtreamVODItem::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

XtreamSeriesItem XtreamSeriesItem::decode(foundation::Decoder& decoder) {
    return decodeRecord<XtreamSeriesItem>(decoder);
}
void XtreamSeriesItem::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

XtreamVideoInfo XtreamVideoInfo::decode(foundation::Decoder& decoder) { return decodeRecord<XtreamVideoInfo>(decoder); }
void XtreamVideoInfo::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

XtreamAudioInfo XtreamAudioInfo::decode(foundation::Decoder& decoder) { return decodeRecord<XtreamAudioInfo>(decoder); }
void XtreamAudioInfo::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

XtreamVODDetails XtreamVODDetails::decode(foundation::Decoder& decoder) {
    return decodeRecord<XtreamVODDetails>(decoder);
}
void XtreamVODDetails::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

XtreamMovieData XtreamMovieData::decode(foundation::Decoder& decoder) { return decodeRecord<XtreamMovieData>(decoder); }
void XtreamMovieData::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

XtreamVODInfo XtreamVODInfo::decode(foundation::Decoder& decoder) { return decodeRecord<XtreamVODInfo>(decoder); }
void XtreamVODInfo::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

XtreamSeason XtreamSeason::decode(foundation::Decoder& decoder) { return decodeRecord<XtreamSeason>(decoder); }
void XtreamSeason::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

XtreamSubtitle XtreamSubtitle::decode(foundation::Decoder& decoder) { return decodeRecord<XtreamSubtitle>(decoder); }
void XtreamSubtitle::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

XtreamEpisodeInfo XtreamEpisodeInfo::decode(foundation::Decoder& decoder) {
    return decodeRecord<XtreamEpisodeInfo>(decoder);
}
void XtreamEpisodeInfo::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

XtreamEpisodeData XtreamEpisodeData::decode(foundation::Decoder& decoder) {
    return decodeRecord<XtreamEpisodeData>(decoder);
}
void XtreamEpisodeData::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

XtreamEpisode XtreamEpisode::decode(foundation::Decoder& decoder) { return decodeRecord<XtreamEpisode>(decoder); }
void XtreamEpisode::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

XtreamSeriesDetails XtreamSeriesDetails::decode(foundation::Decoder& decoder) {
    return decodeRecord<XtreamSeriesDetails>(decoder);
}
void XtreamSeriesDetails::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

// Needs no special case of its own: the odd episode shapes are absorbed while the list is walked,
// so the seasons and info survive when the episodes cannot be read.
XtreamSeriesInfo XtreamSeriesInfo::decode(foundation::Decoder& decoder) {
    return decodeRecord<XtreamSeriesInfo>(decoder);
}
// Writes the episodes as the map keyed by season, even if the portal sent them as an array of
// arrays, so written records have a single shape.
void XtreamSeriesInfo::encode(foundation::Encoder& encoder) const { encodeRecord(*this, encoder); }

// Makes the API path from whatever path the user's server address had. An empty path or "/" gives
// "/player_api.php", "/iptv/" gives "/iptv/player_api.php", and a path already ending in the
// script name does not get it twice.
std::string playerAPIPath(std::string_view path) {
    std::size_t start = 0;
    std::size_t end = path.size();
    while (start < end && path[start] == '/') ++start;
    while (end > start && path[end - 1] == '/') --end;
    // Slashes are trimmed at both ends only; those between path segments stay.
    std::string_view trimmedPath = path.substr(start, end - start);
    if (trimmedPath.empty()) return "/player_api.php";
    constexpr std::string_view script = "player_api.php";
    // Lowercased for the comparison alone, so "/Player_API.php" is recognized yet returned with
    // its own capitals.
    std::string lower = foundation::lowercased(trimmedPath);
    // The length test has to come first: for a path shorter than the script name the unsigned
    // subtraction would wrap around, and compare would throw for a start beyond the end.
    if (lower.size() >= script.size() && lower.compare(lower.size() - script.size(), script.size(), script) == 0) {
        // A path with a leading slash is returned exactly as given; "tv/player_api.php" has none
        // and becomes "/tv/player_api.php".
        if (!path.empty() && path.front() == '/') return std::string(path);
        return "/" + std::string(trimmedPath);
    }
    return "/" + std::string(trimmedPath) + "/player_api.php";
}

}  // namespace orvane
