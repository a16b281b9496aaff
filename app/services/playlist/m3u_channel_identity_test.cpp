#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/services/playlist/m3u_parser.h"

namespace orvane {
namespace {

// Expected ids were computed with python3: hashlib.sha256(key.encode()).hexdigest()[:32], printed
// upper-case with the 8-4-4-4-12 hyphens.
struct IdentityCase {
    const char* name;
    const char* url;
    std::optional<std::string> epgId;
    const char* expected;
};

TEST(M3UChannelIdentity, IdsAreTheLeadingDigestBytesOfTheKey) {
    const std::vector<IdentityCase> cases = {
        // guide id + name
        {"BBC One HD", "http://h.example/live/u/p/101.ts", "bbc1.uk", "39C0D4F8-0E26-B58D-C1F5-7397138B2D33"},
        // no guide id: name + address
        {"News", "http://a.example/1.m3u8", std::nullopt, "F0BFADC6-2630-C6E6-0D4B-7B0A7699F232"},
        // an empty guide id counts as none
        {"News", "http://a.example/1.m3u8", "", "F0BFADC6-2630-C6E6-0D4B-7B0A7699F232"},
        // a guide id of spaces is present, untrimmed
        {"Spaces", "http://a.example/2.m3u8", "  ", "ED3C124F-211B-2756-96CA-7C99B157AEEE"},
        // recordings are keyed by their address
        {"BBC One 2024-05-01 20:00:00", "http://h.example/live/u/p/101.ts", "bbc1.uk",
         "AE814270-50C9-8A84-0AA3-B140FB7D7B8B"},
        {"BBC One 2024-05-01\t20:00:00", "http://h.example/live/u/p/102.ts", "bbc1.uk",
         "FA885567-32BD-23C8-E003-AA8CDA56669E"},
        // UTF-8 bytes are hashed as they are
        {"Ünïcode Ch", "http://x.example/ü", std::nullopt, "11E7E3F1-7130-05B5-5564-B0E925512248"},
        {"", "http://a.example/1.m3u8", std::nullopt, "CDCA70EC-00B9-84EF-DABF-98D5711680AB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(M3UParser::stableChannelID(c.name, c.url, c.epgId).uuidString(), c.expected)
            << c.name << " / " << c.url;
    }
}

TEST(M3UChannelIdentity, GuideIdAndNameDecideUnlessTheEntryIsARecording) {
    const std::optional<std::string> epg = "news.uk";
    // A token in the address that changes between downloads keeps the id.
    EXPECT_EQ(M3UParser::stableChannelID("News", "http://a.example/1.ts?token=1", epg),
              M3UParser::stableChannelID("News", "http://a.example/1.ts?token=2", epg));
    EXPECT_NE(M3UParser::stableChannelID("News", "http://a.example/1.ts", epg),
              M3UParser::stableChannelID("News HD", "http://a.example/1.ts", epg));
    EXPECT_NE(M3UParser::stableChannelID("News (D+1)", "http://a.example/1.ts", epg),
              M3UParser::stableChannelID("News (D+1)", "http://a.example/2.ts", epg));
    // Without a guide id either part changes the id.
    EXPECT_NE(M3UParser::stableChannelID("News", "http://a.example/1.ts", std::nullopt),
              M3UParser::stableChannelID("News", "http://a.example/2.ts", std::nullopt));
    EXPECT_NE(M3UParser::stableChannelID("News", "http://a.example/1.ts", std::nullopt),
              M3UParser::stableChannelID("News2", "http://a.example/1.ts", std::nullopt));
}

TEST(M3UChannelIdentity, CatchupEntryHeuristic) {
    struct Case {
        const char* name;
        const char* url;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"News", "http://h.example/timeshift/u/p/60/2024-05-01:20-00/1.ts", true},
        {"News CatchUp", "http://h.example/1.ts", true},
        {"NEWS TIMESHIFT", "http://h.example/1.ts", true},
        {"News (D+1)", "http://h.example/1.ts", true},
        {"News (d+1)", "http://h.example/1.ts", false},
        {"Film 2024-05-01 20:00:00", "http://h.example/1.ts", true},
        {"Film 2024-05-01   20:00:00 end", "http://h.example/1.ts", true},
        {"Film 2024-05-01T20:00:00", "http://h.example/1.ts", false},
        {"Film 2024-05-01", "http://h.example/1.ts", false},
        {"2024-05-01 20:00:0", "http://h.example/1.ts", false},
        {"News", "http://h.example/live/1.ts", false},
        // "catchup" whose last letter a combining mark changes is not the word
        {"News catchup\xCC\x81", "http://h.example/1.ts", false},
    };
    for (const auto& c : cases) EXPECT_EQ(M3UParser::looksLikeCatchupEntry(c.name, c.url), c.expected) << c.name;
}

Channel channelWithId(const char* id) {
    Channel c;
    c.id = *foundation::UUID::fromString(id);
    return c;
}

TEST(M3UChannelIdentity, RepeatedIdsInOneListBecomeUniqueAndStable) {
    const char* base = "39C0D4F8-0E26-B58D-C1F5-7397138B2D33";
    std::vector<Channel> list = {channelWithId(base), channelWithId("F0BFADC6-2630-C6E6-0D4B-7B0A7699F232"),
                                 channelWithId(base), channelWithId(base)};
    M3UParser::makeChannelIDsUnique(list);
    // The first keeps its id; later ones take SHA-256 of "<id>#<occurrence>" (python3, as above).
    EXPECT_EQ(list[0].id.uuidString(), base);
    EXPECT_EQ(list[1].id.uuidString(), "F0BFADC6-2630-C6E6-0D4B-7B0A7699F232");
    EXPECT_EQ(list[2].id.uuidString(), "6AA1F191-3D3B-4D7B-72AA-1AFBC2D46CC4");
    EXPECT_EQ(list[3].id.uuidString(), "6DBE98F7-FD16-D1C1-94D2-A683501D8B57");
}

}  // namespace
}  // namespace orvane
