/*
 * Checks the matcher from its parts up to whole results: name parsing, guide keys, tokens and
 * scores first, then grouping, numbering, empty results and the cache. Channels come from named(),
 * which fills in only what matching looks at and leaves the rest neutral. Most grouping tests
 * compare just the labels in order, which covers membership, labelling and sorting at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/services/playlist/channel_quality_matcher.h"
#include "app/services/playlist/m3u_parser.h"

namespace orvane {
namespace {

using Matcher = ChannelQualityMatcher;

// The default url depends on name and guide id alone. Channels that repeat both must be given
// their own urls, or they would share an id and findVariants would skip them as the current
// channel.
Channel named(std::string name, std::optional<std::string> epgId = std::nullopt, std::string url = "") {
    if (url.empty()) url = "http://h.example/" + std::to_string(std::hash<std::string>{}(name + epgId.value_or("")));
    // Braced initialisers run in order, so the id is computed from name and url before the lines
    // below move them away.
    return Channel{.id = M3UParser::stableChannelID(name, url, std::nullopt),
                   .number = 1,
                   .name = std::move(name),
                   .logo = {},
                   .category = "News",
                   .streamUrl = std::move(url),
                   .epgId = std::move(epgId),
                   .metadata = {},
                   .supportsCatchup = false,
                   .catchupDays = 0,
                   .streamId = std::nullopt,
                   .timeshift = std::nullopt,
                   .catchup = std::nullopt,
                   .tvgRec = std::nullopt,
                   .epgParams = std::nullopt,
                   .httpHeaders = std::nullopt,
                   .isAdult = false,
                   .currentProgram = std::nullopt,
                   .nextProgram = std::nullopt};
}

std::vector<std::string> labels(const std::vector<ChannelVariant>& variants) {
    std::vector<std::string> out;
    for (const auto& v : variants) out.push_back(v.qualityLabel);
    return out;
}

TEST(ChannelQualityMatcher, ParsesNames) {
    struct Case {
        const char* name;
        const char* base;
        const char* label;
        bool stripped;
    };
    // "NEWSHD" shows that a suffix needs no blank before it, "HD" that a lone suffix stays as the
    // base, and "UK:" that a bare prefix leaves nothing. "HEVC HB (1080p)" must go as one entry,
    // since no shorter one ends in a bracket.
    const std::vector<Case> cases = {
        {"UK: News One FHD", "news one", "FHD", true},
        {"News One", "news one", "", false},
        {"HD", "hd", "", false},
        {"News 1080p HEVC", "news", "1080p HEVC", true},
        {"NEWSHD", "news", "HD", true},
        {"US | Sport 4K UHD 5.1", "sport", "4K UHD 5.1", true},
        {"Sport HEVC HB (1080p)", "sport", "HEVC HB (1080p)", true},
        {"UK:", "", "", false},
        {"UK:News", "news", "", false},
        // not trimmed without a prefix, so the base is no prefix of the name and the label is all of it
        {"  Spaced  HD", "spaced", "  Spaced  HD", true},
        {"Première hd", "première", "hd", true},
        {"Cinéma 4\xE2\x84\xAA", "cinéma", "4\xE2\x84\xAA", true},  // Kelvin sign lower-cases to k
    };
    for (const auto& c : cases) {
        auto parsed = Matcher::parseName(c.name);
        EXPECT_EQ(parsed.baseName, c.base) << c.name;
        EXPECT_EQ(parsed.qualityLabel, c.label) << c.name;
        EXPECT_EQ(parsed.hadQualitySuffix, c.stripped) << c.name;
    }
}

TEST(ChannelQualityMatcher, KeysTokensAndScores) {
    // "ch.1234" keeps its ending for length and digits, "abc.de1" for the digit, "news.abcd" for
    // length alone. The Cyrillic ending takes four bytes but counts as two characters, so it is
    // dropped.
    const std::vector<std::pair<std::optional<std::string>, std::string>> keys = {
        {"newsone.uk", "newsone"}, {"NewsOne.UK", "newsone"}, {"ch.1234", "ch.1234"},     {"news.", "news"},
        {"a.b.com", "a.b"},        {"abc.de1", "abc.de1"},    {"news.abcd", "news.abcd"}, {std::nullopt, ""},
        {"plain", "plain"},        {"news.ру", "news"},
    };
    for (const auto& [id, key] : keys) EXPECT_EQ(Matcher::normalizedEPGKey(id), key) << id.value_or("(none)");

    // Tokens count only at the start of the text: "HDplus" passes, "x-hd" does not.
    for (const char* token : {"hd", "HDplus", "1080i", "premium", "2160p"})
        EXPECT_TRUE(Matcher::isQualityToken(token)) << token;
    for (const char* token : {"", "extra", "x-hd"}) EXPECT_FALSE(Matcher::isQualityToken(token)) << token;

    // "x4kx" shows that marks are found inside words. "UHD 5.1" must reach its own row (95) before
    // those of "UHD" (85) and "HD" (60).
    const std::vector<std::pair<const char*, int>> scores = {
        {"FHD 5.1", 78}, {"News One", 0}, {"x4kx", 90}, {"8K UHD", 110}, {"hevc", 40},
        {"UHD 5.1", 95}, {"HD (2)", 60},  {"720p", 55}, {"SD", 30},      {"HEVC LB", 45},
    };
    for (const auto& [label, score] : scores) EXPECT_EQ(Matcher::qualityScore(label), score) << label;
}

TEST(ChannelQualityMatcher, GroupsAndOrdersVariants) {
    Channel fhd = named("UK: News One FHD"), hd = named("News One HD"), sd = named("News One SD"),
            other = named("News Two HD");
    // The first three share the base "news one" and score 75, 60 and 30; "news two" is left out.
    // The current channel takes its place by score, not the top.
    auto variants = Matcher::findVariants(hd, {fhd, hd, sd, other});
    EXPECT_EQ(labels(variants), (std::vector<std::string>{"FHD", "HD", "SD"}));
    ASSERT_EQ(variants.size(), 3u);
    EXPECT_EQ(variants[0].id, fhd.id);
    EXPECT_EQ(variants[0].channel, fhd);
    EXPECT_TRUE(variants[1].isCurrent);
    EXPECT_FALSE(variants[0].isCurrent);

    // One name without suffix: the full name is its label.
    Channel plain = named("News One");
    // "News One" scores 0 against 60 for "HD", so the current channel comes last.
    EXPECT_EQ(labels(Matcher::findVariants(plain, {plain, hd})), (std::vector<std::string>{"HD", "News One"}));
    // Neither had a suffix and no guide ids: no match.
    EXPECT_TRUE(
        Matcher::findVariants(plain, {plain, named("News One", std::nullopt, "http://other.example/")}).empty());
}

TEST(ChannelQualityMatcher, GuideKeysDecideFirst) {
    // Both ids reduce to "newsone", so the unlike names are never compared.
    Channel uk = named("BBC", "newsone.uk"), ie = named("Some Other Name", "newsone.ie");
    EXPECT_EQ(Matcher::findVariants(uk, {uk, ie}).size(), 2u);

    // The longer key adds "hd", a quality token, so no suffix is needed in the names.
    Channel stem = named("News One", "newsone"), qualified = named("News One", "newsonehd", "http://b.example/");
    EXPECT_EQ(Matcher::findVariants(stem, {stem, qualified}).size(), 2u);
    Channel extra = named("News One", "newsoneextra", "http://c.example/");
    EXPECT_TRUE(Matcher::findVariants(stem, {stem, extra}).empty());
    // The keys are as far apart as before, but the "HD" in the name now lets the equal base names
    // decide.
    Channel extraHD = named("News One HD", "newsoneextra", "http://d.example/");
    EXPECT_EQ(Matcher::findVariants(stem, {stem, extraHD}).size(), 2u);
}

TEST(ChannelQualityMatcher, RepeatedLabelsAreNumbered) {
    Channel a = named("Film HD", std::nullopt, "http://a.example/"),
            b = named("Film HD", std::nullopt, "http://b.example/"),
            c = named("Film HD", std::nullopt, "http://c.example/");
    auto variants = Matcher::findVariants(b, {a, b, c});
    // Group order is the current channel, then the list: b, a, c.
    EXPECT_EQ(labels(variants), (std::vector<std::string>{"HD (1)", "HD (2)", "HD (3)"}));
    // All three score 60, so the current channel wins the tie and the other two follow by label.
    EXPECT_TRUE(variants[0].isCurrent);
    EXPECT_EQ(variants[0].id, b.id);
}

TEST(ChannelQualityMatcher, EmptyResults) {
    Channel hd = named("News One HD");
    EXPECT_TRUE(Matcher::findVariants(hd, {}).empty());
    EXPECT_TRUE(Matcher::findVariants(named(""), {hd}).empty());
    // Nothing is left of "UK: " once the prefix is cut, so the base name is empty.
    EXPECT_TRUE(Matcher::findVariants(named("UK: "), {hd, named("UK: HD")}).empty());
    EXPECT_TRUE(Matcher::findVariants(hd, {hd}).empty());
}

TEST(ChannelQualityMatcher, CacheHitsOnTheSameShapeOfList) {
    Channel fhd = named("News FHD"), hd = named("News HD"), sd = named("News SD");
    std::vector<Channel> list = {fhd, hd, sd};
    Matcher::VariantCache cache;
    Matcher::MatchKey key(hd, list);
    EXPECT_EQ(cache.variants(key), std::nullopt);
    auto computed = Matcher::findVariants(hd, list);
    cache.store(computed, key);
    // Variants compare by id alone, so this checks which channels come back and in what order, not
    // their labels.
    EXPECT_EQ(cache.variants(Matcher::MatchKey(hd, list)), computed);

    // Same count and ends, different middle: the earlier result still comes back.
    std::vector<Channel> edited = {fhd, named("Other"), sd};
    EXPECT_EQ(cache.variants(Matcher::MatchKey(hd, edited)), computed);
    // Here both the count and the last channel differ; the next check changes only the current
    // channel.
    EXPECT_EQ(cache.variants(Matcher::MatchKey(hd, {fhd, hd})), std::nullopt);
    EXPECT_EQ(cache.variants(Matcher::MatchKey(fhd, list)), std::nullopt);

    Matcher::MatchKey empty(hd, {});
    EXPECT_EQ(empty.firstChannelId, std::nullopt);
    EXPECT_EQ(empty.channelCount, 0);
    EXPECT_EQ(&Matcher::sharedCache(), &Matcher::sharedCache());
}

}  // namespace
}  // namespace orvane
