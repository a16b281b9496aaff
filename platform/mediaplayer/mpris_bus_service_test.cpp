/*
 * Tests the service from the outside, as a desktop's client would use it, and its refusal to start
 * when the bus cannot be reached. The client's calls block the test thread while the service's own
 * thread answers them. Command handlers, in contrast, run only when the test drives the main
 * executor.
 */
#include "platform/mediaplayer/mpris_bus_service.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dispatch/executor.h"

namespace mediaplayer {
namespace {

// Reads the published properties back through a second connection on a real session bus. Runs
// under dbus-run-session (see CMakeLists.txt); without a session bus it skips.
TEST(MprisBusTest, PropertiesAndCommandsTravelOverTheSessionBus) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
    MPNowPlayingInfoCenter info;
    MPRemoteCommandCenter commands;
    MprisPlayer player(info, commands);
    info.setNowPlayingInfo(NowPlayingInfo{{std::string(MPMediaItemPropertyTitle), std::string("Evening News")},
                                          {std::string(MPMediaItemPropertyArtist), std::string("BBC One")}});
    info.setPlaybackState(MPNowPlayingPlaybackState::playing);
    bool nextPressed = false;
    commands.nextTrackCommand.addTarget([&](const MPRemoteCommandEvent&) {
        nextPressed = true;
        return MPRemoteCommandHandlerStatus::success;
    });

    auto& main = dispatch::mainExecutor();
    main.makeCurrentThreadMain();
    // The process id keeps the names of test runs in parallel apart.
    auto service = MprisBusService::start(player, main, "orvane.test" + std::to_string(::getpid()));
    if (!service) GTEST_SKIP() << "the session bus refused the service";

    sd_bus* client = nullptr;
    ASSERT_GE(sd_bus_open_user(&client), 0);
    // Points into the service's own string, so it is valid only while the service lives.
    const char* name = service->busName().c_str();
    const char* path = "/org/mpris/MediaPlayer2";
    const char* iface = "org.mpris.MediaPlayer2.Player";

    sd_bus_error error = SD_BUS_ERROR_NULL;
    char* status = nullptr;
    ASSERT_GE(sd_bus_get_property_string(client, name, path, iface, "PlaybackStatus", &error, &status), 0)
        << (error.message ? error.message : "");
    EXPECT_STREQ(status, "Playing");
    // sd-bus allocates the string and leaves it to the caller to free.
    std::free(status);

    sd_bus_message* reply = nullptr;
    ASSERT_GE(sd_bus_get_property(client, name, path, iface, "Metadata", &error, &reply, "a{sv}"), 0);
    std::string title;
    ASSERT_GE(sd_bus_message_enter_container(reply, 'a', "{sv}"), 0);
    // Entering gives 0 at the end of the array, which ends the loop. Each entry has to be read or
    // skipped completely before it can be left.
    while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(reply, "s", &key);
        if (std::string_view(key) == "xesam:title") {
            const char* value = nullptr;
            sd_bus_message_read(reply, "v", "s", &value);
            // The value points into the reply, so it is copied before the reply is released.
            title = value;
        } else {
            sd_bus_message_skip(reply, "v");
        }
        sd_bus_message_exit_container(reply);
    }
    sd_bus_message_unref(reply);
    EXPECT_EQ(title, "Evening News");

    // sd-bus stores a boolean as an int, so a bool would be too small here. The -1 differs from
    // both possible answers.
    int canNext = -1;
    ASSERT_GE(sd_bus_get_property_trivial(client, name, path, iface, "CanGoNext", &error, 'b', &canNext), 0);
    EXPECT_EQ(canNext, 1);

    // A desktop's Next reaches the command on the main run loop.
    ASSERT_GE(sd_bus_call_method(client, name, path, iface, "Next", &error, nullptr, ""), 0);
    // The reply to Next can arrive before the handler has run, since the service only queues it.
    // Running the executor here is what carries it out.
    EXPECT_TRUE(main.runUntil([&] { return nextPressed; }));

    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(client);
}

TEST(MprisBusTest, NoSessionBusGivesNoService) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied first, because setenv may invalidate the pointer from getenv. Afterwards that pointer
    // only tells whether the variable was set.
    std::string keep = saved ? saved : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvane-test-bus", 1);
    MPNowPlayingInfoCenter info;
    MPRemoteCommandCenter commands;
    MprisPlayer player(info, commands);
    // sd-bus takes the session bus address from the variable, so opening fails before anything is
    // registered.
    EXPECT_EQ(MprisBusService::start(player, dispatch::mainExecutor()), nullptr);
    if (saved)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace mediaplayer
