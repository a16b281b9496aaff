/*
 * Checks how focus targets are described, compared and hashed, and how the tab type maps to and
 * from its stored text. Elements are built with the factory functions, then looked at through
 * description(), through == and as members of an unordered_set, where equal elements must also
 * hash alike.
 */
#include "app/services/foundation/focusable_element.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace orvane {
namespace {

// Dereferences the parse result unchecked, so it is only for literals that are valid UUIDs.
foundation::UUID uuid(std::string_view text) { return *foundation::UUID::fromString(text); }

TEST(FocusableElementTest, Descriptions) {
    struct Row {
        FocusableElement element;
        std::string text;
    };
    // The two channel rows differ only in the letter case of the UUID and must give the same text:
    // its first six digits in upper case.
    const Row rows[] = {
        {FocusableElement::category("News"), "category(News)"},
        {FocusableElement::category(""), "category()"},
        {FocusableElement::channel(uuid("3F2504E0-4F89-11D3-9A0C-0305E82C3301")), "channel(3F2504)"},
        {FocusableElement::channel(uuid("3f2504e0-4f89-11d3-9a0c-0305e82c3301")), "channel(3F2504)"},
        {FocusableElement::videoPlayer(), "videoPlayer"},
        {FocusableElement::tabBar(TabType::tvShows), "tabBar(tvShows)"},
        {FocusableElement::tabBar(TabType::liveTV), "tabBar(liveTV)"},
        {FocusableElement::custom("error_retry"), "custom(error_retry)"},
        {FocusableElement::multiviewSlot(-1), "multiviewSlot(-1)"},
        {FocusableElement::multiviewSlot(3), "multiviewSlot(3)"},
        {FocusableElement::multiviewControl(), "multiviewControl"},
        {FocusableElement::miniPlayer(), "miniPlayer"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.element.description(), row.text);
}

TEST(FocusableElementTest, EqualityAndHashingByCaseAndPayload) {
    auto upper = FocusableElement::channel(uuid("3F2504E0-4F89-11D3-9A0C-0305E82C3301"));
    auto lower = FocusableElement::channel(uuid("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
    EXPECT_EQ(upper, lower);
    EXPECT_EQ(std::hash<FocusableElement>{}(upper), std::hash<FocusableElement>{}(lower));

    // The payloads are equal here, so only the case tells the two apart.
    EXPECT_NE(FocusableElement::category(""), FocusableElement::custom(""));
    EXPECT_NE(FocusableElement::category("a"), FocusableElement::category("A"));
    EXPECT_NE(FocusableElement::multiviewSlot(0), FocusableElement::multiviewSlot(1));
    EXPECT_EQ(FocusableElement::tabBar(TabType::movies), FocusableElement::tabBar(TabType::movies));

    // Seven elements go in and six stay: upper and lower are one element, while category("") and
    // custom("") remain two.
    std::unordered_set<FocusableElement> set{FocusableElement::videoPlayer(),
                                             FocusableElement::miniPlayer(),
                                             FocusableElement::multiviewControl(),
                                             FocusableElement::category(""),
                                             FocusableElement::custom(""),
                                             upper,
                                             lower};
    EXPECT_EQ(set.size(), 6u);
}

TEST(TabTypeTest, RawValuesAndCaseNames) {
    EXPECT_EQ(toRaw(TabType::tvShows), "TV Shows");
    EXPECT_EQ(fromRaw<TabType>("Live TV"), TabType::liveTV);
    // The lookup is case-sensitive, and text that matches no case gives nullopt.
    EXPECT_EQ(fromRaw<TabType>("live tv"), std::nullopt);
    EXPECT_EQ(caseName(TabType::settings), "settings");
    EXPECT_EQ(allCases<TabType>().size(), 4u);
}

}  // namespace
}  // namespace orvane
