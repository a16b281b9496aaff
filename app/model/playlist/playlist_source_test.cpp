/*
 * Pins how server addresses and credentials are cleaned up, and how the derived values of a
 * playlist source follow from its stored fields. The address tests feed literal strings to static
 * helpers; the source tests take a source from one shared builder and change its fields step by
 * step, so an expectation depends on the assignments above it.
 */
#include "app/model/playlist/playlist_source.h"

#include <gtest/gtest.h>

#include "app/model/playlist/model_test_support.h"

namespace orvane {
namespace {

TEST(ServerAddressTest, MediaServerNormaliser) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"192.168.1.5:32400", "https://192.168.1.5:32400"},
        {"  plex.example.com/Web \n", "https://plex.example.com/Web"},
        {"HTTP://Plex.Example.com/Path", "http://Plex.Example.com/Path"},
        {"HttpS://Plex.Example.com:32400/A", "https://Plex.Example.com:32400/A"},
        {"ftp://files.example.com/X", "ftp://files.example.com/X"},
        {" rtmp://live.example.com ", "rtmp://live.example.com"},
        {"://host", "://host"},  // an empty scheme is some other scheme
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PlaylistSource::normalizedServerURL(c.in), c.out) << c.in;
}

TEST(ServerAddressTest, PortalNormaliserPicksTheSchemeByPort) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"portal.example.com:8080", "http://portal.example.com:8080"},
        {"portal.example.com:2096", "https://portal.example.com:2096"},
        {"portal.example.com:443/", "https://portal.example.com:443/"},
        {"portal.example.com", "http://portal.example.com"},
        {"portal.example.com:", "http://portal.example.com:"},
        {"HtTpS://portal.example.com:80", "https://portal.example.com:80"},  // a written scheme wins
        {"http://portal.example.com:8443", "http://portal.example.com:8443"},
        {" user:pw@portal.example.com:8443 ", "http://user:pw@portal.example.com:8443"},  // first ":" has no digits
    };
    for (const auto& c : cases) EXPECT_EQ(XtreamCredentials::normalizedServerURL(c.in), c.out) << c.in;
}

TEST(ServerAddressTest, PortReadsDigitsAfterTheFirstColon) {
    // Reading stops at the first non-digit, so the trailing letters do no harm.
    EXPECT_EQ(XtreamCredentials::portNumber("host:8443abc"), 8443);
    EXPECT_EQ(XtreamCredentials::portNumber("host:"), std::nullopt);
    EXPECT_EQ(XtreamCredentials::portNumber("host"), std::nullopt);
    EXPECT_EQ(XtreamCredentials::portNumber("http://host:8080"), std::nullopt);  // "//" follows the first ":"
    // Twenty nines exceed the 64-bit range; overflow yields no port rather than a wrapped or
    // clamped one.
    EXPECT_EQ(XtreamCredentials::portNumber("host:99999999999999999999"), std::nullopt);
}

TEST(ServerAddressTest, ServerComponentsNeedAnHttpSchemeAndAHost) {
    EXPECT_FALSE(XtreamCredentials::serverComponents("https://"));
    EXPECT_FALSE(XtreamCredentials::serverComponents("rtmp://portal.example.com"));
    EXPECT_FALSE(XtreamCredentials::serverComponents("portal.example.com:8080"));
    EXPECT_FALSE(XtreamCredentials::serverComponents("http://bad host"));
    auto ok = XtreamCredentials::serverComponents("HTTP://portal.example.com:8080/x");
    // ASSERT ends the test here on failure; going on would dereference an empty result.
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->host(), "portal.example.com");
    EXPECT_EQ(ok->port(), 8080);
}

TEST(XtreamCredentialsTest, TrimmedOnConstructionAndCompleteWhenNothingIsEmpty) {
    XtreamCredentials c(" http://p.example \n", "\tuser ", " pw");
    EXPECT_EQ(c.serverUrl, "http://p.example");
    EXPECT_EQ(c.username, "user");
    EXPECT_EQ(c.password, "pw");
    EXPECT_TRUE(c.isComplete());
    XtreamCredentials blanks("   ", "u", "p");
    EXPECT_FALSE(blanks.isComplete());  // trimmed to empty
    // Assigning the members directly bypasses the trimming constructor, so the single blank
    // survives.
    XtreamCredentials spaces;
    spaces.serverUrl = " ";
    spaces.username = "u";
    spaces.password = "p";
    EXPECT_TRUE(spaces.isComplete());  // a stored blank counts as content
}

// Builds a source with a fixed id and leaves address, username and password untouched, so each
// test sets just the fields it is about. The blanks around the name let the credential test show
// that the derived name is trimmed.
PlaylistSource source(PlaylistSourceType type) {
    PlaylistSource s;
    s.id = *foundation::UUID::fromString("0F0E0D0C-0B0A-0908-0706-050403020100");
    s.name = " Home Server ";
    s.type = type;
    return s;
}

TEST(PlaylistSourceTest, DisplayURLFallsBackToTheKindsLabel) {
    const std::pair<PlaylistSourceType, const char*> labels[] = {
        {PlaylistSourceType::m3u, "Unknown M3U"}, {PlaylistSourceType::xtreamCodes, "Unknown Xtream Server"},
        {PlaylistSourceType::plex, "Plex"},       {PlaylistSourceType::emby, "Emby"},
        {PlaylistSourceType::stremio, "Addon"},   {PlaylistSourceType::jellyfin, "Jellyfin"},
        {PlaylistSourceType::silo, "Silo"},
    };
    for (auto [type, label] : labels) EXPECT_EQ(source(type).displayURL(), label);
    auto empty = source(PlaylistSourceType::m3u);
    // An address that is present but empty is returned as it is; the label stands in just for an
    // absent one.
    empty.url = "";
    EXPECT_EQ(empty.displayURL(), "");
}

TEST(PlaylistSourceTest, AddonsSourceIsTheExactPlaceholderOfTheAddonKind) {
    auto s = source(PlaylistSourceType::stremio);
    EXPECT_FALSE(s.isStremioAddonsSource());
    s.url = "orvane://stremio-addons";
    EXPECT_TRUE(s.isStremioAddonsSource());
    s.url = "orvane://stremio-addons/";
    EXPECT_FALSE(s.isStremioAddonsSource());
    auto m = source(PlaylistSourceType::m3u);
    m.url = "orvane://stremio-addons";
    EXPECT_FALSE(m.isStremioAddonsSource());
}

TEST(PlaylistSourceTest, DerivedCredentials) {
    auto x = source(PlaylistSourceType::xtreamCodes);
    x.url = " http://p.example ";
    x.username = "";
    // The username is present though empty, so it is the unset password that withholds the
    // credentials.
    EXPECT_FALSE(x.xtreamCredentials());
    x.password = "pw ";
    ASSERT_TRUE(x.xtreamCredentials());
    EXPECT_EQ(*x.xtreamCredentials(), XtreamCredentials("http://p.example", "", "pw"));

    auto e = source(PlaylistSourceType::emby);
    e.url = " https://emby.example ";
    e.password = " token ";
    EXPECT_FALSE(e.embyCredentials());
    e.username = " user-1 ";
    // The stored password supplies the token and the stored username the user id, each trimmed
    // like the address and the name.
    EXPECT_EQ(e.embyCredentials(), (EmbyCredentials{"https://emby.example", "Home Server", "", "token", "user-1"}));
    EXPECT_FALSE(e.jellyfinCredentials());

    // Silo shares the Jellyfin credential form: changing the kind alone moves the result from one
    // accessor to the other.
    auto s = e;
    s.type = PlaylistSourceType::silo;
    EXPECT_EQ(s.jellyfinCredentials(),
              (JellyfinCredentials{"https://emby.example", "Home Server", "", "token", "user-1"}));
    EXPECT_FALSE(s.embyCredentials());
}

TEST(PlaylistSourceTest, EqualityTakesEveryField) {
    auto a = source(PlaylistSourceType::plex);
    auto b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<PlaylistSource>{}(a), std::hash<PlaylistSource>{}(b));
    b.lastUpdated = foundation::Date::fromTimeIntervalSinceReferenceDate(0);
    EXPECT_NE(a, b);
    b = a;
    b.selectedLibraryIds = std::vector<std::string>{};
    EXPECT_NE(a, b);  // an empty list is not an absent one
}

TEST(PlaylistDataTest, UniqueCategoriesKeepFirstAppearanceCaseSensitively) {
    std::vector<Channel> channels;
    // Six channels give four categories: the second News and the second empty one are dropped,
    // while news survives because its case differs.
    for (const char* c : {"News", "Sport", "news", "News", "", ""}) channels.push_back(testing::makeChannel("x", c));
    EXPECT_EQ(PlaylistData::uniqueCategories(channels), (std::vector<std::string>{"News", "Sport", "news", ""}));
}

}  // namespace
}  // namespace orvane
