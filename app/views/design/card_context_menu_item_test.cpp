/*
 * Checks two helpers for cards by showing their results in headless hosts and touching them. The
 * menu buttons are examined for order, role, image and action; the sidebar wrapper is compared
 * with the same card left unwrapped.
 */
#include "app/views/design/card_context_menu_item.h"

#include <gtest/gtest.h>

#include "app/views/design/left_edge_sidebar_modifier.h"
#include "platform/dispatch/clock.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

TEST(CardContextMenuItemTest, OneButtonPerItemInOrderWithRoleAndImage) {
    dispatch::ScopedVirtualClock clock;
    std::vector<std::string> ran;
    int calls = 0;
    auto buttons = CardContextMenuItem::menuButtons([&] {
        ++calls;
        return std::vector<CardContextMenuItem>{
            {"Play", "play.fill", false, [&] { ran.push_back("play 1"); }},
            {"Play", std::nullopt, false, [&] { ran.push_back("play 2"); }},
            {"Remove", "trash", true, [&] { ran.push_back("remove"); }},
        };
    });
    EXPECT_EQ(calls, 1) << "the items are asked for once";
    ASSERT_EQ(buttons.size(), 3u);
    // Stacked vertically, the buttons show their order as increasing top edges.
    ui::HeadlessHost host(ui::VStack(buttons), {ui::Size{300, 300}, ui::EdgeInsets{}});
    host.drain();
    auto all = host.findAll("Play");
    ASSERT_EQ(all.size(), 2u) << "equal labels are distinct entries";
    EXPECT_LT(all[0].frame().minY(), all[1].frame().minY());
    EXPECT_LT(all[1].frame().minY(), host.get("Remove").frame().minY());

    std::vector<std::string> images;
    std::vector<ui::ButtonRole> roles;
    // The predicate collects and returns false, so the search finds no match and goes on through
    // the whole tree. Roles and images are therefore listed in tree order.
    ui::findNode(host.root(), [&](const ui::Node& n) {
        if (auto* b = dynamic_cast<const ui::ButtonImpl*>(&n.view())) roles.push_back(b->role);
        if (auto* i = dynamic_cast<const ui::ImageImpl*>(&n.view())) images.push_back(i->source.name);
        return false;
    });
    EXPECT_EQ(roles,
              (std::vector<ui::ButtonRole>{ui::ButtonRole::none, ui::ButtonRole::none, ui::ButtonRole::destructive}));
    EXPECT_EQ(images, (std::vector<std::string>{"play.fill", "trash"})) << "the second entry is text only";

    // Tapping the second of the two equal labels must run its own action, not that of the first.
    host.tap(all[1]);
    host.tap(host.get("Remove"));
    host.drain();
    EXPECT_EQ(ran, (std::vector<std::string>{"play 2", "remove"}));

    EXPECT_TRUE(CardContextMenuItem::menuButtons([] { return std::vector<CardContextMenuItem>{}; }).empty());
}

TEST(LeftEdgeSidebarModifierTest, LeavesTheViewAsItIsAndNeverRunsTheAction) {
    dispatch::ScopedVirtualClock clock;
    int taps = 0;
    int sidebar = 0;
    auto card = [&] { return ui::Button([&] { ++taps; }, ui::Text("Channel").padding(12)).frame(120, 80); };
    ui::HeadlessHost plain(card(), {ui::Size{200, 200}, ui::EdgeInsets{}});
    plain.drain();
    for (bool enabled : {true, false}) {
        ui::HeadlessHost host(leftEdgeSidebar(card(), enabled, [&] { ++sidebar; }),
                              {ui::Size{200, 200}, ui::EdgeInsets{}});
        host.drain();
        // Equal dumps show that the wrapper adds nothing to the view tree, whether enabled or not.
        EXPECT_EQ(host.dump(), plain.dump());
        host.tap(host.get("Channel"));
        // A fast drag to the left over the card, which must neither run the sidebar action nor
        // count as a tap.
        host.drag(host.get("Channel"), ui::Size{-80, 0}, ui::Size{-600, 0});
        host.drain();
    }
    // One tap in each of the two passes; a third would mean that a drag had pressed the button.
    EXPECT_EQ(taps, 2);
    EXPECT_EQ(sidebar, 0);
}

}  // namespace
}  // namespace orvane
