#include "platform/oslog/redaction.h"

#include <gtest/gtest.h>

#include <string>

namespace oslog {
namespace {

struct RedactionCase {
    const char* name;
    std::string input;
    std::string expected;
};

// Hand-written lines as callers log them, with what must be written instead.
const RedactionCase kCases[] = {
    {"xtream query password",
     "GET http://portal.example:8080/player_api.php?username=alice&password=s3cr3t&action=get_live",
     "GET http://portal.example:8080/player_api.php?username=alice&password=<redacted>&action=get_live"},
    {"pwd up to semicolon", "pwd=hunter2;next", "pwd=<redacted>;next"},
    {"token", "token=abc&x=1", "token=<redacted>&x=1"},
    {"access token", "access_token=eyJhb.cd-ef", "access_token=<redacted>"},
    {"api key", "GET /Items?api_key=0123abcd HTTP/1.1", "GET /Items?api_key=<redacted> HTTP/1.1"},
    {"plex token query", "https://plex.example/library?X-Plex-Token=Zx9yQ1&X-Plex-Product=Orvane",
     "https://plex.example/library?X-Plex-Token=<redacted>&X-Plex-Product=Orvane"},
    {"refresh token and client secret", "refresh_token=r1&client_secret=s2&grant_type=refresh_token",
     "refresh_token=<redacted>&client_secret=<redacted>&grant_type=refresh_token"},
    {"bearer header", "Authorization: Bearer eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9.abc",
     "Authorization: Bearer <redacted>"},
    {"basic header any case", "authorization: Basic dXNlcjpwYXNz", "authorization: Basic <redacted>"},
    {"header block keeps the next header", "Authorization: Bearer abcdefghij\nAccept: */*",
     "Authorization: Bearer <redacted>\nAccept: */*"},
    {"header dictionary", R"(["Authorization": "Bearer abc.def", "Accept": "*/*"])",
     R"(["Authorization": "Bearer <redacted>", "Accept": "*/*"])"},
    {"plex token header", "X-Plex-Token: abcdef", "X-Plex-Token: <redacted>"},
    {"emby authorization parameters",
     R"(X-Emby-Authorization: MediaBrowser Client="Orvane", Device="TV", Token="abc123")",
     R"(X-Emby-Authorization: MediaBrowser Client="Orvane", Device="TV", Token="<redacted>")"},
    {"free-standing bearer token", "retrying with Bearer abcdefgh12345 now", "retrying with Bearer <redacted> now"},
    {"url userinfo", "rtsp://admin:p%40ss@cam.local:554/stream", "rtsp://<redacted>@cam.local:554/stream"},
    {"url user only", "open http://user@host/x", "open http://<redacted>@host/x"},
    {"two urls", "a=http://u:p@one/ b=https://v:q@two:8443/x?y",
     "a=http://<redacted>@one/ b=https://<redacted>@two:8443/x?y"},
    {"json members", R"({"username":"bob","password":"pa\"ss","accessToken":"t0k","count":3})",
     R"({"username":"bob","password":"<redacted>","accessToken":"<redacted>","count":3})"},
    {"value description", R"(PlaylistCredentials(username: "bob", password: "pw"))",
     R"(PlaylistCredentials(username: "bob", password: "<redacted>"))"},
    // Lines that must stay as they are.
    {"prose with colon", "Invalid password: too short", "Invalid password: too short"},
    {"short bearer word", "the Bearer token was refused", "the Bearer token was refused"},
    {"names that only look alike", "tokens=5 token_type=bearer mytoken=abc", "tokens=5 token_type=bearer mytoken=abc"},
    {"plain url and clock", "http://host:8080/path at 12:34:56", "http://host:8080/path at 12:34:56"},
    {"empty value", "password=&next=1", "password=&next=1"},
    {"already redacted", "password=<redacted>", "password=<redacted>"},
    {"masked by the caller", "username=\u2022\u2022\u2022\u2022&password=\u2022\u2022\u2022\u2022&pwd=***",
     "username=\u2022\u2022\u2022\u2022&password=\u2022\u2022\u2022\u2022&pwd=***"},
    {"mask followed by a secret", "password=\u2022\u2022x", "password=<redacted>"},
    {"path credentials are the caller's", "/live/alice/s3cr3t/123.ts", "/live/alice/s3cr3t/123.ts"},
    {"email in query is no userinfo", "https://h/p?mail=a@b.c", "https://h/p?mail=a@b.c"},
};

TEST(Redaction, PatternRules) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(redact(c.input), c.expected);
        EXPECT_EQ(redact(c.expected), c.expected) << "redaction must be idempotent";
    }
}

TEST(Redaction, RegisteredSecretsAnywhereAndPercentEncoded) {
    ScopedSecret secret("hunter2!x/y");
    EXPECT_EQ(redact("login failed for hunter2!x/y."), "login failed for <redacted>.");
    EXPECT_EQ(redact("GET /live/alice/hunter2%21x%2Fy/1.ts"), "GET /live/alice/<redacted>/1.ts");
    EXPECT_EQ(redact("GET /live/alice/hunter2%21x%2fy/1.ts"), "GET /live/alice/<redacted>/1.ts");
    EXPECT_EQ(redact("hunter2!x"), "hunter2!x");
}

TEST(Redaction, LongestSecretWinsAndReplacementIsNotRematched) {
    ScopedSecret shortOne("abcd");
    ScopedSecret longOne("abcdefgh");
    ScopedSecret insideMarker("dact");
    EXPECT_EQ(redact("abcdefgh abcd abc"), "<redacted> <redacted> abc");
    EXPECT_EQ(redact("token=zz"), "token=<redacted>");
}

TEST(Redaction, RegistrationIsCountedAndShortValuesIgnored) {
    registerSecret("tv-pass-1");
    registerSecret("tv-pass-1");
    registerSecret("abc");
    unregisterSecret("tv-pass-1");
    EXPECT_EQ(redact("tv-pass-1 abc"), "<redacted> abc");
    unregisterSecret("tv-pass-1");
    EXPECT_EQ(redact("tv-pass-1 abc"), "tv-pass-1 abc");
    unregisterSecret("never-registered");
}

}  // namespace
}  // namespace oslog
