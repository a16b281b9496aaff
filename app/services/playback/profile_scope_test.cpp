/*
 * Tests the registry's bookkeeping and the choice of a profile's defaults store. RecordingStore
 * objects write their callbacks into one shared event list, which makes the order across stores
 * visible, while live() turns the weak entries into plain pointers for comparison.
 */
#include "app/services/playback/profile_scope.h"

#include <string>
#include <vector>

#include "app/services/playback/playback_test_support.h"

namespace orvane {
namespace {

class ProfileScopeTest : public testing::ProfileFixture {};

// The event vector is borrowed, so it has to be declared before the stores that write to it.
struct RecordingStore : ProfileScoped {
    explicit RecordingStore(std::string name, std::vector<std::string>* events)
        : name(std::move(name)), events(events) {}
    void resetForProfileSwitch() override { events->push_back("reset " + name); }
    void reloadForActiveProfile() override { events->push_back("reload " + name); }
    std::string name;
    std::vector<std::string>* events;
};

// An entry whose store has been released shows up as a null pointer. The pointers own nothing and
// stay valid only while the test holds the stores.
std::vector<ProfileScoped*> live() {
    std::vector<ProfileScoped*> out;
    for (const auto& box : ProfileScopeRegistry::entries()) out.push_back(box.object.lock().get());
    return out;
}

TEST_F(ProfileScopeTest, RegistrationKeepsOrderDropsReleasedStoresAndIgnoresRepeats) {
    std::vector<std::string> events;
    auto a = std::make_shared<RecordingStore>("a", &events);
    auto b = std::make_shared<RecordingStore>("b", &events);
    auto c = std::make_shared<RecordingStore>("c", &events);
    ProfileScopeRegistry::register_(a);
    EXPECT_EQ(ProfileScopeRegistry::entries().size(), 1u);
    ProfileScopeRegistry::register_(b);
    ProfileScopeRegistry::register_(a);
    ProfileScopeRegistry::register_(c);
    // The second registration of a neither adds an entry nor moves it behind b.
    EXPECT_EQ(live(), (std::vector<ProfileScoped*>{a.get(), b.get(), c.get()}));

    b.reset();  // the registry must not keep it alive
    // Releasing a store does not shrink the list. Its expired entry stays until the next
    // registration or reload, so d's arrival below replaces three entries by a, c and d.
    EXPECT_EQ(ProfileScopeRegistry::entries().size(), 3u);
    auto d = std::make_shared<RecordingStore>("d", &events);
    ProfileScopeRegistry::register_(d);
    EXPECT_EQ(live(), (std::vector<ProfileScoped*>{a.get(), c.get(), d.get()}));
}

TEST_F(ProfileScopeTest, ReloadAllResetsEveryStoreBeforeReloadingAny) {
    std::vector<std::string> events;
    auto a = std::make_shared<RecordingStore>("a", &events);
    auto b = std::make_shared<RecordingStore>("b", &events);
    ProfileScopeRegistry::register_(a);
    ProfileScopeRegistry::register_(b);
    ProfileScopeRegistry::reloadAll();
    EXPECT_EQ(events, (std::vector<std::string>{"reset a", "reset b", "reload a", "reload b"}));
    EXPECT_FALSE(ProfileScopeRegistry::isProfileSwitchInProgress());
}

TEST_F(ProfileScopeTest, ProfileDefaultsUseTheProfileSuiteOrFallBackToPrefixedStandardDefaults) {
    ProfileDefaults own("kid");
    EXPECT_EQ(own.store->domainName(), "com.pellmark.Orvane.profile.kid");
    EXPECT_FALSE(own.prefix);

    // Set after own was built, so only the second object meets the failure and takes the fallback.
    foundation::UserDefaults::setOpenFaultHook([](std::string_view) { return true; });
    ProfileDefaults fallback("kid");
    EXPECT_EQ(fallback.store.get(), &foundation::UserDefaults::standard());
    EXPECT_EQ(fallback.key("x"), "profile.kid.x");
    EXPECT_TRUE(capture.contains(
        "❌ IPTV Error: Could not open defaults suite for profile kid; falling back to prefixed standard defaults"));
}

}  // namespace
}  // namespace orvane
