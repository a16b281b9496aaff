#include "platform/foundation/url.h"

#include <gtest/gtest.h>

#include <tuple>
#include <unordered_set>

#include "platform/foundation/file_locations.h"

using foundation::URL;

namespace {

URL parse(std::string_view s) {
    auto u = URL::fromString(s);
    if (!u) ADD_FAILURE() << "did not parse: " << s;
    return u.value_or(URL());
}

}  // namespace

TEST(URL, ComponentsOfAbsoluteURLs) {
    struct Case {
        const char* text;
        const char* scheme;
        std::optional<std::string> user, password, host;
        std::optional<int> port;
        const char* path;
        std::optional<std::string> query, fragment;
    } cases[] = {
        {"http://example.com", "http", {}, {}, "example.com", {}, "", {}, {}},
        {"HTTPS://Example.COM:8443/a/b.m3u8?x=1&y=2#frag",
         "HTTPS",
         {},
         {},
         "Example.COM",
         8443,
         "/a/b.m3u8",
         "x=1&y=2",
         "frag"},
        {"http://[::1]:8080/x", "http", {}, {}, "::1", 8080, "/x", {}, {}},
        {"http://[2001:db8::7]/", "http", {}, {}, "2001:db8::7", {}, "/", {}, {}},
        {"http://[fe80::1%25eth0]:9/", "http", {}, {}, "fe80::1%25eth0", 9, "/", {}, {}},
        {"http://[v7.abc]/", "http", {}, {}, "v7.abc", {}, "/", {}, {}},
        {"http://user:p%40ss%3Aword@host:0/", "http", "user", "p@ss:word", "host", 0, "/", {}, {}},
        {"http://user:pa:ss@host/", "http", "user", "pa:ss", "host", {}, "/", {}, {}},
        {"http://user@host:65535", "http", "user", {}, "host", 65535, "", {}, {}},
        {"http://host:/p", "http", {}, {}, "host", {}, "/p", {}, {}},
        {"http://127.0.0.1:80/a%20b/", "http", {}, {}, "127.0.0.1", 80, "/a b", {}, {}},
        {"file:///tmp/a%20b.ts", "file", {}, {}, {}, {}, "/tmp/a b.ts", {}, {}},
        {"mailto:someone@example.com", "mailto", {}, {}, {}, {}, "someone@example.com", {}, {}},
        {"http://h/?", "http", {}, {}, "h", {}, "/", "", {}},
        {"http://h/p?q=a%26b#", "http", {}, {}, "h", {}, "/p", "q=a%26b", ""},
        {"http://h/p?a?b/c", "http", {}, {}, "h", {}, "/p", "a?b/c", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto u = URL::fromString(c.text);
        ASSERT_TRUE(u);
        EXPECT_EQ(u->absoluteString(), c.text);
        EXPECT_EQ(u->scheme(), c.scheme);
        EXPECT_EQ(u->user(), c.user);
        EXPECT_EQ(u->password(), c.password);
        EXPECT_EQ(u->host(), c.host);
        EXPECT_EQ(u->port(), c.port);
        EXPECT_EQ(u->path(), c.path);
        EXPECT_EQ(u->query(), c.query);
        EXPECT_EQ(u->fragment(), c.fragment);
    }
}

TEST(URL, RejectsTextThatIsNotAURL) {
    const char* bad[] = {
        "",
        "http://exa mple.com/",
        "http://example.com/a b",
        " http://example.com",
        "http://example.com/\t",
        "http://example.com/caf\xc3\xa9",  // raw non-ASCII
        "http://example.com/%",            // stray percent
        "http://example.com/%4",
        "http://example.com/%zz",
        "http://example.com/a#b#c",  // second fragment mark
        "http://example.com/<x>",
        "http://example.com/\"q\"",
        "http://example.com/a\\b",
        "http://example.com/{x}",
        "http://example.com/a|b",
        "http://[::1/",        // unclosed literal
        "http://[::g]/",       // bad IPv6
        "http://[::1]x/",      // junk after literal
        "http://[1.2.3.4]/",   // IPv4 is not an IP literal
        "http://host:65536/",  // port out of range
        "http://host:99999999999/",
        "http://host:8a/",
        "http://host:-1/",
        "http://ho^st/",
        "http://a@b@c/",  // "@" inside userinfo
        "1http://x",      // not a scheme, and a ":" in a first segment
        "a_b:c",
    };
    for (const char* s : bad) EXPECT_FALSE(URL::fromString(s)) << s;
}

TEST(URL, AcceptsRelativeReferences) {
    struct Case {
        const char* text;
        const char* path;
        std::optional<std::string> query;
    } cases[] = {
        {"g", "g", {}},
        {"../x/y.ts?t=1", "../x/y.ts", "t=1"},
        {"/abs/path", "/abs/path", {}},
        {"?only=query", "", "only=query"},
        {"./a:b", "./a:b", {}},
    };
    for (const auto& c : cases) {
        auto u = URL::fromString(c.text);
        ASSERT_TRUE(u) << c.text;
        EXPECT_FALSE(u->scheme()) << c.text;
        EXPECT_FALSE(u->isAbsolute());
        EXPECT_EQ(u->path(), c.path);
        EXPECT_EQ(u->query(), c.query);
    }
    auto net = URL::fromString("//cdn.example.com/seg.ts");
    ASSERT_TRUE(net);
    EXPECT_EQ(net->host(), "cdn.example.com");
    EXPECT_FALSE(net->scheme());
}

TEST(URL, ResolvesTheRfc3986Examples) {
    // RFC 3986 section 5.4.1 and 5.4.2.
    const URL base = parse("http://a/b/c/d;p?q");
    std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& [ref, expected] : cases) {
        auto u = URL::fromString(ref, base);
        ASSERT_TRUE(u) << ref;
        EXPECT_EQ(u->absoluteString(), expected) << ref;
    }
    // A result without an authority whose path starts with "//" is written with "/." in front, so
    // it does not read back as a host.
    std::tuple<const char*, const char*, const char*> noAuthority[] = {
        {"..//x", "a:/b", "a:/.//x"},
        {"/..//x?q", "a:/b", "a:/.//x?q"},
        {"c/../..//x", "a:/b/", "a:/.//x"},
        {"g", "a:/.//x/y", "a:/.//x/g"},
    };
    for (const auto& [ref, baseText, expected] : noAuthority) {
        URL u = parse(ref).resolvingAgainst(parse(baseText));
        EXPECT_EQ(u.absoluteString(), expected) << ref << " against " << baseText;
        auto again = URL::fromString(u.absoluteString());
        ASSERT_TRUE(again) << ref;
        EXPECT_EQ(again->parts(), u.parts()) << ref;
        EXPECT_FALSE(u.host()) << ref;
        EXPECT_EQ(u.resolvingAgainst(parse(baseText)), u) << ref;
    }
    // A ":" in the first segment of a relative path built by editing keeps a "./".
    EXPECT_EQ(URL().appendingPathComponent("a:b").absoluteString(), "./a:b");
    // A base with an authority and no path merges with a "/".
    EXPECT_EQ(parse("seg1.ts").resolvingAgainst(parse("http://h")).absoluteString(), "http://h/seg1.ts");
    // IP literals keep their brackets when recomposed.
    EXPECT_EQ(parse("x").resolvingAgainst(parse("http://[v7.abc]/a/b")).absoluteString(), "http://[v7.abc]/a/x");
    // The base's user info and port carry over.
    EXPECT_EQ(parse("x.ts?a=b").resolvingAgainst(parse("https://u:p@[::1]:81/live/index.m3u8?tok=1")).absoluteString(),
              "https://u:p@[::1]:81/live/x.ts?a=b");
}

TEST(URL, PathComponentsAndExtensions) {
    struct Case {
        const char* text;
        const char* last;
        const char* ext;
    } cases[] = {
        {"http://h/a/b/movie.mkv", "movie.mkv", "mkv"},
        {"http://h/a/b/archive.tar.gz?x=1", "archive.tar.gz", "gz"},
        {"http://h/a/dir/", "dir", ""},
        {"http://h/a/.hidden", ".hidden", ""},
        {"http://h/a/name.", "name.", ""},
        {"http://h/my%20file.ts", "my file.ts", "ts"},
        {"http://h/", "/", ""},
        {"http://h", "", ""},
    };
    for (const auto& c : cases) {
        URL u = parse(c.text);
        EXPECT_EQ(u.lastPathComponent(), c.last) << c.text;
        EXPECT_EQ(u.pathExtension(), c.ext) << c.text;
    }
    EXPECT_EQ(parse("http://h/a/b%2Fc/d").pathComponents(), (std::vector<std::string>{"/", "a", "b/c", "d"}));
}

TEST(URL, EditingThePath) {
    struct Case {
        const char* base;
        const char* component;
        const char* expected;
    } append[] = {
        {"http://h", "x", "http://h/x"},
        {"http://h/", "x", "http://h/x"},
        {"http://h/a", "b c", "http://h/a/b%20c"},
        {"http://h/a/", "/b", "http://h/a/b"},
        {"http://h/a?k=v#f", "q?#%", "http://h/a/q%3F%23%25?k=v#f"},
        {"http://h/a", "sub/leaf.json", "http://h/a/sub/leaf.json"},
        {"http://h/a", "\xc3\xa9t\xc3\xa9", "http://h/a/%C3%A9t%C3%A9"},
    };
    for (const auto& c : append)
        EXPECT_EQ(parse(c.base).appendingPathComponent(c.component).absoluteString(), c.expected) << c.base;
    EXPECT_EQ(parse("http://h/a").appendingPathComponent("d", true).absoluteString(), "http://h/a/d/");

    std::pair<const char*, const char*> deleting[] = {
        {"http://h/a/b/c", "http://h/a/b/"}, {"http://h/a/b/", "http://h/a/"}, {"http://h/a", "http://h/"},
        {"http://h/a?x=1", "http://h/?x=1"}, {"http://h/", "http://h/"},
    };
    for (const auto& [from, to] : deleting)
        EXPECT_EQ(parse(from).deletingLastPathComponent().absoluteString(), to) << from;

    EXPECT_EQ(parse("http://h/a/movie").appendingPathExtension("mp4").absoluteString(), "http://h/a/movie.mp4");
    EXPECT_EQ(parse("http://h/a/movie.mp4?x").deletingPathExtension().absoluteString(), "http://h/a/movie?x");
    EXPECT_EQ(parse("http://h/a/.hidden").deletingPathExtension().absoluteString(), "http://h/a/.hidden");

    // Standardizing removes dot segments; what is left must read back as the same parts, so a
    // relative path that would start with "/" or hold a ":" in its first segment keeps a "./".
    std::pair<const char*, const char*> standardizing[] = {
        {"http://h/a/./b/../c", "http://h/a/c"},
        {"a/b/../c?q", "a/c?q"},
        {"../../a/./b", "../../a/b"},
        {".///x", ".///x"},
        {".//x", ".//x"},
        {"a/..//b/c", ".//b/c"},
        {"./a:b", "./a:b"},
        {"./:", "./:"},
        {"x/../a:b/c", "./a:b/c"},
        {"./a/b:c", "a/b:c"},
        {"../a:b", "../a:b"},
        {"..//x", "..//x"},
    };
    for (const auto& [from, to] : standardizing) {
        URL s = parse(from).standardized();
        EXPECT_EQ(s.absoluteString(), to) << from;
        auto again = URL::fromString(s.absoluteString());
        ASSERT_TRUE(again) << from;
        EXPECT_EQ(again->parts(), s.parts()) << from;
    }
}

TEST(URL, FileURLs) {
    URL f = URL::fileURL("/tmp/My Movies/a#1?.mkv", false);
    EXPECT_EQ(f.absoluteString(), "file:///tmp/My%20Movies/a%231%3F.mkv");
    EXPECT_TRUE(f.isFileURL());
    EXPECT_EQ(f.path(), "/tmp/My Movies/a#1?.mkv");
    EXPECT_EQ(f.lastPathComponent(), "a#1?.mkv");
    EXPECT_FALSE(f.host());
    EXPECT_EQ(URL::fromString(f.absoluteString()), f);

    foundation::TemporaryDirectory tmp;
    URL dir = URL::fileURL(tmp.path());
    EXPECT_TRUE(dir.hasDirectoryPath());
    EXPECT_EQ(dir.path(), tmp.path().string());
    EXPECT_EQ(dir.appendingPathComponent("x.json").path(), (tmp.path() / "x.json").string());

    EXPECT_TRUE(parse("FILE:///x").isFileURL());
    EXPECT_FALSE(parse("http://h/x").isFileURL());
    EXPECT_FALSE(parse("x").isFileURL());
}

TEST(URL, EqualityIsExactText) {
    EXPECT_EQ(parse("http://h/a"), parse("http://h/a"));
    EXPECT_NE(parse("http://h/a"), parse("http://H/a"));
    EXPECT_NE(parse("http://h/a"), parse("http://h/a/"));
    std::unordered_set<URL> set{parse("http://h/a"), parse("http://h/a"), parse("http://h/b")};
    EXPECT_EQ(set.size(), 2u);
}

TEST(PercentEncoding, EncodesAndDecodes) {
    using foundation::URLCharacterSet;
    EXPECT_EQ(foundation::percentEncode("a b&c=d+e/f?g#h", URLCharacterSet::urlQueryAllowed()), "a%20b&c=d+e/f?g%23h");
    EXPECT_EQ(foundation::percentEncode("a b&c=d+e", URLCharacterSet::urlQueryItemAllowed()), "a%20b%26c%3Dd+e");
    EXPECT_EQ(foundation::percentEncode("p@ss:w/rd", URLCharacterSet::urlPasswordAllowed()), "p%40ss%3Aw%2Frd");
    EXPECT_EQ(foundation::percentEncode("\xc3\xa9", URLCharacterSet::urlPathAllowed()), "%C3%A9");
    EXPECT_EQ(foundation::percentDecode("a%20b%2fc%C3%A9"), "a b/c\xc3\xa9");
    EXPECT_EQ(foundation::percentDecode("plus+stays"), "plus+stays");
    EXPECT_FALSE(foundation::percentDecode("bad%2"));
    EXPECT_FALSE(foundation::percentDecode("bad%g0"));
    EXPECT_FALSE(foundation::percentDecode("%FF"));     // not UTF-8
    EXPECT_FALSE(foundation::percentDecode("%C0%AF"));  // overlong
}
