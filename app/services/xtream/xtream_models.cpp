#include "app/services/xtream/xtream_models.h"

#include "app/services/xtream/lenient_decoding.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/text.h"

namespace orvane {

namespace {

std::optional<std::string> text(const foundation::KeyedDecodingContainer& c, std::string_view key) {
    return c.decodeIfPresent<std::string>(key);
}

// A required id that portals send as a string or a number; a missing or unusable value fails with
// the decoder's own error for a text.
std::string requiredLenientText(const foundation::KeyedDecodingContainer& c, std::string_view key) {
    if (auto value = decodeLenientText(c, key)) return *value;
    return c.decode<std::string>(key);
}

}  // namespace

XtreamUserInfo XtreamUserInfo::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XtreamUserInfo v;
    v.username = decodeLenientText(c, "username");
    v.message = text(c, "message");
    v.auth = decodeLenientInt(c, "auth").value_or(0);
    v.status = text(c, "status").value_or("");
    v.exp_date = decodeLenientInt(c, "exp_date");
    if (const auto* trial = c.find("is_trial")) {
        if (auto b = trial->boolValue())
            v.is_trial = *b;
        else if (auto n = decodeLenientInt(c, "is_trial"))
            v.is_trial = *n != 0;
    }
    // Portals send the connection count as text or as a number.
    v.active_cons = decodeLenientText(c, "active_cons");
    v.created_at = decodeLenientInt(c, "created_at");
    v.max_connections = decodeLenientInt(c, "max_connections").value_or(0);
    v.allowed_output_formats = c.decodeIfPresent<std::vector<std::string>>("allowed_output_formats");
    return v;
}

XtreamServerInfo XtreamServerInfo::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XtreamServerInfo v;
    v.url = decodeLenientText(c, "url");
    v.port = decodeLenientText(c, "port");
    v.https_port = decodeLenientText(c, "https_port");
    v.server_protocol = decodeLenientText(c, "server_protocol");
    v.timezone = text(c, "timezone");
    v.timestamp_now = decodeLenientInt(c, "timestamp_now");
    v.time_now = text(c, "time_now");
    return v;
}

XtreamAuthResponse XtreamAuthResponse::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XtreamAuthResponse v;
    v.user_info = decodePartIfPresent<XtreamUserInfo>(c, "user_info");
    v.server_info = decodePartIfPresent<XtreamServerInfo>(c, "server_info");
    return v;
}

XtreamCategory XtreamCategory::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XtreamCategory v;
    v.category_id = requiredLenientText(c, "category_id");
    v.category_name = c.decode<std::string>("category_name");
    v.parent_id = decodeLenientInt(c, "parent_id");
    return v;
}

XtreamChannelResponse XtreamChannelResponse::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XtreamChannelResponse v;
    v.num = decodeLenientInt(c, "num");
    v.name = text(c, "name");
    v.stream_type = text(c, "stream_type");
    v.stream_id = decodeLenientInt(c, "stream_id");
    v.stream_icon = text(c, "stream_icon");
    v.epg_channel_id = text(c, "epg_channel_id");
    v.added = decodeLenientText(c, "added");
    v.category_name = text(c, "category_name");
    v.category_id = decodeLenientText(c, "category_id");
    v.series_no = decodeLenientText(c, "series_no");
    v.live = decodeLenientText(c, "live");
    v.container_extension = text(c, "container_extension");
    v.custom_sid = decodeLenientText(c, "custom_sid");
    v.direct_source = text(c, "direct_source");
    v.tv_archive = decodeLenientInt(c, "tv_archive");
    v.tv_archive_duration = decodeLenientText(c, "tv_archive_duration");
    v.tv_language = text(c, "tv_language");
    v.tv_country = text(c, "tv_country");
    v.is_adult = decodeLenientInt(c, "is_adult");
    return v;
}

XtreamVODItem XtreamVODItem::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XtreamVODItem v;
    v.num = decodeLenientInt(c, "num");
    v.name = text(c, "name");
    v.title = text(c, "title");
    v.stream_type = text(c, "stream_type");
    v.stream_id = decodeLenientInt(c, "stream_id");
    v.stream_icon = text(c, "stream_icon");
    v.rating = decodeLenientText(c, "rating");
    v.rating_5based = decodeLenientDouble(c, "rating_5based");
    v.added = decodeLenientText(c, "added");
    v.category_id = decodeLenientText(c, "category_id");
    v.container_extension = text(c, "container_extension");
    v.custom_sid = decodeLenientText(c, "custom_sid");
    v.direct_source = text(c, "direct_source");
    v.tmdb = decodeLenientText(c, "tmdb");
    v.year = decodeLenientText(c, "year");
    v.is_adult = decodeLenientInt(c, "is_adult");
    return v;
}

XtreamSeriesItem XtreamSeriesItem::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XtreamSeriesItem v;
    v.num = decodeLenientInt(c, "num");
    v.name = text(c, "name");
    v.series_id = decodeLenientInt(c, "series_id");
    v.cover = text(c, "cover");
    v.plot = text(c, "plot");
    v.cast = text(c, "cast");
    v.director = text(c, "director");
    v.genre = text(c, "genre");
    v.releaseDate = text(c, "releaseDate");
    v.last_modified = decodeLenientText(c, "last_modified");
    v.rating = decodeLenientText(c, "rating");
    v.rating_5based = decodeLenientDouble(c, "rating_5based");
    v.backdrop_path = decodeLenientTextList(c, "backdrop_path");
    v.youtube_trailer = text(c, "youtube_trailer");
    v.episode_run_time = decodeLenientText(c, "episode_run_time");
    v.category_id = decodeLenientText(c, "category_id");
    return v;
}

XtreamVODDetails XtreamVODDetails::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XtreamVODDetails v;
    v.name = text(c, "name");
    v.o_name = text(c, "o_name");
    v.movie_image = text(c, "movie_image");
    v.cover_big = text(c, "cover_big");
    v.plot = text(c, "plot");
    v.cast = text(c, "cast");
    v.director = text(c, "director");
    v.genre = text(c, "genre");
    v.releasedate = text(c, "releasedate");
    v.duration = text(c, "duration");
    v.duration_secs = decodeLenientInt(c, "duration_secs");
    v.rating = decodeLenientText(c, "rating");
    v.tmdb_id = decodeLenientText(c, "tmdb_id");
    v.backdrop_path = decodeLenientTextList(c, "backdrop_path");
    v.youtube_trailer = text(c, "youtube_trailer");
    return v;
}

XtreamMovieData XtreamMovieData::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XtreamMovieData v;
    v.stream_id = decodeLenientInt(c, "stream_id");
    v.name = text(c, "name");
    v.added = decodeLenientText(c, "added");
    v.category_id = decodeLenientText(c, "category_id");
    v.container_extension = text(c, "container_extension");
    v.custom_sid = decodeLenientText(c, "custom_sid");
    v.direct_source = text(c, "direct_source");
    return v;
}

XtreamVODInfo XtreamVODInfo::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XtreamVODInfo v;
    v.info = decodePartIfPresent<XtreamVODDetails>(c, "info");
    v.movie_data = decodePartIfPresent<XtreamMovieData>(c, "movie_data");
    return v;
}

XtreamSeason XtreamSeason::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XtreamSeason v;
    v.id = decodeLenientInt(c, "id");
    v.season_number = decodeLenientInt(c, "season_number");
    v.name = text(c, "name");
    v.episode_count = decodeLenientInt(c, "episode_count");
    v.air_date = text(c, "air_date");
    v.overview = text(c, "overview");
    v.cover = text(c, "cover");
    v.cover_big = text(c, "cover_big");
    return v;
}

XtreamEpisodeInfo XtreamEpisodeInfo::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XtreamEpisodeInfo v;
    v.movie_image = text(c, "movie_image");
    v.plot = text(c, "plot");
    v.releasedate = text(c, "releasedate");
    v.rating = decodeLenientText(c, "rating");
    v.duration = text(c, "duration");
    v.duration_secs = decodeLenientInt(c, "duration_secs");
    return v;
}

XtreamEpisode XtreamEpisode::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XtreamEpisode v;
    v.id = decodeLenientText(c, "id");
    v.episode_num = decodeLenientInt(c, "episode_num");
    v.title = text(c, "title");
    v.container_extension = text(c, "container_extension");
    v.info = decodePartIfPresent<XtreamEpisodeInfo>(c, "info");
    v.season = decodeLenientInt(c, "season");
    v.added = decodeLenientText(c, "added");
    v.direct_source = text(c, "direct_source");
    return v;
}

XtreamSeriesDetails XtreamSeriesDetails::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XtreamSeriesDetails v;
    v.name = text(c, "name");
    v.cover = text(c, "cover");
    v.plot = text(c, "plot");
    v.cast = text(c, "cast");
    v.director = text(c, "director");
    v.genre = text(c, "genre");
    v.releaseDate = text(c, "releaseDate");
    v.rating = decodeLenientText(c, "rating");
    v.backdrop_path = decodeLenientTextList(c, "backdrop_path");
    v.youtube_trailer = text(c, "youtube_trailer");
    v.episode_run_time = decodeLenientText(c, "episode_run_time");
    v.category_id = decodeLenientText(c, "category_id");
    return v;
}

XtreamSeriesInfo XtreamSeriesInfo::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    XtreamSeriesInfo v;
    v.seasons = decodePartIfPresent<std::vector<XtreamSeason>>(c, "seasons");
    v.info = decodePartIfPresent<XtreamSeriesDetails>(c, "info");
    if (!isAbsentPart(c, "episodes")) {
        const foundation::JSONValue* episodes = c.find("episodes");
        if (episodes->isArray()) {
            // Some portals send the seasons' episode lists as an array: season n is element n-1.
            auto list = c.decode<std::vector<std::vector<XtreamEpisode>>>("episodes");
            std::map<std::string, std::vector<XtreamEpisode>> bySeason;
            for (std::size_t i = 0; i < list.size(); ++i) bySeason[std::to_string(i + 1)] = std::move(list[i]);
            v.episodes = std::move(bySeason);
        } else {
            v.episodes = c.decode<std::map<std::string, std::vector<XtreamEpisode>>>("episodes");
        }
    }
    return v;
}

std::string playerAPIPath(std::string_view path) {
    std::size_t start = 0;
    std::size_t end = path.size();
    while (start < end && path[start] == '/') ++start;
    while (end > start && path[end - 1] == '/') --end;
    std::string_view trimmedPath = path.substr(start, end - start);
    if (trimmedPath.empty()) return "/player_api.php";
    constexpr std::string_view script = "player_api.php";
    std::string lower = foundation::lowercased(trimmedPath);
    if (lower.size() >= script.size() && lower.compare(lower.size() - script.size(), script.size(), script) == 0) {
        if (!path.empty() && path.front() == '/') return std::string(path);
        return "/" + std::string(trimmedPath);
    }
    return "/" + std::string(trimmedPath) + "/player_api.php";
}

}  // namespace orvane
