/*
 * Checks which engine settings share a player path, when the player and its controller are
 * rebuilt, and how the error screen is left when no builder is installed. The fake player counts
 * the controllers made and posts a notification on appearing and on disappearing, so a rebuild
 * shows as a higher count and an end between two starts. The headless host is drained after it is
 * created and after each change of setting, so that pending updates are applied before the checks.
 * Builders are process-wide, so the test that installs them also removes them.
 */
#include "app/views/player/vod_video_player_view.h"

#include <gtest/gtest.h>

#include "app/model/vod/vod_content.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/host.h"
#include "platform/ui/ui.h"

namespace orvane {

namespace {

// A stand-in player view: a controller made once per identity, and the start and end
// notifications the real player view posts.
struct Controller : combine::ObservableObject {
    // Shared by the whole process, so a test sets it to zero before creating its host.
    static inline int made = 0;
    explicit Controller(VODPlayerPath p) : path(p) { ++made; }
    VODPlayerPath path;
};
struct FakePlayerView {
    // Declared before controller because members are initialised in order and the controller's
    // factory copies this value.
    VODPlayerPath path;
    VODPlayerInputs inputs;
    ui::StateObject<Controller> controller{
        std::function<std::shared_ptr<Controller>()>([p = path] { return std::make_shared<Controller>(p); })};
    ui::AnyView body() const {
        // The prefix shows which path was built, and the title shows that the inputs arrived.
        return ui::Text(std::string(path == VODPlayerPath::orvanix ? "orvanix " : "veyra ") + inputs.content->title)
            .onAppear([] { foundation::NotificationCenter::defaultCenter().post(vodPlaybackDidStart); })
            .onDisappear([] { foundation::NotificationCenter::defaultCenter().post(vodPlaybackDidEnd); });
    }
};

TEST(VODVideoPlayerViewTest, TheInAppEngineSettingKeepsVODThereAndEveryOtherPlaysOnTheEngineLibrary) {
    EXPECT_EQ(VODVideoPlayerView::pathFor(VideoPlayerEngine::orvanix), VODPlayerPath::orvanix);
    EXPECT_EQ(VODVideoPlayerView::pathFor(VideoPlayerEngine::veyra), VODPlayerPath::veyra);
    EXPECT_EQ(VODVideoPlayerView::pathFor(VideoPlayerEngine::vlcPlayer), VODPlayerPath::veyra);
    EXPECT_EQ(VODVideoPlayerView::pathFor(VideoPlayerEngine::avPlayer), VODPlayerPath::veyra);
}

TEST(VODVideoPlayerViewTest, OnlyAChangeOfPathRebuildsThePlayerAndItsController) {
    dispatch::TestClock clock;
    for (auto path : {VODPlayerPath::orvanix, VODPlayerPath::veyra})
        VODVideoPlayerView::setPlayerViewBuilder(path, [path](const VODPlayerInputs& in) {
            return ui::AnyView(FakePlayerView{path, in});
        });
    // Declared before the observers and the host, so it outlives the callbacks that write to it,
    // including any notification posted while the host is destroyed.
    std::vector<std::string> seen;
    auto start = foundation::NotificationCenter::defaultCenter().addObserver(vodPlaybackDidStart,
                                                                             [&](const foundation::Notification& n) {
                                                                                 // The start notification carries nothing but its
                                                                                 // name.
                                                                                 EXPECT_EQ(n.object, nullptr);
                                                                                 EXPECT_TRUE(n.userInfo.empty());
                                                                                 seen.push_back("start");
                                                                             });
    auto end = foundation::NotificationCenter::defaultCenter().addObserver(
        vodPlaybackDidEnd, [&](const foundation::Notification&) { seen.push_back("end"); });

    // This setting maps to the veyra path, so the first player is the veyra one.
    auto setting = std::make_shared<PlayerEngineSetting>(VideoPlayerEngine::vlcPlayer);
    VODPlayerInputs inputs;
    auto bunny = std::make_shared<VODContent>();
    bunny->title = "Big Buck Bunny";
    inputs.content = bunny;
    Controller::made = 0;
    ui::HeadlessHost host(ui::AnyView(VODVideoPlayerView{inputs, setting}), ui::HeadlessHost::Options{{800, 450}, {}});
    host.drain();
    EXPECT_TRUE(host.find("veyra Big Buck Bunny"));
    EXPECT_EQ(Controller::made, 1);

    setting->playerEngine = VideoPlayerEngine::avPlayer;  // another engine of the same path
    host.drain();
    EXPECT_EQ(Controller::made, 1) << "the same player keeps playing";
    // No end was posted, so the first view never left the tree.
    EXPECT_EQ(seen, (std::vector<std::string>{"start"}));

    // This crosses from veyra to orvanix: the count goes from 1 to 2, and the old player's end
    // comes before the new one's start.
    setting->playerEngine = VideoPlayerEngine::orvanix;
    host.drain();
    EXPECT_TRUE(host.find("orvanix Big Buck Bunny"));
    EXPECT_EQ(Controller::made, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"start", "end", "start"}));

    // An empty builder counts as none, which is the state the next test relies on.
    for (auto path : {VODPlayerPath::orvanix, VODPlayerPath::veyra})
        VODVideoPlayerView::setPlayerViewBuilder(path, nullptr);
}

TEST(VODVideoPlayerViewTest, WithoutAPlayerForThePathTheErrorScreenLeavesThroughBack) {
    dispatch::TestClock clock;
    int back = 0;
    // The content stays null, which works because the error branch reads nothing but onBack.
    VODPlayerInputs inputs;
    inputs.onBack = [&] { ++back; };
    auto setting = std::make_shared<PlayerEngineSetting>(VideoPlayerEngine::veyra);
    ui::HeadlessHost host(ui::AnyView(VODVideoPlayerView{inputs, setting}), ui::HeadlessHost::Options{{800, 450}, {}});
    host.drain();
    // The tap runs the error view's closure, which calls the copied onBack once.
    host.tap(host.getById("error.dismiss"));
    EXPECT_EQ(back, 1);
}

}  // namespace
}  // namespace orvane
