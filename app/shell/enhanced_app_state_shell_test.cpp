#include "app/shell/enhanced_app_state_shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/services/foundation/app_state_test_harness.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;

EPGSourceConfiguration source(std::string url, bool enabled = true) {
    EPGSourceConfiguration s;
    s.id = foundation::UUID();
    s.url = std::move(url);
    s.isEnabled = enabled;
    return s;
}

TEST(EnhancedAppStateShell, GuideURLsAreTheEnabledSourcesThenTheLegacyAddressOnce) {
    testing::AppStateHarness h;
    h.config.epgUrl = "http://legacy.test/guide.xml";
    h.epgSources->stored = {source("http://a.test/1.xml"), source("http://b.test/2.xml", false),
                            source("http://legacy.test/guide.xml"), source("http://c.test/3.xml")};
    auto state = h.launch();
    EnhancedAppStateShell shell(state, h.epgSources);
    EXPECT_THAT(shell.configuredGuideURLs(),
                ElementsAre("http://a.test/1.xml", "http://legacy.test/guide.xml", "http://c.test/3.xml"));
    EXPECT_EQ(h.epgSources->loadsWithoutLock, 0);

    h.epgSources->stored.clear();
    EXPECT_THAT(shell.configuredGuideURLs(), ElementsAre("http://legacy.test/guide.xml"));
    EnhancedAppStateShell noRegistry(state, nullptr);
    EXPECT_THAT(noRegistry.configuredGuideURLs(), ElementsAre("http://legacy.test/guide.xml"));
}

TEST(EnhancedAppStateShell, OnboardingAndLinksFollowTheAppState) {
    testing::AppStateHarness h;
    auto state = h.launch();
    EnhancedAppStateShell shell(state, h.epgSources);
    std::vector<bool> forced;
    auto watch = shell.forceShowOnboardingPublisher().sink([&](bool v) { forced.push_back(v); });
    state->forceShowOnboarding = true;
    EXPECT_THAT(forced, ElementsAre(false, true));

    std::vector<bool> links;
    auto linkWatch = shell.pendingDeepLinkPublisher().sink(
        [&](const std::optional<AppDeepLink>& link) { links.push_back(link.has_value()); });
    shell.handleIncomingURL(*foundation::URL::fromString("orvane://add-playlist"));
    h.drain();
    EXPECT_EQ(links.front(), false);
    EXPECT_FALSE(h.linesStartingWith("EnhancedIPTVAppState: ").empty()) << "the link reached the app state";
}

}  // namespace
}  // namespace orvane
