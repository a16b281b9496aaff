/*
 * Checks channel and category values: catch-up days and support, request headers, copying with new
 * guide parameters, equality, hash and description text. Channels come from makeChannel or a copy
 * of one, and a test then sets just the fields it is about. The tests share no state, so they can
 * run in any order.
 */
#include "app/model/playlist/channel.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "app/model/playlist/category.h"
#include "app/model/playlist/model_test_support.h"

namespace orvane {
namespace {

using orvane::testing::makeChannel;
using Opt = std::optional<std::string>;

// Rows hold three attribute texts, the stored field and the result. In the first row "3" beats the
// stored 9; in the second "0" is passed over for "5". When no text is a positive 64-bit number the
// stored value comes back as it is, even -3.
TEST(ChannelCatchupTest, EffectiveDaysTakeTheFirstPositiveNumber) {
    struct Case {
        Opt tvgRec, timeshift, catchupDays;
        std::int64_t stored;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"3", std::nullopt, std::nullopt, 9, 3},
        {"0", "5", std::nullopt, 0, 5},
        {" 2", "two", "7", 0, 7},  // a leading blank or a word is no number
        {"+4", std::nullopt, std::nullopt, 0, 4},
        {"-2", std::nullopt, std::nullopt, 1, 1},
        {std::nullopt, std::nullopt, std::nullopt, -3, -3},
        {"99999999999999999999", std::nullopt, std::nullopt, 2, 2},  // beyond 64 bits
        {"", "", "", 0, 0},
        {"+", "-", "1 ", 6, 6},
    };
    for (const auto& c : cases) {
        Channel ch = makeChannel();
        ch.tvgRec = c.tvgRec;
        ch.timeshift = c.timeshift;
        // Rows without a third text leave ch.catchup as makeChannel left it, so the absent case is
        // covered too.
        if (c.catchupDays) ch.catchup = CatchupInfo{std::nullopt, std::nullopt, c.catchupDays, std::nullopt};
        ch.catchupDays = c.stored;
        EXPECT_EQ(ch.effectiveCatchupDays(), c.expected)
            << c.tvgRec.value_or("nil") << "/" << c.timeshift.value_or("nil");
    }
}

TEST(ChannelCatchupTest, PresenceOfAnAttributeIsEnoughForSupport) {
    Channel ch = makeChannel();
    EXPECT_FALSE(ch.hasCatchupSupport());
    // Empty text counts as present but is no number, so support turns true while the days stay 0.
    ch.tvgRec = "";
    EXPECT_TRUE(ch.hasCatchupSupport());
    EXPECT_EQ(ch.effectiveCatchupDays(), 0);

    // Each sign of support gets a new channel, since one left set earlier would hide a failure in
    // the next.
    Channel declared = makeChannel();
    declared.supportsCatchup = true;
    EXPECT_TRUE(declared.hasCatchupSupport());
    Channel window = makeChannel();
    window.catchupDays = 2;
    EXPECT_TRUE(window.hasCatchupSupport());
    Channel attrs = makeChannel();
    attrs.catchup = CatchupInfo{};
    EXPECT_TRUE(attrs.hasCatchupSupport());
}

TEST(ChannelHTTPHeadersTest, OnlyNonEmptyValuesBecomeHeaders) {
    ChannelHTTPHeaders h{"https://ref.example/", "", std::nullopt};
    auto fields = h.headerFields();
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields.at("Referer"), "https://ref.example/");
    EXPECT_TRUE(h.hasAnyHeader());

    ChannelHTTPHeaders all{" r ", "UA/1.0", "https://o.example"};
    auto full = all.headerFields();
    EXPECT_EQ(full.at("Referer"), " r ");  // not trimmed
    EXPECT_EQ(full.at("User-Agent"), "UA/1.0");
    EXPECT_EQ(full.at("Origin"), "https://o.example");

    ChannelHTTPHeaders none;
    EXPECT_TRUE(none.headerFields().empty());
    EXPECT_FALSE(none.hasAnyHeader());
    // The inner parentheses keep the commas between the braces from splitting the macro's
    // argument.
    EXPECT_FALSE((ChannelHTTPHeaders{"", "", ""}).hasAnyHeader());
}

TEST(ChannelTest, WithEPGParamsChangesOnlyTheParameters) {
    Channel ch = makeChannel();
    ch.epgParams = "?utc=1&lutc=2";
    ch.httpHeaders = ChannelHTTPHeaders{"r", std::nullopt, std::nullopt};
    Channel cleared = ch.withEPGParams(std::nullopt);
    EXPECT_EQ(cleared.epgParams, std::nullopt);
    EXPECT_EQ(cleared.id, ch.id);
    EXPECT_EQ(cleared.httpHeaders, ch.httpHeaders);
    EXPECT_NE(cleared, ch);
    // Putting the old text back must restore full equality, which also covers fields not compared
    // one by one above.
    EXPECT_EQ(cleared.withEPGParams("?utc=1&lutc=2"), ch);
}

TEST(ChannelTest, ProgrammesTakePartInEqualityButNotIdentity) {
    Channel a = makeChannel();
    Channel b = a;
    EPGProgram p;
    p.title = "News";
    b.currentProgram = p;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id, b.id);
    b.currentProgram.reset();
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Channel>{}(a), std::hash<Channel>{}(b));
}

TEST(ChannelTest, DescriptionNamesTheMissingGuideIdNil) {
    Channel ch = makeChannel("BBC One", "UK");
    EXPECT_EQ(ch.description(),
              "Channel(id: E621E1F8-C36C-495A-93FC-0C247A3E6E5F, number: 1, name: BBC One, category: UK, epgId: nil)");
    ch.epgId = "bbc1.uk";
    ch.number = -7;
    EXPECT_EQ(ch.description(),
              "Channel(id: E621E1F8-C36C-495A-93FC-0C247A3E6E5F, number: -7, name: BBC One, category: UK, "
              "epgId: bbc1.uk)");
}

TEST(CategoryTest, TitleAloneIsIdentityEqualityAndHash) {
    Category a{"Sport", {makeChannel()}, 1};
    Category b{"Sport", {}, 40};  // count kept as given, not tied to the list
    EXPECT_EQ(a, b);
    EXPECT_EQ(b.channelCount, 40);
    EXPECT_EQ(a.identity(), b.identity());
    // Insertion drops the second element only if hash and equality both agree, so size 1 tests the
    // two together.
    std::unordered_set<Category> set{a, b};
    EXPECT_EQ(set.size(), 1u);

    EXPECT_NE(a, (Category{"sport", {}, 1}));
    // Canonically equivalent titles are one category.
    Category composed{"Caf\xC3\xA9", {}, 0};
    // The accented letter is one code point in composed (5 bytes in all) but a plain e plus a
    // combining accent here (6 bytes), so a byte comparison would tell the titles apart.
    Category decomposed{"Cafe\xCC\x81", {}, 0};
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<Category>{}(composed), std::hash<Category>{}(decomposed));
}

}  // namespace
}  // namespace orvane
