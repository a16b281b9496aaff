#pragma once

// The values of the Xtream player API as the portal client reads them. Every model decodes from
// one JSON object (the list forms from an array of such objects); integers are read leniently
// (numbers or decimal strings), and a malformed body fails with the decoder's standard errors.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/playlist/multi_playlist_configuration.h"
#include "platform/foundation/date.h"

namespace foundation {
class Decoder;
}

namespace orvane {

// The account state kept after a successful sign-in.
struct XtreamAuthInfo {
    std::string status;
    foundation::Date expirationDate;
    std::int64_t activeConnections = 0;
    std::int64_t maxConnections = 0;
    std::vector<XtreamOutputFormat> allowedOutputFormats;

    bool operator==(const XtreamAuthInfo&) const = default;
};

// "user_info" of the account reply.
struct XtreamUserInfo {
    std::optional<std::string> username;
    std::optional<std::string> message;
    std::int64_t auth = 0;  // 1 for a valid account; absent counts as 0
    std::string status;     // "Active", "Expired", ...; empty when not sent
    std::optional<std::int64_t> exp_date;  // seconds since 1970
    std::optional<bool> is_trial;
    std::optional<std::string> active_cons;
    std::optional<std::int64_t> created_at;
    std::int64_t max_connections = 0;
    std::optional<std::vector<std::string>> allowed_output_formats;

    bool operator==(const XtreamUserInfo&) const = default;
    static XtreamUserInfo decode(foundation::Decoder& decoder);
};

// "server_info" of the account reply: the portal's address and clock.
struct XtreamServerInfo {
    std::optional<std::string> url;
    std::optional<std::string> port;
    std::optional<std::string> https_port;
    std::optional<std::string> server_protocol;
    std::optional<std::string> timezone;
    std::optional<std::int64_t> timestamp_now;
    std::optional<std::string> time_now;

    bool operator==(const XtreamServerInfo&) const = default;
    static XtreamServerInfo decode(foundation::Decoder& decoder);
};

// The account reply; either part may be missing.
struct XtreamAuthResponse {
    std::optional<XtreamUserInfo> user_info;
    std::optional<XtreamServerInfo> server_info;

    bool operator==(const XtreamAuthResponse&) const = default;
    static XtreamAuthResponse decode(foundation::Decoder& decoder);
};

// One live, movie or series category.
struct XtreamCategory {
    std::string category_id;
    std::string category_name;
    std::optional<std::int64_t> parent_id;

    bool operator==(const XtreamCategory&) const = default;
    static XtreamCategory decode(foundation::Decoder& decoder);
};

// One item of "get_live_streams".
struct XtreamChannelResponse {
    std::optional<std::int64_t> num;
    std::optional<std::string> name;
    std::optional<std::string> stream_type;
    std::optional<std::int64_t> stream_id;
    std::optional<std::string> stream_icon;
    std::optional<std::string> epg_channel_id;
    std::optional<std::string> added;
    std::optional<std::string> category_name;
    std::optional<std::string> category_id;
    std::optional<std::string> series_no;
    std::optional<std::string> live;
    std::optional<std::string> container_extension;
    std::optional<std::string> custom_sid;
    std::optional<std::string> direct_source;
    std::optional<std::int64_t> tv_archive;
    std::optional<std::string> tv_archive_duration;
    std::optional<std::string> tv_language;
    std::optional<std::string> tv_country;
    std::optional<std::int64_t> is_adult;

    bool operator==(const XtreamChannelResponse&) const = default;
    static XtreamChannelResponse decode(foundation::Decoder& decoder);
};

// One item of "get_vod_streams".
struct XtreamVODItem {
    std::optional<std::int64_t> num;
    std::optional<std::string> name;
    std::optional<std::string> title;
    std::optional<std::string> stream_type;
    std::optional<std::int64_t> stream_id;
    std::optional<std::string> stream_icon;
    std::optional<std::string> rating;
    std::optional<double> rating_5based;
    std::optional<std::string> added;
    std::optional<std::string> category_id;
    std::optional<std::string> container_extension;
    std::optional<std::string> custom_sid;
    std::optional<std::string> direct_source;
    std::optional<std::string> tmdb;
    std::optional<std::string> year;
    std::optional<std::int64_t> is_adult;

    bool operator==(const XtreamVODItem&) const = default;
    static XtreamVODItem decode(foundation::Decoder& decoder);
};

// One item of "get_series".
struct XtreamSeriesItem {
    std::optional<std::int64_t> num;
    std::optional<std::string> name;
    std::optional<std::int64_t> series_id;
    std::optional<std::string> cover;
    std::optional<std::string> plot;
    std::optional<std::string> cast;
    std::optional<std::string> director;
    std::optional<std::string> genre;
    std::optional<std::string> releaseDate;
    std::optional<std::string> last_modified;
    std::optional<std::string> rating;
    std::optional<double> rating_5based;
    std::optional<std::vector<std::string>> backdrop_path;
    std::optional<std::string> youtube_trailer;
    std::optional<std::string> episode_run_time;
    std::optional<std::string> category_id;

    bool operator==(const XtreamSeriesItem&) const = default;
    static XtreamSeriesItem decode(foundation::Decoder& decoder);
};

// "info" of "get_vod_info".
struct XtreamVODDetails {
    std::optional<std::string> name;
    std::optional<std::string> o_name;
    std::optional<std::string> movie_image;
    std::optional<std::string> cover_big;
    std::optional<std::string> plot;
    std::optional<std::string> cast;
    std::optional<std::string> director;
    std::optional<std::string> genre;
    std::optional<std::string> releasedate;
    std::optional<std::string> duration;
    std::optional<std::int64_t> duration_secs;
    std::optional<std::string> rating;
    std::optional<std::string> tmdb_id;
    std::optional<std::vector<std::string>> backdrop_path;
    std::optional<std::string> youtube_trailer;

    bool operator==(const XtreamVODDetails&) const = default;
    static XtreamVODDetails decode(foundation::Decoder& decoder);
};

// "movie_data" of "get_vod_info".
struct XtreamMovieData {
    std::optional<std::int64_t> stream_id;
    std::optional<std::string> name;
    std::optional<std::string> added;
    std::optional<std::string> category_id;
    std::optional<std::string> container_extension;
    std::optional<std::string> custom_sid;
    std::optional<std::string> direct_source;

    bool operator==(const XtreamMovieData&) const = default;
    static XtreamMovieData decode(foundation::Decoder& decoder);
};

// The reply of "get_vod_info".
struct XtreamVODInfo {
    std::optional<XtreamVODDetails> info;
    std::optional<XtreamMovieData> movie_data;

    bool operator==(const XtreamVODInfo&) const = default;
    static XtreamVODInfo decode(foundation::Decoder& decoder);
};

// One season of "get_series_info".
struct XtreamSeason {
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> season_number;
    std::optional<std::string> name;
    std::optional<std::int64_t> episode_count;
    std::optional<std::string> air_date;
    std::optional<std::string> overview;
    std::optional<std::string> cover;
    std::optional<std::string> cover_big;

    bool operator==(const XtreamSeason&) const = default;
    static XtreamSeason decode(foundation::Decoder& decoder);
};

// "info" of an episode.
struct XtreamEpisodeInfo {
    std::optional<std::string> movie_image;
    std::optional<std::string> plot;
    std::optional<std::string> releasedate;
    std::optional<std::string> rating;
    std::optional<std::string> duration;
    std::optional<std::int64_t> duration_secs;

    bool operator==(const XtreamEpisodeInfo&) const = default;
    static XtreamEpisodeInfo decode(foundation::Decoder& decoder);
};

// One episode of "get_series_info".
struct XtreamEpisode {
    std::optional<std::string> id;  // the stream id of the episode, as text
    std::optional<std::int64_t> episode_num;
    std::optional<std::string> title;
    std::optional<std::string> container_extension;
    std::optional<XtreamEpisodeInfo> info;
    std::optional<std::int64_t> season;
    std::optional<std::string> added;
    std::optional<std::string> direct_source;

    bool operator==(const XtreamEpisode&) const = default;
    static XtreamEpisode decode(foundation::Decoder& decoder);
};

// "info" of "get_series_info".
struct XtreamSeriesDetails {
    std::optional<std::string> name;
    std::optional<std::string> cover;
    std::optional<std::string> plot;
    std::optional<std::string> cast;
    std::optional<std::string> director;
    std::optional<std::string> genre;
    std::optional<std::string> releaseDate;
    std::optional<std::string> rating;
    std::optional<std::vector<std::string>> backdrop_path;
    std::optional<std::string> youtube_trailer;
    std::optional<std::string> episode_run_time;
    std::optional<std::string> category_id;

    bool operator==(const XtreamSeriesDetails&) const = default;
    static XtreamSeriesDetails decode(foundation::Decoder& decoder);
};

// The reply of "get_series_info". Episodes are keyed by season number as the portal writes it.
struct XtreamSeriesInfo {
    std::optional<std::vector<XtreamSeason>> seasons;
    std::optional<XtreamSeriesDetails> info;
    std::optional<std::map<std::string, std::vector<XtreamEpisode>>> episodes;

    bool operator==(const XtreamSeriesInfo&) const = default;
    static XtreamSeriesInfo decode(foundation::Decoder& decoder);
};

// The path of the player API below a server address: "/player_api.php" appended to the path
// unless the path already ends with it (in any letter case).
std::string playerAPIPath(std::string_view path);

}  // namespace orvane
