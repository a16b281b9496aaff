/*
 * Checks how UUID is parsed, printed, generated and ordered. Parsing gives a result that tests
 * false unless the text has the hyphenated 8-4-4-4-12 form, and a parsed or random value must
 * survive a trip through its printed form.
 */
#include "platform/foundation/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

using foundation::UUID;

TEST(UUID, ParsesEitherCaseAndPrintsUpperCase) {
    auto u = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(u->bytes()[0], 0xE6);
    EXPECT_EQ(u->bytes()[15], 0x5F);
    EXPECT_EQ(UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), u);
    EXPECT_EQ(UUID::fromString("e621E1f8-C36c-495A-93fc-0C247A3E6E5F"), u);
}

TEST(UUID, RejectsOtherForms) {
    const char* bad[] = {
        "",
        "E621E1F8C36C495A93FC0C247A3E6E5F",        // no hyphens
        "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",  // braces
        " E621E1F8-C36C-495A-93FC-0C247A3E6E5F",   // leading space
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",     // short
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",   // long
        "E621E1F8-C36C-495A-93FC0-C247A3E6E5F",    // hyphen misplaced
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",    // not hex
        "E621E1F8-C36C-495A-93F--0C247A3E6E5F",    // hyphen in a hex slot
        "urn:uuid:E621E1F8-C36C-495A-93FC-0C2",
    };
    for (const char* s : bad) EXPECT_FALSE(UUID::fromString(s)) << s;
}

TEST(UUID, RandomIdentifiersAreVersion4AndDistinct) {
    std::unordered_set<UUID> seen;
    for (int i = 0; i < 1000; ++i) {
        UUID u;
        // The high half of byte 6 is the version. The top two bits of byte 8 are the variant,
        // binary 10, so masking with 0xC0 leaves 0x80.
        EXPECT_EQ(u.bytes()[6] >> 4, 4);
        EXPECT_EQ(u.bytes()[8] & 0xC0, 0x80);
        // Eight digits, a hyphen, four digits and a hyphen fill indexes 0 to 13, so index 14 is
        // the first digit of byte 6.
        EXPECT_EQ(u.uuidString()[14], '4');
        EXPECT_EQ(UUID::fromString(u.uuidString()), u);
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(UUID, OrdersByBytesLikeThePrintedForm) {
    std::set<std::string> printed;
    std::set<UUID> ids;
    for (int i = 0; i < 200; ++i) {
        UUID u = UUID::random();
        printed.insert(u.uuidString());
        ids.insert(u);
    }
    std::vector<std::string> fromIds;
    for (const auto& u : ids) fromIds.push_back(u.uuidString());
    // Both sets iterate in ascending order. The orders can agree because '0' to '9' sort before
    // 'A' to 'F' in ASCII.
    EXPECT_EQ(fromIds, std::vector<std::string>(printed.begin(), printed.end()));
}
