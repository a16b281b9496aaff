/*
 * Feeds JSON bodies through the decoder and checks which values survive, which become absent and
 * which make the call throw. Two helpers carry the traffic: one decodes a text into a record, the
 * other writes a record back, and together they check the normalised form. The cases pin the
 * differences between similar fields, so changing how one field is read should break a line here.
 * The last test covers the API path on its own, without any JSON.
 */
#include "app/services/xtream/xtream_models.h"

#include <gtest/gtest.h>

#include "platform/foundation/json_coder.h"

namespace orvane {
namespace {

// T is named by the caller, either a record or a vector of records, so the same helper covers
// single replies and lists. A DecodingError passes through it, which the throwing checks depend
// on.
template <class T>
T decoded(std::string_view json) {
    return foundation::JSONDecoder().decode<T>(json);
}

// Returns the compact text, so expectations compare whole strings, including field order and
// left-out fields.
template <class T>
std::string encoded(const T& value) {
    return foundation::JSONEncoder().encodeToString(value);
}

TEST(XtreamModelsTest, LiveStreamsReadWhatRealPortalsSend) {
    // Ids and flags as strings, numeric guide ids and names, a category id as a number, an odd
    // stream_type, null guide ids and extra members: no element may fail the list.
    auto items = decoded<std::vector<XtreamChannelResponse>>(R"([
      {"num":"1","name":"BBC One HD","stream_type":"live","stream_id":"1001","stream_icon":"http://img/1.png",
       "epg_channel_id":"bbc1.uk","added":"1700000000","category_id":"12","custom_sid":"","tv_archive":"1",
       "direct_source":"","tv_archive_duration":"7","is_adult":"0","thumbnail":""},
      {"num":2,"name":24,"stream_type":1,"stream_id":1002,"epg_channel_id":5021,"category_id":7,
       "tv_archive":1.0,"tv_archive_duration":3,"is_adult":1,"container_extension":"m3u8","stream_icon":null},
      {"num":3.5,"name":["x"],"stream_type":null,"stream_id":"12a","epg_channel_id":false,"tv_archive":true,
       "category_name":{"a":1},"tv_language":2,"tv_country":"DE","live":1,"series_no":null}
    ])");
    // An assertion, not an expectation: it ends the test on a wrong size, before the indexing
    // below could run past the end.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].num, 1);
    EXPECT_EQ(items[0].stream_id, 1001);
    // The portal sent "1" in quotes here and 1.0 in the next item; both have to end as the integer
    // 1.
    EXPECT_EQ(items[0].tv_archive, 1);
    EXPECT_EQ(items[0].tv_archive_duration, "7");
    EXPECT_EQ(items[0].category_id, "12");
    EXPECT_EQ(items[0].epg_channel_id, "bbc1.uk");
    EXPECT_EQ(items[0].stream_type, "live");

    EXPECT_EQ(items[1].name, std::nullopt);  // soft: a number is no name
    EXPECT_EQ(items[1].stream_type, std::nullopt);
    EXPECT_EQ(items[1].epg_channel_id, "5021");  // text: a numeric guide id keeps its digits
    EXPECT_EQ(items[1].category_id, "7");
    EXPECT_EQ(items[1].tv_archive, 1);
    EXPECT_EQ(items[1].tv_archive_duration, "3");
    EXPECT_EQ(items[1].stream_icon, std::nullopt);

    // 3.5 has a fractional part, so it becomes absent and is not rounded to 3 or 4.
    EXPECT_EQ(items[2].num, std::nullopt);
    EXPECT_EQ(items[2].name, std::nullopt);
    EXPECT_EQ(items[2].stream_id, std::nullopt);
    // The text rule converts a boolean as well, so the guide id becomes a real text and not an
    // absent value.
    EXPECT_EQ(items[2].epg_channel_id, "false");
    // The integer rule refuses the boolean that the text rule accepts: true does not become 1.
    EXPECT_EQ(items[2].tv_archive, std::nullopt);
    EXPECT_EQ(items[2].category_name, std::nullopt);
    EXPECT_EQ(items[2].tv_language, "2");
    EXPECT_EQ(items[2].live, "1");

    // Only an element that is not an object fails the list.
    EXPECT_THROW(decoded<std::vector<XtreamChannelResponse>>(R"([{"name":"A"},"B"])"), foundation::DecodingError);
}

// Uses stream_id as the sample field and puts one value after another into the same small object.
TEST(XtreamModelsTest, IntegerFieldsTakeNumbersAndSignedDigitTextsOnly) {
    struct Case {
        const char* value;
        std::optional<std::int64_t> expected;
    };
    // Values are raw JSON, so an inner pair of quotes makes a text and its absence makes a number
    // or boolean. Both large values lie beyond int64: the quoted one by exactly one, the bare one
    // is 2 to the power of 64. Each has to become absent rather than wrap round.
    const Case cases[] = {
        {"\"123\"", 123},
        {"\"+7\"", 7},
        {"\"-3\"", -3},
        {"8", 8},
        {"8.0", 8},
        {"\" 5\"", std::nullopt},
        {"\"5a\"", std::nullopt},
        {"\"1e3\"", std::nullopt},
        {"\"\"", std::nullopt},
        {"12.5", std::nullopt},
        {"\"9223372036854775808\"", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"true", std::nullopt},
        {"\"true\"", std::nullopt},
    };
    for (const auto& c : cases) {
        // Names the value in a failure message; without it the shared check would not tell which
        // row broke.
        SCOPED_TRACE(c.value);
        auto item = decoded<XtreamChannelResponse>(std::string(R"({"stream_id":)") + c.value + "}");
        EXPECT_EQ(item.stream_id, c.expected);
    }
}

TEST(XtreamModelsTest, AccountReplyStrictAndLenientFields) {
    auto reply = decoded<XtreamAuthResponse>(R"({
      "user_info":{"username":"u","password":"p","message":"Welcome","auth":"1","status":"Active",
                   "exp_date":"1767225600","is_trial":0,"active_cons":2,"created_at":1600000000,
                   "max_connections":"2","allowed_output_formats":["m3u8","ts","rtmp"]},
      "server_info":{"url":"portal.example","port":8080,"https_port":"443","server_protocol":"http",
                     "rtmp_port":1935,"timezone":"Europe/London","timestamp_now":"1700000000",
                     "time_now":"2023-11-14 22:13:20","process":true,"version":3}})");
    // Stops the test if the part is missing, because the reference below dereferences the
    // optional.
    ASSERT_TRUE(reply.user_info);
    const XtreamUserInfo& user = *reply.user_info;
    EXPECT_EQ(user.auth, 1);
    // Arrives in quotes and is read as an integer, while created_at arrives as a number and is
    // kept as text.
    EXPECT_EQ(user.exp_date, 1767225600);
    EXPECT_EQ(user.max_connections, 2);
    EXPECT_EQ(user.is_trial, "0");
    EXPECT_EQ(user.active_cons, "2");
    EXPECT_EQ(user.created_at, "1600000000");
    EXPECT_EQ(user.allowed_output_formats, (std::vector<std::string>{"m3u8", "ts", "rtmp"}));
    ASSERT_TRUE(reply.server_info);
    EXPECT_EQ(reply.server_info->port, "8080");
    EXPECT_EQ(reply.server_info->rtmp_port, "1935");
    EXPECT_EQ(reply.server_info->timestamp_now, 1700000000);
    EXPECT_EQ(reply.server_info->process, true);
    // The number 3 is dropped here, although the numeric rtmp_port in the same object became text.
    EXPECT_EQ(reply.server_info->version, std::nullopt);

    EXPECT_EQ(
        decoded<XtreamUserInfo>(
            R"({"username":"u","password":"p","auth":1,"status":"Active","max_connections":1,"is_trial":false,"exp_date":null})")
            .is_trial,
        "false");

    // Missing parts decode as absent; a body that is not an object fails.
    EXPECT_FALSE(decoded<XtreamAuthResponse>(R"({"server_info":{"url":"a","server_protocol":"http"}})").user_info);
    // Absent parts are tolerated only inside an object; an array as the body is an error.
    EXPECT_THROW(decoded<XtreamAuthResponse>("[1]"), foundation::DecodingError);

    // The strict fields of an account fail the reply.
    const char* failing[] = {
        R"({"user_info":{"password":"p","auth":1,"status":"Active","max_connections":1}})",
        R"({"user_info":{"username":"u","password":"p","auth":"yes","status":"Active","max_connections":1}})",
        R"({"user_info":{"username":"u","password":"p","auth":1,"status":"Active"}})",
        R"({"user_info":{"username":"u","password":"p","auth":1,"status":7,"max_connections":1}})",
        R"({"user_info":{"username":"u","password":"p","auth":1,"status":"A","max_connections":1,"message":5}})",
        R"({"user_info":{"username":"u","password":"p","auth":1,"status":"A","max_connections":1,"allowed_output_formats":"ts"}})",
        R"({"server_info":{"url":"a"}})",
    };
    // Each body breaks one rule: a missing username, an unreadable auth, a missing
    // max_connections, a numeric status, a numeric message, formats that are not an array, and a
    // server without its protocol. The checks go through the enclosing reply to show that the
    // error is not swallowed there as an absent part.
    for (const char* body : failing) {
        SCOPED_TRACE(body);
        EXPECT_THROW(decoded<XtreamAuthResponse>(body), foundation::DecodingError);
    }

    // A refusal needs none of them: it reads as the refusal, with what it says.
    auto refused = decoded<XtreamAuthResponse>(R"({"user_info":{"auth":0,"message":"Invalid login"}})").user_info;
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->auth, 0);
    EXPECT_EQ(refused->message, "Invalid login");
    // The member's default remains, since the refusal carried no username.
    EXPECT_EQ(refused->username, "");
}

TEST(XtreamModelsTest, ServerPortDefaultsToEightyAndEncodesTheNormalForm) {
    auto info = decoded<XtreamServerInfo>(R"({"url":"p.example","port":null,"server_protocol":"http","timezone":1})");
    // Null counts as missing, so the default stays; the last line of this test checks the same for
    // a port that is not there at all.
    EXPECT_EQ(info.port, "80");
    EXPECT_EQ(info.timezone, std::nullopt);
    // The default port is written out although the portal sent null, and the dropped timezone
    // leaves no trace, not even a null.
    EXPECT_EQ(encoded(info), R"({"url":"p.example","port":"80","server_protocol":"http"})");
    // Decoding the normal form gives an equal value, so storing and reloading a record changes
    // nothing further.
    EXPECT_EQ(decoded<XtreamServerInfo>(encoded(info)), info);
    EXPECT_EQ(decoded<XtreamServerInfo>(R"({"url":"p","server_protocol":"https"})").port, "80");
}

TEST(XtreamModelsTest, CategoriesTakeNumericIdsAndDefaultAMissingOne) {
    auto categories = decoded<std::vector<XtreamCategory>>(R"([
      {"category_id":"1","category_name":"News","parent_id":0},
      {"category_id":5,"category_name":"Kids","parent_id":"3"},
      {"category_name":"Uncategorised"},
      {"category_id":null,"category_name":"Null id","parent_id":"x"}])");
    ASSERT_EQ(categories.size(), 4u);
    // The braces fill the members by position, so reordering the fields of XtreamCategory would
    // break these rows or change their meaning.
    EXPECT_EQ(categories[0], (XtreamCategory{"1", "News", 0}));
    EXPECT_EQ(categories[1], (XtreamCategory{"5", "Kids", 3}));
    EXPECT_EQ(categories[2], (XtreamCategory{"0", "Uncategorised", std::nullopt}));
    // Both rules meet in one item: the null id falls back to "0", and the unreadable parent "x"
    // becomes absent.
    EXPECT_EQ(categories[3], (XtreamCategory{"0", "Null id", std::nullopt}));
    // A category without a name fails, and with it the whole list.
    EXPECT_THROW(
        decoded<std::vector<XtreamCategory>>(R"([{"category_id":"1","category_name":"A"},{"category_id":"2"}])"),
        foundation::DecodingError);
    EXPECT_THROW(decoded<XtreamCategory>(R"({"category_id":"1","category_name":3})"), foundation::DecodingError);
}

TEST(XtreamModelsTest, MovieAndSeriesRatingsFollowTheirOwnRules) {
    auto movies = decoded<std::vector<XtreamVODItem>>(R"([
      {"num":1,"name":"Film","stream_id":"55","rating":7.5,"rating_5based":"4.1","category_id":4,"tmdb":1234,
       "stream_type":"movie","cover_big":5,"trailer":"abc"},
      {"name":"B","rating":8,"rating_5based":4},
      {"name":"C","rating":8.0,"rating_5based":"abc"},
      {"name":"D","rating":"8.2","rating_5based":" 4.1"}])");
    ASSERT_EQ(movies.size(), 4u);
    EXPECT_EQ(movies[0].stream_id, 55);
    EXPECT_EQ(movies[0].rating, "7.5");
    // Exact comparison is fine here: the text "4.1" and the literal 4.1 should parse to the same
    // double.
    EXPECT_EQ(movies[0].rating_5based, 4.1);
    EXPECT_EQ(movies[0].category_id, "4");
    EXPECT_EQ(movies[0].tmdb, "1234");
    EXPECT_EQ(movies[0].cover_big, std::nullopt);
    EXPECT_EQ(movies[0].trailer, "abc");
    EXPECT_EQ(movies[1].rating, "8");
    EXPECT_EQ(movies[1].rating_5based, 4.0);
    // 8.0 and 8 give the same text, so the way a portal wrote a whole number is lost.
    EXPECT_EQ(movies[2].rating, "8");
    EXPECT_EQ(movies[2].rating_5based, std::nullopt);
    EXPECT_EQ(movies[3].rating, "8.2");
    // The leading blank alone makes the text unreadable; blanks are not trimmed.
    EXPECT_EQ(movies[3].rating_5based, std::nullopt);
    // The normal form writes a numeric rating as text.
    EXPECT_EQ(encoded(movies[1]), R"({"name":"B","rating":"8","rating_5based":4})");

    auto shows = decoded<std::vector<XtreamSeriesItem>>(R"([
      {"name":"Show","series_id":"8","backdrop_path":["a","b"],"rating":7.5,"rating_5based":"4.5",
       "episode_run_time":45,"release_date":2019,"category_name":"Drama","tmdb":99},
      {"name":"Other","rating":"7","backdrop_path":"http://img/one.jpg"}])");
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(shows[0].series_id, 8);
    // The same 7.5 that became "7.5" for a movie is dropped for a series. The second show sends
    // "7" as text and keeps it.
    EXPECT_EQ(shows[0].rating, std::nullopt);
    EXPECT_EQ(shows[0].rating_5based, 4.5);
    EXPECT_EQ(shows[0].episode_run_time, "45");
    EXPECT_EQ(shows[0].release_date, "2019");
    EXPECT_EQ(shows[0].tmdb, "99");
    EXPECT_EQ(shows[0].backdrop_path, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(shows[1].rating, "7");
    // A lone address is not wrapped into a list.
    EXPECT_EQ(shows[1].backdrop_path, std::nullopt);
}

TEST(XtreamModelsTest, MovieDetailsKeepWhatTheyCan) {
    auto movie = decoded<XtreamVODInfo>(
        R"({"info":[],"movie_data":{"stream_id":"77","name":"Film","year":2020,"container_extension":"mkv","size_bytes":"5000000000"}})");
    // An empty array in place of the object leaves this part absent, while movie_data after it is
    // still read.
    EXPECT_FALSE(movie.info);
    ASSERT_TRUE(movie.movie_data);
    EXPECT_EQ(movie.movie_data->stream_id, 77);
    EXPECT_EQ(movie.movie_data->year, std::nullopt);  // soft: a numeric year is dropped here
    // Above the 32-bit range and sent in quotes, so this covers both the width of the field and
    // the reading of texts.
    EXPECT_EQ(movie.movie_data->size_bytes, 5000000000);

    auto full = decoded<XtreamVODInfo>(R"({"info":{"name":"Film","tmdb_id":603,"duration_secs":"5400","rating":7.5,
      "rating_5based":3.8,"backdrop_path":"http://img/b.jpg","video":{"codec_name":"h264","width":"1920","height":1080,
      "profile":100},"audio":[],"bitrate":"4500","size_bytes":6000000000,"age":12},"movie_data":"none"})");
    ASSERT_TRUE(full.info);
    EXPECT_EQ(full.info->tmdb_id, "603");
    EXPECT_EQ(full.info->duration_secs, 5400);
    EXPECT_EQ(full.info->rating, "7.5");
    EXPECT_EQ(full.info->backdrop_path, std::nullopt);
    ASSERT_TRUE(full.info->video);
    EXPECT_EQ(full.info->video->codec_name, "h264");
    EXPECT_EQ(full.info->video->width, 1920);
    EXPECT_EQ(full.info->video->height, 1080);
    // Only the field with the wrong type is lost; codec_name and both dimensions of the same video
    // survive.
    EXPECT_EQ(full.info->video->profile, std::nullopt);
    EXPECT_FALSE(full.info->audio);
    EXPECT_EQ(full.info->bitrate, 4500);
    EXPECT_EQ(full.info->size_bytes, 6000000000);
    EXPECT_EQ(full.info->age, std::nullopt);
    // A text in place of the object reads as absent, the mirror of the empty info array above.
    EXPECT_FALSE(full.movie_data);
    EXPECT_EQ(decoded<XtreamVODDetails>(R"({"backdrop_path":["a","b"]})").backdrop_path,
              (std::vector<std::string>{"a", "b"}));
}

TEST(XtreamModelsTest, SeriesInfoEpisodesKeyedOrListedBySeason) {
    auto keyed = decoded<XtreamSeriesInfo>(R"({"seasons":[{"season_number":"1","name":"Season 1","id":11}],
      "info":{"name":7,"title":"Show","tmdb":42},
      "episodes":{"1":[{"id":9001,"episode_num":"1","title":"Pilot","container_extension":"mp4","info":[],
                        "movie_data":{"year":2019},"subtitles":[{"name":"English","path":"/s/en.srt","lang":"en"}]}],
                  "2":[{"id":"9002","subtitles":[{"name":3,"lang":"de"}]}]}})");
    ASSERT_TRUE(keyed.seasons);
    // A quoted number is accepted although the season's texts are strict.
    EXPECT_EQ(keyed.seasons->at(0).season_number, 1);
    ASSERT_TRUE(keyed.info);
    EXPECT_EQ(keyed.info->name, std::nullopt);
    EXPECT_EQ(keyed.info->tmdb, "42");
    ASSERT_TRUE(keyed.episodes);
    ASSERT_EQ(keyed.episodes->size(), 2u);
    const XtreamEpisode& pilot = keyed.episodes->at("1").at(0);
    // The numeric id becomes text, while episode_num sent as "1" becomes an integer.
    EXPECT_EQ(pilot.id, "9001");
    EXPECT_EQ(pilot.episode_num, 1);
    // An empty array for info costs only that part; the episode and its movie_data remain.
    EXPECT_FALSE(pilot.info);
    ASSERT_TRUE(pilot.movie_data);
    EXPECT_EQ(pilot.movie_data->year, "2019");  // text here, unlike a movie's year
    ASSERT_TRUE(pilot.subtitles);
    EXPECT_EQ(pilot.subtitles->at(0).lang, "en");
    // A subtitle with a numeric name drops the episode's subtitles, not the episode.
    EXPECT_EQ(keyed.episodes->at("2").at(0).id, "9002");
    // The second season's only subtitle carries the name 3, so the list is absent and not merely
    // shorter.
    EXPECT_FALSE(keyed.episodes->at("2").at(0).subtitles);

    // Per-season arrays: the season comes from the first episode's info, else its number, else
    // the position (empty arrays count as positions).
    auto listed = decoded<XtreamSeriesInfo>(R"({"episodes":[[{"id":"1","info":{"season":"1"}}],[],[{"id":"3"}],
      [{"id":"4","episode_num":7}]]})");
    ASSERT_TRUE(listed.episodes);
    std::vector<std::string> keys;
    for (const auto& [key, value] : *listed.episodes) keys.push_back(key);
    // The first array takes "1" from its info. The empty second array adds no key but uses up
    // position 2, so the third, which has neither source, becomes "3". The fourth takes its
    // episode number 7 instead of position 4. The map yields the keys sorted, which fixes the
    // order expected here.
    EXPECT_EQ(keys, (std::vector<std::string>{"1", "3", "7"}));
    EXPECT_EQ(listed.episodes->at("3").at(0).id, "3");
    // Written back keyed by season.
    EXPECT_EQ(encoded(decoded<XtreamSeriesInfo>(R"({"episodes":[[{"id":"1"}]]})")),
              R"({"episodes":{"1":[{"id":"1"}]}})");

    EXPECT_FALSE(decoded<XtreamSeriesInfo>(R"({"episodes":[]})").episodes);
    // One element that is not an object discards the valid episode of the first array too, yet the
    // reply itself still decodes.
    EXPECT_FALSE(decoded<XtreamSeriesInfo>(R"({"episodes":[[{"id":"1"}],[5]]})").episodes);
    EXPECT_FALSE(decoded<XtreamSeriesInfo>(R"({"episodes":"none"})").episodes);
    // The empty object gives a present, empty map, unlike the empty array above.
    EXPECT_TRUE(decoded<XtreamSeriesInfo>(R"({"episodes":{}})").episodes);

    // A season with a numeric name fails the whole reply; so does seasons of the wrong shape.
    EXPECT_THROW(decoded<XtreamSeriesInfo>(R"({"seasons":[{"name":1}],"info":{"name":"Show"}})"),
                 foundation::DecodingError);
    EXPECT_THROW(decoded<XtreamSeriesInfo>(R"({"seasons":{}})"), foundation::DecodingError);
    // Empty but of the right shape, so the list is present; only a wrong shape throws.
    EXPECT_TRUE(decoded<XtreamSeriesInfo>(R"({"seasons":[]})").seasons);
}

TEST(XtreamModelsTest, PlayerAPIPath) {
    struct Case {
        const char* path;
        const char* expected;
    };
    // Slashes at the end collapse, so "", "/" and "//" agree. The check for the script name
    // ignores letter case and a trailing slash, and returns such a path with its spelling kept. It
    // also matches "/my_player_api.php", where the name is only the tail of a longer one. A
    // missing leading slash is added even when the script is already named.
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
        // Shows the input path on failure, since the result alone may not reveal which row it came
        // from.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(playerAPIPath(c.path), c.expected);
    }
}

}  // namespace
}  // namespace orvane
