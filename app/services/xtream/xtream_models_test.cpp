#include "app/services/xtream/xtream_models.h"

#include <gtest/gtest.h>

#include "platform/foundation/json_coder.h"

namespace orvane {
namespace {

template <class T>
T decoded(std::string_view json) {
    return foundation::JSONDecoder().decode<T>(json);
}

TEST(XtreamModelsTest, LiveStreamItemReadsNumbersSentAsTexts) {
    // The shape portals really send: ids and flags as strings, null guide ids, extra members.
    auto items = decoded<std::vector<XtreamChannelResponse>>(R"([
      {"num":"1","name":"BBC One HD","stream_type":"live","stream_id":"1001","stream_icon":"http://img/1.png",
       "epg_channel_id":"bbc1.uk","added":"1700000000","category_id":"12","custom_sid":"","tv_archive":"1",
       "direct_source":"","tv_archive_duration":"7","is_adult":"0","thumbnail":""},
      {"num":2,"name":"Movies 24","stream_id":1002,"epg_channel_id":null,"category_id":7,
       "tv_archive":0,"tv_archive_duration":0,"is_adult":1,"container_extension":"m3u8"}
    ])");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].num, 1);
    EXPECT_EQ(items[0].stream_id, 1001);
    EXPECT_EQ(items[0].tv_archive, 1);
    EXPECT_EQ(items[0].tv_archive_duration, "7");
    EXPECT_EQ(items[0].is_adult, 0);
    EXPECT_EQ(items[0].category_id, "12");
    EXPECT_EQ(items[0].epg_channel_id, "bbc1.uk");
    EXPECT_EQ(items[1].stream_id, 1002);
    EXPECT_EQ(items[1].epg_channel_id, std::nullopt);
    EXPECT_EQ(items[1].category_id, "7");
    EXPECT_EQ(items[1].tv_archive_duration, "0");
    EXPECT_EQ(items[1].is_adult, 1);
    EXPECT_EQ(items[1].container_extension, "m3u8");
}

TEST(XtreamModelsTest, OneOddIntegerDoesNotFailTheItem) {
    auto item = decoded<XtreamChannelResponse>(R"({"name":"X","stream_id":"12a","tv_archive":true,"num":1.5})");
    EXPECT_EQ(item.name, "X");
    EXPECT_EQ(item.stream_id, std::nullopt);
    EXPECT_EQ(item.tv_archive, std::nullopt);
    EXPECT_EQ(item.num, std::nullopt);
}

TEST(XtreamModelsTest, ATextFieldOfTheWrongTypeFailsWithItsPath) {
    try {
        decoded<std::vector<XtreamChannelResponse>>(R"([{"name":"A","stream_id":1},{"name":5,"stream_id":2}])");
        FAIL() << "expected a decoding error";
    } catch (const foundation::DecodingError& error) {
        EXPECT_EQ(error.kind(), foundation::DecodingError::Kind::typeMismatch);
        EXPECT_EQ(error.typeName(), "String");
        EXPECT_EQ(foundation::codingPathText(error.codingPath()), "Index 1.name");
    }
}

TEST(XtreamModelsTest, AccountReplyWithStringsAndMissingParts) {
    auto reply = decoded<XtreamAuthResponse>(R"({
      "user_info":{"username":"u","password":"p","message":"Welcome","auth":1,"status":"Active",
                   "exp_date":"1767225600","is_trial":"0","active_cons":"1","created_at":"1600000000",
                   "max_connections":"2","allowed_output_formats":["m3u8","ts","rtmp"]},
      "server_info":{"url":"portal.example","port":"8080","https_port":"443","server_protocol":"http",
                     "timezone":"Europe/London","timestamp_now":1700000000,"time_now":"2023-11-14 22:13:20"}})");
    ASSERT_TRUE(reply.user_info);
    EXPECT_EQ(reply.user_info->auth, 1);
    EXPECT_EQ(reply.user_info->exp_date, 1767225600);
    EXPECT_EQ(reply.user_info->max_connections, 2);
    EXPECT_EQ(reply.user_info->is_trial, false);
    EXPECT_EQ(reply.user_info->allowed_output_formats, (std::vector<std::string>{"m3u8", "ts", "rtmp"}));
    ASSERT_TRUE(reply.server_info);
    EXPECT_EQ(reply.server_info->timezone, "Europe/London");
    EXPECT_EQ(reply.server_info->timestamp_now, 1700000000);
    EXPECT_EQ(reply.server_info->port, "8080");

    // A refused account often comes as {"user_info":{"auth":0}} without status, or with [] parts.
    auto refused = decoded<XtreamAuthResponse>(R"({"user_info":{"auth":0},"server_info":[]})");
    ASSERT_TRUE(refused.user_info);
    EXPECT_EQ(refused.user_info->auth, 0);
    EXPECT_EQ(refused.user_info->status, "");
    EXPECT_FALSE(refused.server_info);
    EXPECT_EQ(decoded<XtreamAuthResponse>("{}"), XtreamAuthResponse{});
    EXPECT_THROW(decoded<XtreamAuthResponse>("[1]"), foundation::DecodingError);
}

TEST(XtreamModelsTest, CategoriesTakeIdsAsTextOrNumber) {
    auto categories = decoded<std::vector<XtreamCategory>>(
        R"([{"category_id":"1","category_name":"News","parent_id":0},{"category_id":22,"category_name":"Kids","parent_id":"3"}])");
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories[0], (XtreamCategory{"1", "News", 0}));
    EXPECT_EQ(categories[1], (XtreamCategory{"22", "Kids", 3}));
    EXPECT_THROW(decoded<XtreamCategory>(R"({"category_name":"News"})"), foundation::DecodingError);
    EXPECT_THROW(decoded<XtreamCategory>(R"({"category_id":"1"})"), foundation::DecodingError);
}

TEST(XtreamModelsTest, DetailsTreatEmptyArraysAsMissingParts) {
    auto movie = decoded<XtreamVODInfo>(R"({"info":[],"movie_data":{"stream_id":"77","name":"Film","container_extension":"mkv"}})");
    EXPECT_FALSE(movie.info);
    ASSERT_TRUE(movie.movie_data);
    EXPECT_EQ(movie.movie_data->stream_id, 77);

    auto full = decoded<XtreamVODInfo>(R"({"info":{"name":"Film","duration_secs":"5400","rating":7.5,
      "backdrop_path":"http://img/b.jpg"}})");
    ASSERT_TRUE(full.info);
    EXPECT_EQ(full.info->duration_secs, 5400);
    EXPECT_EQ(full.info->rating, "7.5");
    EXPECT_EQ(full.info->backdrop_path, (std::vector<std::string>{"http://img/b.jpg"}));

    auto series = decoded<XtreamSeriesInfo>(R"({"seasons":[{"season_number":"1","name":"Season 1"}],
      "info":{"name":"Show"},
      "episodes":{"1":[{"id":"9001","episode_num":"1","title":"Pilot","container_extension":"mp4","info":[]}]}})");
    ASSERT_TRUE(series.episodes);
    ASSERT_EQ(series.episodes->at("1").size(), 1u);
    EXPECT_EQ(series.episodes->at("1")[0].id, "9001");
    EXPECT_EQ(series.episodes->at("1")[0].episode_num, 1);
    EXPECT_FALSE(series.episodes->at("1")[0].info);
    EXPECT_EQ(series.seasons->at(0).season_number, 1);

    // Some portals list the seasons' episodes as an array: season n is element n-1.
    auto listed = decoded<XtreamSeriesInfo>(R"({"episodes":[[{"id":1}],[{"id":2},{"id":3}]]})");
    ASSERT_TRUE(listed.episodes);
    EXPECT_EQ(listed.episodes->at("2").size(), 2u);
    EXPECT_EQ(listed.episodes->at("1")[0].id, "1");

    EXPECT_EQ(decoded<XtreamSeriesInfo>(R"({"seasons":[],"info":[],"episodes":[]})"), XtreamSeriesInfo{});
}

TEST(XtreamModelsTest, MovieAndSeriesItems) {
    auto movies = decoded<std::vector<XtreamVODItem>>(
        R"([{"num":1,"name":"Film","stream_id":"55","rating":"6.1","rating_5based":3.05,"category_id":"4","tmdb":1234}])");
    ASSERT_EQ(movies.size(), 1u);
    EXPECT_EQ(movies[0].stream_id, 55);
    EXPECT_EQ(movies[0].rating, "6.1");
    EXPECT_EQ(movies[0].rating_5based, 3.05);
    EXPECT_EQ(movies[0].tmdb, "1234");

    auto shows = decoded<std::vector<XtreamSeriesItem>>(
        R"([{"name":"Show","series_id":"8","backdrop_path":["a","b"],"rating_5based":"4.5","episode_run_time":45}])");
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].series_id, 8);
    EXPECT_EQ(shows[0].rating_5based, 4.5);
    EXPECT_EQ(shows[0].episode_run_time, "45");
    EXPECT_EQ(shows[0].backdrop_path->size(), 2u);
}

TEST(XtreamModelsTest, PlayerAPIPath) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"", "/player_api.php"},
        {"/", "/player_api.php"},
        {"//", "/player_api.php"},
        {"/panel", "/panel/player_api.php"},
        {"/panel/", "/panel/player_api.php"},
        {"panel", "/panel/player_api.php"},
        {"/player_api.php", "/player_api.php"},
        {"/PLAYER_API.PHP", "/PLAYER_API.PHP"},
        {"/x/player_api.php/", "/x/player_api.php/"},
        {"x/player_api.php", "/x/player_api.php"},
        {"/my_player_api.php", "/my_player_api.php"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(playerAPIPath(c.path), c.expected);
    }
}

}  // namespace
}  // namespace orvane
