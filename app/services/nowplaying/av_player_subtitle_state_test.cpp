/*
 * Checks the subtitle state against a fake item whose selection is a plain field, so a test can
 * change it from outside and see what the state wrote. The cases follow the published values and
 * their order, and the lifetimes of the group and the item.
 */
#include "app/services/nowplaying/av_player_subtitle_state.h"

#include <gtest/gtest.h>

#include "platform/combine/cancellable.h"

namespace orvane {
namespace {

class FakeItem final : public SubtitleSelectableItem {
public:
    SubtitleSelectionOptionRef selected;
    SubtitleSelectionOptionRef selectedMediaOption(const SubtitleSelectionGroup&) const override { return selected; }
    void selectMediaOption(const SubtitleSelectionOptionRef& option, const SubtitleSelectionGroup&) override {
        selected = option;
    }
};

TEST(AVPlayerSubtitleStateTest, AttachResetAndChoose) {
    auto english = std::make_shared<SubtitleSelectionOption>(SubtitleSelectionOption{"English", "en"});
    auto german = std::make_shared<SubtitleSelectionOption>(SubtitleSelectionOption{"Deutsch", "de"});
    auto group = std::make_shared<SubtitleSelectionGroup>(SubtitleSelectionGroup{{english, german}});
    auto item = std::make_shared<FakeItem>();
    AVPlayerSubtitleState state;
    std::vector<std::string> heard;
    auto a = state.availableOptions.publisher().sink(
        [&](const auto& v) { heard.push_back("options " + std::to_string(v.size())); });
    auto s = state.selectedOption.publisher().sink([&](const auto& o) { heard.push_back(o ? o->displayName : "off"); });
    // Drops anything heard while subscribing, so only the changes made by attach are compared.
    heard.clear();

    state.attach(item, group);  // selection off
    EXPECT_EQ(state.availableOptions.get().size(), 2u);
    EXPECT_EQ(state.selectedOption.get(), nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"options 2", "off"}));  // options first, then the selection

    EXPECT_TRUE(state.choose(german));
    EXPECT_EQ(item->selected, german);
    EXPECT_EQ(state.selectedOption.get(), german);

    item->selected = english;  // a new attach reports the item's own selection
    state.attach(item, group);
    EXPECT_EQ(state.selectedOption.get(), english);

    std::weak_ptr<const SubtitleSelectionGroup> weakGroup = group;
    // With the test's own reference gone the state is the last holder, so expiry shows that reset
    // let go.
    group.reset();
    state.reset();
    EXPECT_TRUE(state.availableOptions.get().empty());
    EXPECT_EQ(state.selectedOption.get(), nullptr);
    EXPECT_TRUE(weakGroup.expired());  // the group is released
    // The item itself is still alive here; choose refuses because reset dropped the item and the
    // group.
    EXPECT_FALSE(state.choose(german));
}

TEST(AVPlayerSubtitleStateTest, AChoiceAfterTheItemIsGoneDoesNothing) {
    auto english = std::make_shared<SubtitleSelectionOption>(SubtitleSelectionOption{"English", "en"});
    auto group = std::make_shared<SubtitleSelectionGroup>(SubtitleSelectionGroup{{english}});
    auto item = std::make_shared<FakeItem>();
    AVPlayerSubtitleState state;
    state.attach(item, group);
    item.reset();  // weakly held: the state does not keep it
    // The group is still held but the item can no longer be locked, so choose returns before it
    // records anything.
    EXPECT_FALSE(state.choose(english));
    EXPECT_EQ(state.selectedOption.get(), nullptr);
    EXPECT_EQ(state.availableOptions.get().size(), 1u);  // the options of a gone item stay until reset
}

}  // namespace
}  // namespace orvane
