/*
 * Checks the default channel ids and the way an installed service reaches a new client. The second
 * test changes the process-wide environment and puts the old one back at its end.
 */
#include "app/services/xtream/xtream_client_environment.h"

#include <gtest/gtest.h>

#include "app/services/xtream/xtream_client_fakes.h"
#include "app/services/xtream/xtream_codes_client.h"

namespace orvane {
namespace {

TEST(XtreamClientEnvironmentTest, StandardChannelIdentityIsTheLiveChannelId) {
    auto environment = XtreamClientEnvironment::current();
    // Expected ids: the first 16 bytes of SHA-256 of "bbc1.uk|BBC One" and of
    // "BBC One|http://host/live/u/p/1.ts", computed with Python's hashlib.
    EXPECT_EQ(environment.channelIdentity("BBC One", "http://host/live/u/p/1.ts", "bbc1.uk").uuidString(),
              "7F500E0F-6B63-2C41-9778-D1A7359ABFB7");
    EXPECT_EQ(environment.channelIdentity("BBC One", "http://host/live/u/p/1.ts", std::nullopt).uuidString(),
              "B4625C8A-E999-D34C-36DA-5B6985863753");
}

TEST(XtreamClientEnvironmentTest, InstalledServicesReachNewClientsAndGapsAreFilled) {
    auto toast = std::make_shared<RecordingServerAddressWarning>();
    XtreamClientEnvironment mine;
    mine.toast = toast;
    // Has to come before the client is made: the constructor's default argument calls current() at
    // that moment, and the client keeps the copy it gets.
    auto previous = XtreamClientEnvironment::install(mine);

    auto current = XtreamClientEnvironment::current();
    EXPECT_EQ(current.toast, toast);
    EXPECT_TRUE(current.favourites);
    EXPECT_TRUE(current.serverClock);
    EXPECT_TRUE(current.jobs);
    EXPECT_TRUE(current.channelIdentity);

    XtreamCodesClient client(XtreamCredentials("ftp://nowhere", "u", "p"), nullptr);
    EXPECT_THROW(client.buildAPIURL(std::nullopt, {}), std::exception);
    // Runs the work queued for the main thread, where the warning is delivered; before this the
    // list could still be empty.
    dispatch::mainExecutor().drain();
    EXPECT_EQ(toast->addresses(), (std::vector<std::string>{"ftp://nowhere"}));

    XtreamClientEnvironment::install(previous);
}

}  // namespace
}  // namespace orvane
