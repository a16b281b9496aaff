/*
 * Turns the portal's JSON replies into plain value records and gives the path those replies are
 * requested from. Control enters at a reply record or at a list of items: its static decode builds
 * the value from a decoder, and the nested parts are records with a decode of their own. How far a
 * bad value spreads depends on the record that holds it: it may blank one field, drop a part or a
 * list, or fail the whole reply. The records share no state, and encode is const, so writing a
 * value leaves it unchanged.
 */
#pragma once

// The values of the Xtream player API as the portal client reads them. Every record decodes from
// one JSON object (the list forms from an array of such objects). Portals type the same field in
// many ways, so most fields are lenient (lenient_decoding.h): a number where a text belongs becomes
// its text, an odd value of an optional field becomes absent. Only the few fields the app cannot do
// without are strict, and a list fails whole when one of its elements fails. Encoding writes the
// normalised form: every field in declaration order, absent fields left out.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/playlist/multi_playlist_configuration.h"
#include "platform/foundation/date.h"

namespace foundation {
// Forward declarations are enough here because decode and encode take these types by reference;
// code that calls them needs the full definitions.
class Decoder;
class Encoder;
}  // namespace foundation

namespace orvane {

// The account state kept after a successful sign-in.
struct XtreamAuthInfo {
    std::string status;
    // A date here, while the reply's exp_date is an optional integer, so the absent case has to be
    // settled before this record is filled.
    foundation::Date expirationDate;
    std::int64_t activeConnections = 0;
    std::int64_t maxConnections = 0;
    std::vector<XtreamOutputFormat> allowedOutputFormats;

    // Compares member by member in declaration order, so a field added later takes part without
    // any change here.
    bool operator==(const XtreamAuthInfo&) const = default;
};

// "user_info" of the account reply.
struct XtreamUserInfo {
    std::string username;
    std::string password;
    // Optional but strict: a missing message is accepted, while a number such as 5 fails the whole
    // account reply.
    std::optional<std::string> message;
    // Takes 1 or "1", but a text such as "yes" fails the reply. With 0 the record decodes as a
    // refusal: the otherwise required fields may be missing and keep their defaults, so username
    // is then empty. Check this value before relying on the others.
    std::int64_t auth = 0;
    std::string status;
    // Digits in quotes are read as a number, and null reads as absent, so callers have to handle
    // an account without this value.
    std::optional<std::int64_t> exp_date;
    // Kept as text whatever type arrives: 0 becomes "0" and false becomes "false". Code that tests
    // for a trial has to accept both spellings.
    std::optional<std::string> is_trial;
    std::optional<std::string> active_cons;
    std::optional<std::string> created_at;
    std::int64_t max_connections = 0;
    // Strict in shape: a lone text such as "ts" in place of the array fails the reply and is not
    // taken as a list of one.
    std::optional<std::vector<std::string>> allowed_output_formats;

    bool operator==(const XtreamUserInfo&) const = default;
    // Throws foundation::DecodingError when a strict field is missing or has the wrong type,
    // unless the reply is a refusal.
    static XtreamUserInfo decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// "server_info" of the account reply: the portal's address and clock.
struct XtreamServerInfo {
    std::string url;
    // Held as text, so 8080 becomes "8080". A missing or null port keeps this default, and encode
    // then writes "80" out like a port that was sent.
    std::string port = "80";
    std::optional<std::string> https_port;
    // Required: a server_info holding just a url throws, and the enclosing account reply fails
    // with it.
    std::string server_protocol;
    std::optional<std::string> rtmp_port;
    // A number here is dropped and reads as absent, whereas a number in port or rtmp_port is kept
    // as its digits.
    std::optional<std::string> timezone;
    std::optional<std::int64_t> timestamp_now;
    std::optional<std::string> time_now;
    std::optional<bool> process;
    std::optional<std::string> version;
    std::optional<std::string> revision;

    bool operator==(const XtreamServerInfo&) const = default;
    static XtreamServerInfo decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// The account reply; either part may be missing.
struct XtreamAuthResponse {
    // Optional covers a missing part only. A part that is present but breaks one of its strict
    // fields fails the whole reply, unlike the parts of XtreamVODInfo.
    std::optional<XtreamUserInfo> user_info;
    std::optional<XtreamServerInfo> server_info;

    bool operator==(const XtreamAuthResponse&) const = default;
    static XtreamAuthResponse decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// One item of "get_live_streams".
struct XtreamChannelResponse {
    std::optional<std::int64_t> num;
    // A name that is not a text, such as 24 or an array, becomes absent and the channel stays in
    // the list, so code that shows channels needs a fallback.
    std::optional<std::string> name;
    std::optional<std::string> stream_type;
    // Takes whole numbers and texts of digits with an optional sign. "12a", 12.5 and
    // 9223372036854775808, one above the int64 maximum, become absent and are not cut or clamped,
    // so test for a value before building anything from the id.
    std::optional<std::int64_t> stream_id;
    std::optional<std::string> stream_icon;
    // Keeps the text of other simple values, so the numeric id 5021 stays usable as "5021". It
    // also means false arrives as the text "false", not as absent.
    std::optional<std::string> epg_channel_id;
    std::optional<std::string> added;
    std::optional<std::string> category_name;
    std::optional<std::string> category_id;
    std::optional<std::string> series_no;
    std::optional<std::string> live;
    std::optional<std::string> container_extension;
    std::optional<std::string> custom_sid;
    std::optional<std::string> direct_source;
    // An integer, while tv_archive_duration beside it is text: "1" and 1.0 both give 1, but the
    // JSON value true gives absent.
    std::optional<std::int64_t> tv_archive;
    std::optional<std::string> tv_archive_duration;
    std::optional<std::string> tv_language;
    std::optional<std::string> tv_country;
    std::optional<std::int64_t> is_adult;

    // Also covers absent fields: two absent values are equal, and an absent value differs from a
    // present zero or empty text.
    bool operator==(const XtreamChannelResponse&) const = default;
    static XtreamChannelResponse decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// One live, movie or series category.
struct XtreamCategory {
    // A missing or null id keeps "0", so "0" may mean that the portal sent none. Numeric ids
    // become text, 5 giving "5", which matches the text category_id of channels, movies and
    // series.
    std::string category_id = "0";
    // Strict: a category whose name is missing or is a number throws, and a list containing it is
    // lost as a whole.
    std::string category_name;
    // "3" reads as 3, while an unreadable text such as "x" becomes absent, which stays distinct
    // from a parent of 0.
    std::optional<std::int64_t> parent_id;

    bool operator==(const XtreamCategory&) const = default;
    static XtreamCategory decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// One movie of "get_vod_streams".
struct XtreamVODItem {
    std::optional<std::int64_t> num;
    std::optional<std::string> name;
    std::optional<std::string> stream_type;
    std::optional<std::int64_t> stream_id;
    std::optional<std::string> stream_icon;
    std::optional<std::string> cover_big;
    std::optional<std::string> movie_image;
    // Text, with numbers converted: 7.5 gives "7.5", and 8.0 gives "8" without the decimal zero.
    // The series item treats its rating differently.
    std::optional<std::string> rating;
    // Accepts a number or a numeric text, so "4.1" gives 4.1. A text with a leading blank or with
    // letters becomes absent.
    std::optional<double> rating_5based;
    std::optional<std::string> added;
    std::optional<std::string> category_name;
    std::optional<std::string> category_id;
    std::optional<std::string> container_extension;
    std::optional<std::string> custom_sid;
    std::optional<std::string> direct_source;
    std::optional<std::string> tmdb;
    std::optional<std::string> trailer;
    std::optional<std::int64_t> is_adult;

    bool operator==(const XtreamVODItem&) const = default;
    static XtreamVODItem decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// One series of "get_series".
struct XtreamSeriesItem {
    std::optional<std::int64_t> num;
    std::optional<std::string> name;
    std::optional<std::int64_t> series_id;
    std::optional<std::string> cover;
    std::optional<std::string> plot;
    std::optional<std::string> cast;
    std::optional<std::string> director;
    std::optional<std::string> genre;
    std::optional<std::string> release_date;
    std::optional<std::string> last_modified;
    // Only a text is kept here: "7" stays, while the number 7.5 becomes absent instead of being
    // converted as a movie's rating is.
    std::optional<std::string> rating;
    std::optional<double> rating_5based;
    // Needs an array: a single address sent as a plain text becomes absent, not a list of one.
    std::optional<std::vector<std::string>> backdrop_path;
    std::optional<std::string> youtube_trailer;
    std::optional<std::string> episode_run_time;
    std::optional<std::string> category_id;
    std::optional<std::string> category_name;
    std::optional<std::string> tmdb;
    std::optional<std::int64_t> is_adult;

    bool operator==(const XtreamSeriesItem&) const = default;
    static XtreamSeriesItem decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// The video stream as the portal's media probe describes it.
struct XtreamVideoInfo {
    std::optional<std::int64_t> index;
    std::optional<std::string> codec_name;
    std::optional<std::string> codec_long_name;
    // A numeric profile such as 100 is dropped, not converted to text.
    std::optional<std::string> profile;
    std::optional<std::string> codec_type;
    std::optional<std::string> codec_time_base;
    std::optional<std::string> codec_tag_string;
    std::optional<std::string> codec_tag;
    // Reads "1920" and 1920 alike, so a portal may quote one dimension and not the other.
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<std::int64_t> coded_width;
    std::optional<std::int64_t> coded_height;
    std::optional<std::int64_t> has_b_frames;
    std::optional<std::string> sample_aspect_ratio;
    std::optional<std::string> display_aspect_ratio;
    std::optional<std::string> pix_fmt;
    std::optional<std::int64_t> level;
    std::optional<std::string> color_range;
    std::optional<std::string> color_space;
    std::optional<std::string> color_transfer;
    std::optional<std::string> color_primaries;
    std::optional<std::string> chroma_location;
    std::optional<std::int64_t> refs;
    std::optional<std::string> is_avc;
    std::optional<std::string> nal_length_size;
    std::optional<std::string> r_frame_rate;
    std::optional<std::string> avg_frame_rate;
    std::optional<std::string> time_base;
    std::optional<std::int64_t> start_pts;
    std::optional<std::string> start_time;
    std::optional<std::int64_t> duration_ts;
    std::optional<std::string> duration;
    std::optional<std::string> bit_rate;
    std::optional<std::string> bits_per_raw_sample;
    std::optional<std::string> nb_frames;

    bool operator==(const XtreamVideoInfo&) const = default;
    static XtreamVideoInfo decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// The audio stream as the portal's media probe describes it.
struct XtreamAudioInfo {
    std::optional<std::int64_t> index;
    std::optional<std::string> codec_name;
    std::optional<std::string> codec_long_name;
    std::optional<std::string> profile;
    std::optional<std::string> codec_type;
    std::optional<std::string> codec_time_base;
    std::optional<std::string> codec_tag_string;
    std::optional<std::string> codec_tag;
    std::optional<std::string> sample_fmt;
    std::optional<std::string> sample_rate;
    std::optional<std::int64_t> channels;
    std::optional<std::string> channel_layout;
    std::optional<std::int64_t> bits_per_sample;
    std::optional<std::string> r_frame_rate;
    std::optional<std::string> avg_frame_rate;
    std::optional<std::string> time_base;
    std::optional<std::int64_t> start_pts;
    std::optional<std::string> start_time;
    std::optional<std::int64_t> duration_ts;
    std::optional<std::string> duration;
    std::optional<std::string> bit_rate;
    std::optional<std::string> max_bit_rate;
    std::optional<std::string> nb_frames;

    bool operator==(const XtreamAudioInfo&) const = default;
    static XtreamAudioInfo decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// "info" of "get_vod_info".
struct XtreamVODDetails {
    std::optional<std::string> kinopoisk_url;
    std::optional<std::string> tmdb_id;
    std::optional<std::string> name;
    std::optional<std::string> o_name;
    std::optional<std::string> cover_big;
    std::optional<std::string> movie_image;
    std::optional<std::string> releasedate;
    std::optional<std::string> episode_run_time;
    std::optional<std::string> youtube_trailer;
    std::optional<std::string> director;
    std::optional<std::string> actors;
    std::optional<std::string> cast;
    std::optional<std::string> description;
    std::optional<std::string> plot;
    std::optional<std::string> age;
    std::optional<std::string> mpaa_rating;
    std::optional<std::string> rating;
    std::optional<double> rating_5based;
    std::optional<std::string> country;
    std::optional<std::string> genre;
    std::optional<std::vector<std::string>> backdrop_path;
    std::optional<std::int64_t> duration_secs;
    std::optional<std::string> duration;
    std::optional<XtreamVideoInfo> video;
    // Portals may send an empty array where there is no stream data; it reads as absent and the
    // rest of the details survive.
    std::optional<XtreamAudioInfo> audio;
    std::optional<std::int64_t> bitrate;
    // Needs 64 bits: a film of 6000000000 bytes is beyond the 32-bit range.
    std::optional<std::int64_t> size_bytes;

    bool operator==(const XtreamVODDetails&) const = default;
    static XtreamVODDetails decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// "movie_data" of "get_vod_info".
struct XtreamMovieData {
    std::optional<std::int64_t> stream_id;
    std::optional<std::string> name;
    std::optional<std::string> title;
    // Dropped when it arrives as a number, whereas the year of XtreamEpisodeData turns 2019 into
    // "2019".
    std::optional<std::string> year;
    std::optional<std::string> releaseDate;
    std::optional<std::string> plot;
    std::optional<std::string> cast;
    std::optional<std::string> director;
    std::optional<std::string> genre;
    std::optional<std::string> cover;
    std::optional<std::vector<std::string>> backdrop_path;
    std::optional<std::string> youtube_trailer;
    // A number here but text in XtreamVODDetails, so the two ratings of one reply cannot be
    // compared directly.
    std::optional<double> rating;
    std::optional<std::string> container_extension;
    std::optional<std::int64_t> size_bytes;

    bool operator==(const XtreamMovieData&) const = default;
    static XtreamMovieData decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// The reply of "get_vod_info"; a part of the wrong shape reads as missing.
struct XtreamVODInfo {
    // Each part fails on its own: an empty array for info leaves movie_data readable, and the
    // reverse holds too.
    std::optional<XtreamVODDetails> info;
    std::optional<XtreamMovieData> movie_data;

    bool operator==(const XtreamVODInfo&) const = default;
    static XtreamVODInfo decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// One season of "get_series_info"; its texts are strict.
struct XtreamSeason {
    std::optional<std::string> air_date;
    std::optional<std::int64_t> episode_count;
    std::optional<std::int64_t> id;
    std::optional<std::string> name;
    std::optional<std::string> overview;
    // Integers stay lenient even though the texts of a season are strict: "1" reads as 1.
    std::optional<std::int64_t> season_number;
    std::optional<std::string> cover;
    std::optional<std::string> cover_big;

    bool operator==(const XtreamSeason&) const = default;
    static XtreamSeason decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// One subtitle of an episode; its texts are strict.
struct XtreamSubtitle {
    // A number here fails the subtitle, and the episode then loses its whole subtitle list.
    std::optional<std::string> name;
    std::optional<std::string> path;
    std::optional<std::string> lang;

    bool operator==(const XtreamSubtitle&) const = default;
    static XtreamSubtitle decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// "info" of an episode.
struct XtreamEpisodeInfo {
    std::optional<std::string> air_date;
    std::optional<std::string> crew;
    std::optional<double> rating;
    std::optional<std::int64_t> id;
    std::optional<std::string> movie_image;
    std::optional<std::string> plot;
    std::optional<std::string> releasedate;
    // First choice for the season key when the episodes arrive as per-season arrays; only the
    // first episode of an array is asked.
    std::optional<std::int64_t> season;
    std::optional<std::int64_t> episode_num;
    std::optional<std::string> title;
    std::optional<std::int64_t> duration_secs;
    std::optional<std::string> duration;
    std::optional<XtreamVideoInfo> video;
    std::optional<XtreamAudioInfo> audio;
    std::optional<std::int64_t> bitrate;

    bool operator==(const XtreamEpisodeInfo&) const = default;
    static XtreamEpisodeInfo decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// "movie_data" of an episode.
struct XtreamEpisodeData {
    std::optional<std::int64_t> stream_id;
    std::optional<std::string> name;
    std::optional<std::string> title;
    std::optional<std::string> year;
    std::optional<std::string> releaseDate;
    std::optional<std::string> plot;
    std::optional<std::string> cast;
    std::optional<std::string> director;
    std::optional<std::string> genre;
    std::optional<std::string> cover;
    std::optional<double> rating;
    std::optional<std::string> container_extension;
    std::optional<std::int64_t> size_bytes;

    bool operator==(const XtreamEpisodeData&) const = default;
    static XtreamEpisodeData decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// One episode of "get_series_info".
struct XtreamEpisode {
    // Text, so 9001 becomes "9001"; a movie's stream_id is an integer instead.
    std::optional<std::string> id;
    // Second choice for the season key of a per-season array, used when the first episode's info
    // gives no season.
    std::optional<std::int64_t> episode_num;
    std::optional<std::string> title;
    std::optional<std::string> container_extension;
    std::optional<XtreamEpisodeInfo> info;
    std::optional<XtreamEpisodeData> movie_data;
    // Absent also when one subtitle failed to decode, so absence does not prove that the portal
    // listed none.
    std::optional<std::vector<XtreamSubtitle>> subtitles;

    bool operator==(const XtreamEpisode&) const = default;
    static XtreamEpisode decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// "info" of "get_series_info".
struct XtreamSeriesDetails {
    std::optional<std::string> name;
    std::optional<std::string> title;
    std::optional<std::string> year;
    std::optional<std::string> cover;
    std::optional<std::string> plot;
    std::optional<std::string> cast;
    std::optional<std::string> director;
    std::optional<std::string> genre;
    std::optional<std::string> release_date;
    std::optional<std::string> last_modified;
    std::optional<std::string> rating;
    std::optional<double> rating_5based;
    std::optional<std::vector<std::string>> backdrop_path;
    std::optional<std::string> youtube_trailer;
    std::optional<std::string> episode_run_time;
    std::optional<std::string> category_id;
    std::optional<std::string> tmdb;

    bool operator==(const XtreamSeriesDetails&) const = default;
    static XtreamSeriesDetails decode(foundation::Decoder& decoder);
    void encode(foundation::Encoder& encoder) const;
};

// The reply of "get_series_info". A season that fails fails the reply; episodes arrive
// keyed by season or as per-season arrays and are always held keyed by season.
struct XtreamSeriesInfo {
    // An empty array gives a present, empty list. An object in place of the array throws, as does
    // a season with a numeric name.
    std::optional<std::vector<XtreamSeason>> seasons;
    std::optional<XtreamSeriesDetails> info;
    // Keys are texts and the map sorts them as such, so "10" comes before "2"; sort by number
    // before showing seasons. An empty object gives a present, empty map, while an empty array or
    // a list with one bad episode gives absent.
    std::optional<std::map<std::string, std::vector<XtreamEpisode>>> episodes;

    bool operator==(const XtreamSeriesInfo&) const = default;
    static XtreamSeriesInfo decode(foundation::Decoder& decoder);
    // Writes episodes as an object keyed by season even when they were read from arrays, so the
    // derived keys become part of the output.
    void encode(foundation::Encoder& encoder) const;
};

// The path of the player API below a server address: "/player_api.php" appended to the path
// unless the path already ends with it (in any letter case).
std::string playerAPIPath(std::string_view path);

}  // namespace orvane
