/*
 * Checks cookie handling at three depths: turning one Set-Cookie value into an HTTPCookie,
 * choosing which stored cookies a request carries, and the full trip through a URLSession that
 * talks to local test servers. The first two are table-driven and need no network; time reaches
 * them as a fixed `now` or from a virtual clock, so their expiry results do not depend on when
 * they run. The session test reads back the Cookie headers the servers recorded, so it sees what
 * was really sent.
 */
#include "platform/network/http_cookie_storage.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"
#include "platform/network/testing/http_test_server.h"
#include "platform/network/testing/url_session_test_support.h"
#include "platform/network/url_session.h"

namespace {

using foundation::Date;
using foundation::URL;
using network::HTTPCookie;
using network::HTTPCookieStorage;
using network::URLRequest;
using network::URLSession;
using network::testing::fetch;
using network::testing::HTTPTestResponse;
using network::testing::HTTPTestServer;

// `text` must be a valid URL, because the optional is dereferenced without a check.
URL url(const char* text) { return *URL::fromString(text); }

TEST(HTTPCookie, SetCookieParsing) {
    // Only the Max-Age rows depend on this instant. "l=12" expects `now` + 3600, that is
    // 1'700'003'600, although its Expires lies in 2015: Max-Age wins over Expires.
    const Date now = Date::fromTimeIntervalSince1970(1'700'000'000);
    struct Expected {
        std::string name, value, domain;
        bool hostOnly;
        std::string path;
        bool secure, httpOnly;
        std::optional<Date> expires;
    };
    struct Case {
        const char* setCookie;
        const char* from;
        std::optional<Expected> expected;  // nullopt: refused
    };
    auto at1970 = [](double seconds) { return Date::fromTimeIntervalSince1970(seconds); };
    // Without a usable Path, the path is the request's directory up to its last slash: "/dir/page"
    // gives "/dir", "/a/b/c" gives "/a/b" and "/one" gives "/". "ample.com" is refused although
    // "example.com" ends with it, since a domain has to match at a dot. An IP address is accepted
    // as Domain when it equals the host. The two-digit year 94 reads as 1994. A date or Max-Age
    // that cannot be parsed is ignored and leaves a session cookie, while a zero or negative
    // Max-Age gives the distant past.
    const Case cases[] = {
        {"a=1", "http://Example.com/dir/page", Expected{"a", "1", "example.com", true, "/dir", false, false, {}}},
        {" b = two words ; Path=/x; Secure; HttpOnly", "http://example.com/",
         Expected{"b", "two words", "example.com", true, "/x", true, true, {}}},
        {"c=3; Domain=.Example.COM", "http://www.example.com/a/b",
         Expected{"c", "3", "example.com", false, "/a", false, false, {}}},
        {"d=4; Domain=other.com", "http://www.example.com/", std::nullopt},
        {"e=5; Domain=com", "http://www.example.com/", std::nullopt},
        {"f=6; Domain=ample.com", "http://example.com/", std::nullopt},
        {"ip=1; Domain=127.0.0.1", "http://127.0.0.1:8080/",
         Expected{"ip", "1", "127.0.0.1", false, "/", false, false, {}}},
        {"g=7; Expires=Wed, 21 Oct 2015 07:28:00 GMT", "http://example.com/",
         Expected{"g", "7", "example.com", true, "/", false, false, at1970(1445412480)}},
        {"h=8; expires=Sun, 06 Nov 94 08:49:37 GMT", "http://example.com/",
         Expected{"h", "8", "example.com", true, "/", false, false, at1970(784111777)}},
        {"i=9; Expires=Sunday, 06-Nov-94 08:49:37 GMT", "http://example.com/",
         Expected{"i", "9", "example.com", true, "/", false, false, at1970(784111777)}},
        {"j=10; Expires=Sun Nov  6 08:49:37 1994", "http://example.com/",
         Expected{"j", "10", "example.com", true, "/", false, false, at1970(784111777)}},
        {"k=11; Expires=not a date", "http://example.com/",
         Expected{"k", "11", "example.com", true, "/", false, false, {}}},
        {"l=12; Max-Age=3600; Expires=Wed, 21 Oct 2015 07:28:00 GMT", "http://example.com/",
         Expected{"l", "12", "example.com", true, "/", false, false, now + 3600}},
        {"m=13; Max-Age=0", "http://example.com/",
         Expected{"m", "13", "example.com", true, "/", false, false, Date::distantPast()}},
        {"n=14; Max-Age=-5", "http://example.com/",
         Expected{"n", "14", "example.com", true, "/", false, false, Date::distantPast()}},
        {"o=15; Max-Age=soon", "http://example.com/", Expected{"o", "15", "example.com", true, "/", false, false, {}}},
        {"p=16; Path=relative", "http://example.com/a/b/c",
         Expected{"p", "16", "example.com", true, "/a/b", false, false, {}}},
        {"q=", "http://example.com/one", Expected{"q", "", "example.com", true, "/", false, false, {}}},
        {"noequals", "http://example.com/", std::nullopt},
        {"=value", "http://example.com/", std::nullopt},
    };
    for (const auto& c : cases) {
        auto cookie = HTTPCookie::fromSetCookie(c.setCookie, url(c.from), now);
        // An assertion, not an expectation: it ensures that both optionals are filled before they
        // are dereferenced below, and both are empty where the loop continues.
        ASSERT_EQ(cookie.has_value(), c.expected.has_value()) << c.setCookie;
        if (!cookie) continue;
        const auto& e = *c.expected;
        EXPECT_EQ(cookie->name, e.name) << c.setCookie;
        EXPECT_EQ(cookie->value, e.value) << c.setCookie;
        EXPECT_EQ(cookie->domain, e.domain) << c.setCookie;
        EXPECT_EQ(cookie->isHostOnly, e.hostOnly) << c.setCookie;
        EXPECT_EQ(cookie->path, e.path) << c.setCookie;
        EXPECT_EQ(cookie->isSecure, e.secure) << c.setCookie;
        EXPECT_EQ(cookie->isHTTPOnly, e.httpOnly) << c.setCookie;
        EXPECT_EQ(cookie->expiresDate, e.expires) << c.setCookie;
    }
}

TEST(HTTPCookieStorage, WhatARequestCarries) {
    // Installed before anything is stored, since the store dates Max-Age and judges expiry by this
    // clock.
    dispatch::ScopedVirtualClock clock;
    HTTPCookieStorage store;
    // The response comes from "/page", so cookies without a Path get "/". The Secure one is stored
    // even though it arrives over http; it merely stays out of http requests.
    store.storeCookies({"host=1", "wide=2; Domain=example.com", "deep=3; Path=/dir/sub", "dir=4; Path=/dir",
                        "safe=5; Secure", "brief=6; Max-Age=60"},
                       url("http://example.com/page"));
    // Stored from the default port and expected again on port 9 below: ports play no part in
    // matching.
    store.storeCookies({"ip=7"}, url("http://127.0.0.1/"));
    struct Case {
        const char* to;
        std::optional<std::string> header;
    };
    // In the first row the longest path leads ("/dir/sub", then "/dir"), and the cookies with path
    // "/" follow in the order they were stored. "/dirx" does not get the "/dir" cookie, because a
    // path prefix has to end at a segment boundary. "badexample.com" gets nothing for the same
    // reason at the domain's dot.
    const Case cases[] = {
        {"http://example.com/dir/sub/x", "deep=3; dir=4; host=1; wide=2; brief=6"},
        {"https://example.com/dir", "dir=4; host=1; wide=2; safe=5; brief=6"},
        {"http://EXAMPLE.com/dirx", "host=1; wide=2; brief=6"},
        {"http://example.com/", "host=1; wide=2; brief=6"},
        {"http://www.example.com/dir/", "wide=2"},  // host-only ones stay on example.com
        {"http://badexample.com/", std::nullopt},
        {"http://127.0.0.1:9/", "ip=7"},
        {"http://0.0.0.1/", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(store.cookieHeader(url(c.to)), c.header) << c.to;

    // Replacing a cookie keeps its place; an expired one removes it; Max-Age runs out.
    store.storeCookies({"host=changed", "wide=gone; Domain=example.com; Expires=Thu, 01 Jan 1970 00:00:00 GMT"},
                       url("http://example.com/"));
    // "host" still leads after being stored again, so the replacement inherits the older cookie's
    // place in the order.
    EXPECT_EQ(store.cookieHeader(url("http://example.com/")), "host=changed; brief=6");
    // One second past the 60 that "brief" was given.
    clock.advance(std::chrono::seconds(61));
    EXPECT_EQ(store.cookieHeader(url("http://example.com/")), "host=changed");
    // Seven cookies were stored; "wide" was removed and "brief" ran out, which leaves host, deep,
    // dir, safe and ip. This overload ignores the URL rules and so counts across hosts.
    EXPECT_EQ(store.cookies().size(), 5u);
    store.removeAll();
    EXPECT_TRUE(store.cookies().empty());
}

TEST(HTTPCookieStorage, TheSessionKeepsAndSendsCookies) {
    HTTPTestServer server;
    HTTPTestServer::Options otherHost;
    // A second loopback address makes this a different host. Another port on the same address
    // would not do, as cookies are shared across ports.
    otherHost.bindAddress = "127.0.0.2";
    HTTPTestServer other(otherHost);
    // Two Set-Cookie fields on a redirect; the date's comma must not split a field.
    HTTPTestResponse login;
    // Raw text keeps the two Set-Cookie fields on separate lines. HTTPHeaderFields::add would fold
    // them into one value joined by ", ", where the comma inside the date could no longer be told
    // from a separator.
    login.raw =
        "HTTP/1.1 302 Found\r\nSet-Cookie: sid=abc; Path=/; HttpOnly\r\n"
        "Set-Cookie: pref=dark; Expires=Wed, 21 Oct 2037 07:28:00 GMT\r\n"
        "Location: /home\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    server.setResponse("/login", login);
    server.setResponse("/home", HTTPTestResponse::text("home"));
    other.setResponse("/elsewhere", HTTPTestResponse::text("elsewhere"));

    URLSession session;
    ASSERT_FALSE(fetch(session, URLRequest(server.url("/login"))).error);
    // One fetch makes two requests, "/login" and then the redirect's target.
    ASSERT_EQ(server.requestCount(), 2u);
    // The cookies came with the 302 itself, so they must be stored before the redirect is
    // followed.
    EXPECT_EQ(server.requests()[1].header("Cookie"), "sid=abc; pref=dark");
    auto kept = session.configuration().httpCookieStorage->cookies();
    ASSERT_EQ(kept.size(), 2u);
    // The expiry as seconds since 1970; it would be lost if the field were cut at the date's
    // comma.
    EXPECT_EQ(kept[1].expiresDate, Date::fromTimeIntervalSince1970(2139722880));

    // The session's store is filled by now, so a missing Cookie header here comes from the host
    // not matching.
    ASSERT_FALSE(fetch(session, URLRequest(other.url("/elsewhere"))).error);
    EXPECT_FALSE(other.requests()[0].header("Cookie"));

    URLRequest without(server.url("/home"));
    // The stored cookies would match this URL; the flag alone keeps them back.
    without.httpShouldHandleCookies = false;
    ASSERT_FALSE(fetch(session, without).error);
    EXPECT_FALSE(server.requests().back().header("Cookie"));

    URLRequest own(server.url("/home"));
    own.setValue("mine=1", "Cookie");
    ASSERT_FALSE(fetch(session, own).error);
    // A Cookie header set by the caller goes out as it is, without the stored cookies merged in.
    EXPECT_EQ(server.requests().back().header("Cookie"), "mine=1");

    // Each session has its own store.
    URLSession fresh;
    ASSERT_FALSE(fetch(fresh, URLRequest(server.url("/home"))).error);
    EXPECT_FALSE(server.requests().back().header("Cookie"));
}

}  // namespace
