/*
 * Pins the exact text of the keys under which edits are stored, then the value semantics of the
 * record that holds them. The key tests compare against literal tokens, so a change in normalising
 * or encoding that would orphan stored edits shows up here. The record tests check that equality
 * and hashing ignore the insertion order of dictionaries but respect the order of lists.
 */
#include "app/model/playlist/playlist_editor_preferences.h"

#include <gtest/gtest.h>

#include "app/model/playlist/model_test_support.h"

namespace orvane {
namespace {

using P = PlaylistEditorPreferences;

// Expected tokens were computed outside the code with
//   python3 -c 'import base64,sys; s=sys.argv[1].strip().lower();
//     print(base64.b64encode(s.encode()).decode().replace("+","-").replace("/","_").replace("=",""))' "<name>"
TEST(EditorPreferencesKeysTest, TokensAreUrlSafeUnpaddedBase64OfTheTrimmedLowerCasedName) {
    struct Case {
        const char* name;
        const char* token;
    };
    // The accented literals are split because a hex escape takes in every hex digit that follows:
    // "\xAF" directly before "c" would be read as one longer escape. The two spellings differ only
    // in case and must give the same token.
    const Case cases[] = {
        {"Sports", "c3BvcnRz"},
        {"  SPORTS \n", "c3BvcnRz"},
        {"News & Info?", "bmV3cyAmIGluZm8_"},
        {"sport>>?", "c3BvcnQ-Pj8"},
        {"\xC3\x9Cn\xC3\xAF"
         "c\xC3\xB6"
         "d\xC3\xA9 ~~~>>>",
         "w7xuw69jw7Zkw6kgfn5-Pj4-"},  // "Ünïcödé ~~~>>>"
        {"UK | Entertainment", "dWsgfCBlbnRlcnRhaW5tZW50"},
        {"\xC3\x9CN\xC3\x8F"
         "C\xC3\x96"
         "D\xC3\x89 ~~~>>>",
         "w7xuw69jw7Zkw6kgfn5-Pj4-"},                // upper case
        {"\xC2\xA0Sports\xE2\x80\xA8", "c3BvcnRz"},  // no-break space, line separator
        {" \t\n ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string token = P::keyToken(c.name);
        EXPECT_EQ(token, c.token) << c.name;
        EXPECT_EQ(token.find_first_of("+/="), std::string::npos);
    }
}

TEST(EditorPreferencesKeysTest, CategoryKeys) {
    EXPECT_EQ(P::categoryKey("Sports"), "cat:c3BvcnRz");
    EXPECT_EQ(P::categoryKey(" SPORTS"), "cat:c3BvcnRz");
    EXPECT_EQ(P::categoryKey(""), "cat:uncategorized");
    EXPECT_EQ(P::categoryKey("   "), "cat:uncategorized");
}

TEST(EditorPreferencesKeysTest, ChannelKeyPrefersStreamIdThenGuideIdThenNameAndCategory) {
    Channel ch = testing::makeChannel("BBC One", "UK | Entertainment");
    ch.streamId = 1234;
    ch.epgId = "bbc.one.uk";
    EXPECT_EQ(P::channelKey(ch), "sid:1234");
    // A negative id is still a present id, so it outranks the guide id.
    ch.streamId = -5;
    EXPECT_EQ(P::channelKey(ch), "sid:-5");
    ch.streamId.reset();
    EXPECT_EQ(P::channelKey(ch), "epg:YmJjLm9uZS51aw");
    // A guide id of blanks gives an empty token and must not produce a bare "epg:" key.
    ch.epgId = "  ";
    EXPECT_EQ(P::channelKey(ch), "namecat:YmJjIG9uZQ:dWsgfCBlbnRlcnRhaW5tZW50");
    ch.epgId.reset();
    ch.name = " ";
    ch.category = "";
    EXPECT_EQ(P::channelKey(ch), "namecat:unknown:uncategorized");
}

TEST(EditorPreferencesTest, DictionariesCompareOrderFreeListsInOrder) {
    P a;
    a.channelNameByKey = {{"k1", "One"}, {"k2", "Two"}, {"k3", "Three"}};
    a.channelOrderByCategory = {{"cat:a", {"x", "y"}}};
    P b;
    b.channelOrderByCategory = {{"cat:a", {"x", "y"}}};
    // Filling the map in another order must not affect equality or the hash.
    for (const char* k : {"k3", "k1", "k2"}) b.channelNameByKey[k] = a.channelNameByKey.at(k);
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<P>{}(a), std::hash<P>{}(b));

    a.categoryOrderKeys = {"cat:a", "cat:b"};
    b.categoryOrderKeys = {"cat:b", "cat:a"};
    EXPECT_NE(a, b);
    b.categoryOrderKeys = a.categoryOrderKeys;
    // Lists inside a dictionary keep their order too: {"x", "y"} differs from {"y", "x"}.
    b.channelOrderByCategory["cat:a"] = {"y", "x"};
    EXPECT_NE(a, b);
}

TEST(EditorPreferencesTest, EmptyValue) {
    EXPECT_TRUE(P::empty().isEmpty());
    EXPECT_EQ(&P::empty(), &P::empty());
    P p;
    // A single entry in one dictionary is enough to make the record non-empty.
    p.channelStreamUrlByKey["sid:1"] = "http://x";
    EXPECT_FALSE(p.isEmpty());
    EXPECT_NE(p, P::empty());
}

}  // namespace
}  // namespace orvane
