#include "platform/foundation/url_components.h"

#include <gtest/gtest.h>

using foundation::URL;
using foundation::URLComponents;
using foundation::URLQueryItem;
using Items = std::vector<URLQueryItem>;

TEST(URLComponents, ReadsAndDecodesQueryItems) {
    struct Case {
        const char* text;
        std::optional<Items> items;
    } cases[] = {
        {"http://h/p", std::nullopt},
        {"http://h/p?", Items{}},
        {"http://h/p?a=1&b=&c", Items{{"a", "1"}, {"b", ""}, {"c", std::nullopt}}},
        {"http://h/p?n%20m=v%26w%3Dx&e=%C3%A9", Items{{"n m", "v&w=x"}, {"e", "\xc3\xa9"}}},
        {"http://h/p?plus=a+b", Items{{"plus", "a+b"}}},
        {"http://h/p?a=b=c&&x", Items{{"a", "b=c"}, {"", std::nullopt}, {"x", std::nullopt}}},
    };
    for (const auto& c : cases) {
        auto comps = URLComponents::fromString(c.text);
        ASSERT_TRUE(comps) << c.text;
        EXPECT_EQ(comps->queryItems(), c.items) << c.text;
    }
    auto raw = URLComponents::fromString("http://h/?n%20m=v%26w");
    EXPECT_EQ(raw->percentEncodedQueryItems(), (Items{{"n%20m", "v%26w"}}));
}

TEST(URLComponents, SettingQueryItemsEncodesWhatWouldSplitThem) {
    auto c = URLComponents::fromString("http://portal.example:8080/player_api.php");
    ASSERT_TRUE(c);
    c->setQueryItems(Items{{"username", "me & you"}, {"password", "p=w#1+2/?"}, {"flag", std::nullopt}});
    // "+", "/" and "?" are legal in a query and stay; "&", "=", "#" and space are encoded.
    EXPECT_EQ(c->percentEncodedQuery(), "username=me%20%26%20you&password=p%3Dw%231+2/?&flag");
    EXPECT_EQ(c->string(),
              "http://portal.example:8080/player_api.php?username=me%20%26%20you&password=p%3Dw%231+2/?&flag");
    EXPECT_EQ(c->queryItems(), (Items{{"username", "me & you"}, {"password", "p=w#1+2/?"}, {"flag", std::nullopt}}));

    c->setQueryItems(Items{});
    EXPECT_EQ(c->string(), "http://portal.example:8080/player_api.php?");
    c->setQueryItems(std::nullopt);
    EXPECT_EQ(c->string(), "http://portal.example:8080/player_api.php");

    EXPECT_THROW(c->setPercentEncodedQueryItems(Items{{"a&b", "c"}}), std::invalid_argument);
    EXPECT_THROW(c->setPercentEncodedQueryItems(Items{{"a", "c d"}}), std::invalid_argument);
    c->setPercentEncodedQueryItems(Items{{"a%20b", "c%26"}});
    EXPECT_EQ(c->queryItems(), (Items{{"a b", "c&"}}));
}

TEST(URLComponents, ParsesComponentsLikeURL) {
    auto c = URLComponents::fromString("hTTp://us%40er:p%3Ass@[::1]:8080/a%20b/c?q=1#top");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->scheme(), "hTTp");
    EXPECT_EQ(c->user(), "us@er");
    EXPECT_EQ(c->password(), "p:ss");
    EXPECT_EQ(c->percentEncodedPassword(), "p%3Ass");
    EXPECT_EQ(c->host(), "::1");
    EXPECT_EQ(c->port(), 8080);
    EXPECT_EQ(c->path(), "/a b/c");
    EXPECT_EQ(c->percentEncodedPath(), "/a%20b/c");
    EXPECT_EQ(c->query(), "q=1");
    EXPECT_EQ(c->fragment(), "top");
    EXPECT_EQ(c->string(), "hTTp://us%40er:p%3Ass@[::1]:8080/a%20b/c?q=1#top");

    EXPECT_EQ(URLComponents::fromString("file:///x")->host(), "");
    EXPECT_FALSE(URLComponents::fromString("mailto:x@y")->host());
    EXPECT_FALSE(URLComponents::fromString("http://h:70000/"));
    EXPECT_FALSE(URLComponents::fromString("http://h/a b"));
    EXPECT_TRUE(URLComponents::fromString(""));
}

TEST(URLComponents, BuildsURLsFromParts) {
    URLComponents c;
    c.setScheme("https");
    c.setHost("example.com");
    c.setUser("user name");
    c.setPassword("p@ss:w/rd");
    c.setPort(443);
    c.setPath("/live/my stream.m3u8");
    c.setFragment("t=1 2");
    EXPECT_EQ(c.string(), "https://user%20name:p%40ss%3Aw%2Frd@example.com:443/live/my%20stream.m3u8#t=1%202");
    auto url = c.url();
    ASSERT_TRUE(url);
    EXPECT_EQ(url->password(), "p@ss:w/rd");
    EXPECT_EQ(URLComponents(*url), c);

    URLComponents v6;
    v6.setScheme("http");
    v6.setHost("::1");
    v6.setPort(0);
    EXPECT_EQ(v6.string(), "http://[::1]:0");

    EXPECT_THROW(c.setPort(-1), std::invalid_argument);
    EXPECT_THROW(c.setPort(65536), std::invalid_argument);
    EXPECT_THROW(c.setScheme("ht tp"), std::invalid_argument);
    EXPECT_THROW(c.setScheme("1http"), std::invalid_argument);
    EXPECT_THROW(c.setPercentEncodedPath("/a b"), std::invalid_argument);
    EXPECT_THROW(c.setPercentEncodedPath("/a%2"), std::invalid_argument);
}

TEST(URLComponents, RefusesComponentsThatFormNoURL) {
    URLComponents withHost;
    withHost.setScheme("http");
    withHost.setHost("h");
    withHost.setPath("relative");
    EXPECT_FALSE(withHost.url());

    URLComponents noAuthority;
    noAuthority.setScheme("x");
    noAuthority.setPath("//double");
    EXPECT_FALSE(noAuthority.url());

    URLComponents colon;
    colon.setPath("a:b");
    EXPECT_FALSE(colon.url());

    URLComponents relative;
    relative.setPath("seg 1.ts");
    relative.setQueryItems(Items{{"t", "1"}});
    auto base = URL::fromString("http://cdn/live/index.m3u8");
    auto resolved = relative.url(*base);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->absoluteString(), "http://cdn/live/seg%201.ts?t=1");
}
