/*
 * Checks the category column and its button, mostly by drawing them in a headless host and reading
 * the view tree or the fixture's state. The fixture owns the active and selected categories and
 * hands them to the view through bindings, so a test can set them beforehand and read them
 * afterwards. Chosen titles are collected in a list. Two tests work on the button alone, for its
 * equality and its pressed outline.
 */
#include "app/views/livetv/modern_categories_view.h"

#include <gtest/gtest.h>

#include "app/views/livetv/livetv_test_support.h"
#include "app/views/livetv/modern_category_button.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

// The preferences and both categories are held by shared pointer, so views and bindings can share
// them with the test body.
struct CategoryColumnTest : ::testing::Test {
    std::shared_ptr<testing::RecordingPreferences> prefs = std::make_shared<testing::RecordingPreferences>();
    std::shared_ptr<Category> active = std::make_shared<Category>();
    std::shared_ptr<std::optional<Category>> selected = std::make_shared<std::optional<Category>>();
    std::vector<std::string> chosen;
    LiveTVFocusBinding focus;

    ModernCategoriesView column(std::vector<Category> list, bool loading = false, bool withSelect = true) {
        // The bindings capture these copies, not the fixture, and so keep the values alive by
        // themselves. The select callback does capture the fixture, which must outlive the view.
        auto a = active;
        auto s = selected;
        std::function<void(const Category&)> select;
        if (withSelect) select = [this](const Category& c) { chosen.push_back(c.title); };
        return ModernCategoriesView{
            focus,
            ui::Binding<std::optional<Category>>([s] { return *s; }, [s](std::optional<Category> c) { *s = c; }),
            select,
            {},
            {},
            false,
            loading,
            std::move(list),
            false,
            ui::Binding<Category>([a] { return *a; }, [a](Category c) { *a = std::move(c); }),
            std::shared_ptr<LiveTVListPreferences>(prefs)};
    }
    ui::AnyView hosted(std::vector<Category> list, bool loading = false, bool withSelect = true) {
        return LiveTVFocusScope{{}, [=, this](const LiveTVFocusBinding& binding) {
                                    // The binding exists only inside the focus scope, so it is
                                    // saved here for tests that move focus. It must not be used
                                    // before the scope has built its content, hence the drain
                                    // first.
                                    focus = binding;
                                    return ui::AnyView(column(list, loading, withSelect));
                                }};
    }
    static ui::HeadlessHost::Options screen() { return {ui::Size{360, 900}, ui::EdgeInsets{}}; }
};

TEST_F(CategoryColumnTest, PlaceholdersOnlyWhileTheFirstLoadHasNoCategories) {
    {
        ui::HeadlessHost host(hosted({}, true), screen());
        host.drain();
        const auto dump = host.dump();
        std::size_t skeletons = 0;
        // Stepping on by one character after a match finds the next occurrence, so the loop counts
        // them all.
        for (auto at = dump.find("SkeletonCategoryButton"); at != std::string::npos;
             at = dump.find("SkeletonCategoryButton", at + 1))
            ++skeletons;
        EXPECT_EQ(skeletons, 8u) << dump;
    }
    // Still loading, but with one category in the list: the real button wins over the
    // placeholders.
    ui::HeadlessHost host(hosted(testing::categories({"News"}), true), screen());
    host.drain();
    EXPECT_TRUE(host.find("News"));
    EXPECT_FALSE(host.findView("SkeletonCategoryButton"));
}

TEST_F(CategoryColumnTest, FocusMakesACategoryActiveOnlyWhenNoneHasATitle) {
    const auto list = testing::categories({"News", "Sport", "News"});
    // The first round starts with no active title, so focus on Sport takes effect. The second
    // starts with Kids, which has to survive the same focus change.
    for (const std::string start : {"", "Kids"}) {
        SCOPED_TRACE("active: '" + start + "'");
        *active = testing::category(start, 99);
        ui::HeadlessHost host(hosted(list), screen());
        host.drain();
        focus->set(FocusableElement::category("Sport"));
        host.drain();
        EXPECT_EQ(active->title, start.empty() ? "Sport" : start);
        // This focus value is not a category, so the handler returns early and the active category
        // stays.
        focus->set(FocusableElement::custom("elsewhere"));
        host.drain();
        EXPECT_EQ(active->title, start.empty() ? "Sport" : start);
    }
}

TEST_F(CategoryColumnTest, ASelectedTitleBecomesActiveWhenTheListHasIt) {
    auto list = testing::categories({"News", "Sport"});
    list.push_back(testing::category("Sport", 42));  // a second of the same title: the first wins
    // The handler is called directly on the view, without a host, so only the lookup and the
    // binding are exercised.
    auto view = column(list);
    *active = testing::category("News");
    view.selectedTitleChanged(std::string("Sport"));
    EXPECT_EQ(active->title, "Sport");
    // The second Sport was given 42, so 5 shows that the first match was taken.
    EXPECT_EQ(active->channelCount, 5);
    view.selectedTitleChanged(std::string("Missing"));
    EXPECT_EQ(active->title, "Sport");
    view.selectedTitleChanged(std::nullopt);
    EXPECT_EQ(active->title, "Sport");
}

TEST_F(CategoryColumnTest, HiddenCategoriesStayListedAndMarked) {
    prefs->hiddenCategories = std::vector<std::string>{"Sport"};
    *selected = testing::category("Sport");
    ui::HeadlessHost host(hosted(testing::categories({"News", "Sport"}), false, false), screen());
    host.drain();
    EXPECT_TRUE(host.find("News"));
    EXPECT_TRUE(host.find("Sport"));
    const auto dump = host.dump();
    EXPECT_NE(dump.find("eye.slash.fill"), std::string::npos) << dump;
    // The button is still tappable without a callback; its action checks for an empty function
    // before calling it.
    host.tap(host.get("Sport"));
    EXPECT_TRUE(chosen.empty()) << "no action without onCategorySelect";
    EXPECT_TRUE(host.getById("category.Sport").exists());
}

TEST(CategoryButtonEquality, FirstAndSidebarCountCallbacksDoNot) {
    ModernCategoryButton a{"News", false, nullptr, {}, false, false, false, {}, {}};
    auto b = a;
    // Only the callback differs here, and equality leaves callbacks out, so the two still count as
    // equal.
    b.onSelect = [] {};
    EXPECT_TRUE(a == b);
    b.isFirst = true;
    EXPECT_FALSE(a == b);
    auto c = a;
    c.isSidebarOpen = true;
    EXPECT_FALSE(a == c);
    EXPECT_TRUE((ModernCategoryButton::Content{"A", true, false}) == (ModernCategoryButton::Content{"A", true, false}));
}

TEST(CategoryButtonPress, ThePressedLookArrivesAtTouchDown) {
    ui::HeadlessHost host(ModernCategoryButton{"News", false, nullptr, {}, false, false, false, {}, {}},
                          {ui::Size{300, 100}, ui::EdgeInsets{}});
    host.drain();
    // At rest the button style draws its outline at 0.08 opacity; a press raises it to 0.2.
    EXPECT_NE(host.dump().find("stroke: white@0.08"), std::string::npos);
    host.press(host.get("News"));
    host.drain();
    EXPECT_NE(host.dump().find("stroke: white@0.2"), std::string::npos) << host.dump();
    host.release();
    host.drain();
    // The trailing space ends the match right after 0.2, so a longer number such as 0.25 would not
    // count.
    EXPECT_EQ(host.dump().find("stroke: white@0.2 "), std::string::npos);
}

}  // namespace
}  // namespace orvane
