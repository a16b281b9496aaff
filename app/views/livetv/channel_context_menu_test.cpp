/*
 * Runs the menu entries against in-memory stores and checks both what the menu says and what its
 * actions do. Each test has its own pair of stores, put in place of the shared ones during setup
 * and swapped back afterwards. The helpers rebuild the menu on each call and so show the current
 * state, while the test of an old menu holds on to one list of entries.
 */
#include "app/views/livetv/channel_context_menu.h"

#include <gtest/gtest.h>

#include "app/views/livetv/live_tv_channel_stores.h"

namespace orvane {
namespace {

class ChannelContextMenuTest : public ::testing::Test {
protected:
    // The entries find their stores through shared(), so these must be installed before a menu is
    // built. The previous ones are kept so that later tests get them back.
    void SetUp() override {
        previousPreferences_ = ChannelPreferencesStore::install(preferences);
        previousRecents_ = RecentChannelsStore::install(recents);
    }
    void TearDown() override {
        ChannelPreferencesStore::install(previousPreferences_);
        RecentChannelsStore::install(previousRecents_);
    }
    static Channel channel(std::string name, std::string category = "News", bool adult = false) {
        Channel c;
        c.name = std::move(name);
        c.category = std::move(category);
        // Taken from c.name because name has been moved from. Two channels with one name thus
        // share a stream address, which the recents test relies on.
        c.streamUrl = "http://127.0.0.1/" + c.name;
        c.isAdult = adult;
        return c;
    }
    static std::vector<std::string> titles(const Channel& c) {
        std::vector<std::string> out;
        for (auto& e : channelContextMenuEntries(c)) out.push_back(e.title + " / " + e.systemImage);
        return out;
    }
    // Matches the exact title and stops at the first hit; a missing title fails the test instead
    // of passing with nothing done.
    static void choose(const Channel& c, const std::string& title) {
        for (auto& e : channelContextMenuEntries(c))
            if (e.title == title) return e.action();
        FAIL() << "no entry " << title;
    }

    std::shared_ptr<InMemoryChannelPreferences> preferences = std::make_shared<InMemoryChannelPreferences>();
    std::shared_ptr<InMemoryRecentChannelsStore> recents = std::make_shared<InMemoryRecentChannelsStore>();

private:
    std::shared_ptr<ChannelPreferencesStore> previousPreferences_;
    std::shared_ptr<RecentChannelsStore> previousRecents_;
};

TEST_F(ChannelContextMenuTest, EntriesFollowTheStoresAndActOnThem) {
    const auto news = channel("World News");
    EXPECT_EQ(titles(news), (std::vector<std::string>{"Add to Favourites / star", "Add to Recents / clock",
                                                      "Hide Channel / eye.slash"}));
    choose(news, "Add to Favourites");
    choose(news, "Add to Recents");
    choose(news, "Hide Channel");
    EXPECT_EQ(preferences->favourites.get(), std::vector<foundation::UUID>{news.id});
    EXPECT_TRUE(recents->contains(news));
    EXPECT_EQ(titles(news),
              (std::vector<std::string>{"Remove from Favourites / star.slash",
                                        "Remove from Recents / clock.badge.xmark", "Show Channel / eye"}));
    choose(news, "Remove from Favourites");
    choose(news, "Show Channel");
    choose(news, "Remove from Recents");
    EXPECT_TRUE(preferences->favourites.get().empty());
    EXPECT_TRUE(preferences->hidden.get().empty());
    EXPECT_FALSE(recents->contains(news));
}

TEST_F(ChannelContextMenuTest, AnOldMenuTogglesTheCurrentState) {
    const auto news = channel("World News");
    auto stale = channelContextMenuEntries(news);  // built while not a favourite and visible
    preferences->addFavourite(news.id);
    preferences->hideChannel(news.id);
    // Favourite comes first and visibility last. Had the actions followed their old titles, the id
    // would still be in both lists; the empty lists show that they looked again.
    stale.front().action();  // says "Add to Favourites"
    stale.back().action();   // says "Hide Channel"
    EXPECT_TRUE(preferences->favourites.get().empty());
    EXPECT_TRUE(preferences->hidden.get().empty());
}

TEST_F(ChannelContextMenuTest, AdultChannelsOfferNoRecentsUnlessAlreadyRecent) {
    // One case for each sign of an adult channel: the flag, the name, the category.
    const Channel cases[] = {channel("Late Night", "Movies", true), channel("XXX Gold"),
                             channel("Night", "Adult | 18+")};
    for (const auto& c : cases) {
        EXPECT_EQ(channelContextMenuEntries(c).size(), 2u) << c.name;
        recents->addChannel(c);
        EXPECT_EQ(titles(c)[1], "Remove from Recents / clock.badge.xmark") << c.name;
        // Removed so that the next case starts with empty recents.
        recents->removeChannel(c);
    }
    EXPECT_EQ(channelContextMenuEntries(channel("Adultery Drama")).size(), 3u) << "whole words only";
}

TEST_F(ChannelContextMenuTest, RecentByStreamAddressOrGuideId) {
    auto recent = channel("Sports One");
    recent.epgId = "sports.one";
    recents->addChannel(recent);
    // No guide id is set here, so the match has to come from the stream address.
    auto sameStream = channel("Sports One");  // new id, same stream
    auto sameGuide = channel("Sports 1 HD");
    sameGuide.epgId = "sports.one";
    auto neither = channel("Sports Two");
    neither.epgId = "sports.two";
    EXPECT_EQ(titles(sameStream)[1], "Remove from Recents / clock.badge.xmark");
    EXPECT_EQ(titles(sameGuide)[1], "Remove from Recents / clock.badge.xmark");
    EXPECT_EQ(titles(neither)[1], "Add to Recents / clock");
}

}  // namespace
}  // namespace orvane
