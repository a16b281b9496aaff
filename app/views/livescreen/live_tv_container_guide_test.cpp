// The playback area's channel list over a real live-TV state, driven with keys in the headless
// host: the rows with now and next, where focus lands, Return playing a row, and focus coming back
// to the channel that played once the player closes. Also a picture of the list.

#include "app/views/livescreen/live_tv_container_guide.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/views/design/picture_test_support.h"
#include "app/views/livescreen/live_tv_browsing_adapter.h"
#include "app/views/livescreen/live_tv_container_test_support.h"
#include "app/views/livescreen/live_tv_view_test_support.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/ui/host.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

// The two offsets are seconds from the present time of dispatch::clock(): -900 and 900 make a
// programme that began 15 minutes ago and ends in 15.
EPGProgram slot(const std::string& title, double from, double to) {
    const double now = dispatch::clock().wallSecondsSinceReferenceDate();
    EPGProgram p;
    p.title = title;
    p.startTime = foundation::Date::fromTimeIntervalSinceReferenceDate(now + from);
    p.endTime = foundation::Date::fromTimeIntervalSinceReferenceDate(now + to);
    return p;
}

// An empty title leaves that programme unset. The next one starts at 900 seconds, just where the
// current one ends, and lasts 1800, so the two never overlap.
Channel guideChannel(const std::string& name, const std::string& now, const std::string& next) {
    Channel c;
    c.id = foundation::UUID();
    c.name = name;
    c.category = "News";
    c.streamUrl = "http://127.0.0.1/" + name + ".ts";
    if (!now.empty()) c.currentProgram = slot(now, -900, 900);
    if (!next.empty()) c.nextProgram = slot(next, 900, 2700);
    return c;
}

// The count is only what the category claims. No channels need to stand behind it, as with Sport
// and Kids in the rig.
Category titled(const std::string& title, std::int64_t count) {
    Category c;
    c.title = title;
    c.channelCount = count;
    return c;
}

// Hosts the list over a real view model and plays the part of the screen around it. Root obtains
// the focus binding and hands it to the rig, Shown draws the list while listShown is true, and
// play and closePlayer do what the screen does around a player. A test changes the rig or the
// model, drains the host and then looks at the focus or the tree.
struct GuideListRig : ::testing::Test {
    // Declared first because the channels below read the clock while they are being built.
    dispatch::TestClock clock;
    // A new id in the path gives each test its own directory, so no saved state passes from one to
    // the next.
    std::filesystem::path rootPath =
        std::filesystem::temp_directory_path() / ("orvane-guide-list-" + foundation::UUID().uuidString());
    // Has to come before the model, so that the file root is already in place when the model is
    // created.
    foundation::ScopedFileRoot root{rootPath};
    std::shared_ptr<LiveTVViewModel> model = LiveTVViewModel::create();
    std::vector<Channel> channels{guideChannel("Orvane News", "Morning Bulletin", "Business Today"),
                                  guideChannel("Orvane Sport", "Match of the Week", "Highlights"),
                                  guideChannel("Orvane Kids", "Cartoon Hour", "Story Time")};
    Category active = titled("News", 3);
    std::vector<std::string> played;
    bool listShown = true;
    // Empty until the first render, when Root fills it in; tests may use it only after start.
    LiveTVFocusBinding focus;
    std::unique_ptr<ui::HeadlessHost> host;

    // The model is filled before the host exists, so the first render already has its rows. A test
    // that wants other channels must change them before this call. The drain also runs the focus
    // move the list queues on appearing.
    void start(ui::Size size = {1280, 720}) {
        model->selectedCategory = active;
        model->categories = std::vector<Category>{titled("News", 3), titled("Sport", 1), titled("Kids", 1)};
        model->selectedCategoryChannels = channels;
        host = std::make_unique<ui::HeadlessHost>(ui::AnyView(Root{this}), ui::HeadlessHost::Options{size, {}});
        host->drain();
    }
    ~GuideListRig() override {
        // The view tree goes first, while the model and the rig it points to are still whole.
        // Queued work then runs before the directory is removed, and the error code keeps a failed
        // removal from throwing out of the destructor.
        host.reset();
        clock.runUntilIdle();
        std::error_code ec;
        std::filesystem::remove_all(rootPath, ec);
    }

    // Empty both before the first render, when there is no binding yet, and when nothing has
    // focus.
    std::optional<FocusableElement> focused() const { return focus ? focus->get() : std::nullopt; }
    // What the screen does when a row plays and when its player closes (Escape).
    void play(const Channel& c) {
        played.push_back(c.name);
        model->selectedChannel = c;
        listShown = false;
        focus->set(FocusableElement::videoPlayer());
        // listShown is a plain bool that no view observes, so the model's signal is what brings
        // the render that takes the list away.
        model->objectWillChange.send();
    }
    void closePlayer() {
        model->selectedChannel = std::nullopt;
        listShown = true;
        // Focus is put on the category and not on a row, so a test that then finds it on the
        // played row knows that the list moved it there.
        focus->set(FocusableElement::category(active.title));
        model->objectWillChange.send();
    }

    // Keeps the binding in the rig on each build of the scope, which is how code outside the views
    // can read and move the focus.
    struct Root {
        GuideListRig* rig;
        ui::AnyView body() const {
            GuideListRig* r = rig;
            return ui::AnyView(LiveTVFocusScope{{}, [r](const LiveTVFocusBinding& binding) {
                                                    r->focus = binding;
                                                    return ui::AnyView(Shown{r, binding});
                                                }});
        }
    };
    // Observes the model, so that its changes, including the signals sent by play and closePlayer,
    // build this view again.
    struct Shown {
        GuideListRig* rig;
        LiveTVFocusBinding binding;
        ui::ObservedObject<LiveTVViewModel> model{rig->model};
        ui::AnyView body() const {
            GuideListRig* r = rig;
            LiveTVFocusBinding b = binding;
            // The list is in the tree only while listShown is true. Each return is therefore a new
            // appearance, which makes it try to place focus again.
            return ui::ZStack({ui::Rectangle().fill(ui::Color::rgb(0.05, 0.06, 0.1)), ui::If(r->listShown, [r, b] {
                                   return ui::AnyView(LiveTVContainerGuideList{
                                       r->model, b,
                                       ui::Binding<Category>([r] { return r->active; },
                                                             [r](Category c) { r->active = std::move(c); }),
                                       ui::Binding<bool>::constant(false), false, "live",
                                       std::make_pair(std::string("Orvane Demo"), std::string("M3U")), false,
                                       [r](const Channel& c) { r->play(c); }, [] {}});
                               })});
        }
    };
};

TEST_F(GuideListRig, ShowsTheCategoriesAndTheSelectedCategorysChannelsWithNowAndNext) {
    start();
    for (const auto* text : {"Orvane Demo", "News", "Sport", "Orvane News", "Morning Bulletin", "Business Today",
                             "Orvane Kids", "Cartoon Hour", "Story Time"})
        EXPECT_TRUE(host->find(text)) << text;
    // A later guide read shows on its row.
    auto updated = channels;
    // Only the third row changes and the first keeps its id, so this update gives the list no
    // reason to place focus again.
    updated[2].currentProgram = slot("Puppet Show", -60, 600);
    model->selectedCategoryChannels = updated;
    host->drain();
    EXPECT_TRUE(host->find("Puppet Show"));
    // The old title must be gone: finding only the new one would not show that it was replaced.
    EXPECT_FALSE(host->find("Cartoon Hour"));
}

TEST_F(GuideListRig, FocusLandsOnTheFirstRowAndArrowsMoveBetweenRowsAndCategories) {
    start();
    EXPECT_EQ(focused(), FocusableElement::channel(channels[0].id));
    host->pressKey(ui::Key::down);
    host->drain();
    EXPECT_EQ(focused(), FocusableElement::channel(channels[1].id));
    host->pressKey(ui::Key::left);
    host->drain();
    ASSERT_TRUE(focused());
    // Only the kind of element is checked, not which category took the focus; the same goes for
    // the row after the way back.
    EXPECT_TRUE(focused()->as<FocusableElement::Category>()) << host->dump();
    host->pressKey(ui::Key::right);
    host->drain();
    ASSERT_TRUE(focused());
    EXPECT_TRUE(focused()->as<FocusableElement::Channel>());
}

TEST_F(GuideListRig, FocusWaitsForTheRowsWhenTheyArriveAfterTheList) {
    // Cleared before start, so the try made on appearing finds no rows and has to leave focus for
    // later.
    channels.clear();
    start();
    EXPECT_FALSE(focused() && focused()->as<FocusableElement::Channel>());
    focus->set(FocusableElement::category("News"));  // the screen's own move once loading ends
    host->drain();
    const auto late = guideChannel("Orvane Late", "Night Owls", "");
    // The first row's id goes from nothing to this channel's, which starts a second try. Focus on
    // a category does not stop it, since the column only holds focus until rows are there.
    model->selectedCategoryChannels = std::vector<Channel>{late};
    host->drain();
    EXPECT_EQ(focused(), FocusableElement::channel(late.id));
}

TEST_F(GuideListRig, ReturnPlaysTheFocusedRowAndEscapeBringsFocusBackToIt) {
    start();
    host->pressKey(ui::Key::down);
    host->drain();
    host->pressKey(ui::Key::returnKey);
    host->drain();
    EXPECT_EQ(played, (std::vector<std::string>{"Orvane Sport"}));
    // The press went through the rig's play, which hides the list, so coming back below is a new
    // appearance.
    EXPECT_FALSE(host->findById("liveGuide.list"));

    closePlayer();
    host->drain();
    ASSERT_TRUE(host->findById("liveGuide.list"));
    // The second row and not the first: the channel that played last is preferred to the top of
    // the list.
    EXPECT_EQ(focused(), FocusableElement::channel(channels[1].id));
    host->pressKey(ui::Key::down);
    host->drain();
    EXPECT_EQ(focused(), FocusableElement::channel(channels[2].id)) << "arrows go on from there";
}

TEST_F(GuideListRig, Picture) {
    // In place before start, so the first layout already measures text with it.
    orvane::testing::ScopedRealTextMeasurer measurer;
    start();
    host->pressKey(ui::Key::down);
    host->drain();
    // Lets whatever is timed within 600 milliseconds of the key press finish before the picture is
    // taken.
    clock.advance(std::chrono::milliseconds(600));
    host->drain();
    ASSERT_TRUE(ui::render::renderPicture(*host, 1).writePNG(orvane::testing::picturePath("live_guide_list")));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// The whole screen: the list on the road a user takes with the keyboard.
class GuideListOnTheScreen : public testing::LiveScreenFixture {
protected:
    // A row that is not in the tree counts as not focused, so a caller gets a plain false instead
    // of a read from an empty result.
    static bool rowFocused(ui::HeadlessHost& host, const Channel& c) {
        auto row = host.findById("channel." + c.id.uuidString());
        return row && row.isFocused();
    }
};

TEST_F(GuideListOnTheScreen, FocusStartsOnTheFirstRowReturnPlaysAndBackFromThePlayerReturnsFocusToThatRow) {
    auto view = makeView();
    // The player is replaced by a test card through the environment, so the test covers the
    // screen's focus and state without playing a stream.
    ui::HeadlessHost host(
        ui::AnyView(view).environment<LiveTVVideoLayerPlayerHostKey>(
            [](const UnifiedVideoPlayerView& player) { return testing::containerTestCard(player.channel.name); }),
        ui::HeadlessHost::Options{{1280, 720}, {}});
    host.drain();
    // The screen does part of its work over time, so each step lets time pass and then drains the
    // host before it looks.
    settle(std::chrono::milliseconds(500));
    host.drain();
    ASSERT_TRUE(host.findById("liveGuide.list")) << host.dump();
    EXPECT_TRUE(rowFocused(host, a)) << host.dump();

    host.pressKey(ui::Key::down);
    host.drain();
    ASSERT_TRUE(rowFocused(host, b));
    host.pressKey(ui::Key::returnKey);
    settle(std::chrono::milliseconds(500));
    host.drain();
    EXPECT_TRUE(coordinator->showVideo.get());
    // Stops the test if nothing is selected, because the next line reads the channel's id through
    // the optional.
    ASSERT_TRUE(model->selectedChannel.get());
    EXPECT_EQ(model->selectedChannel.get()->id, b.id);
    EXPECT_FALSE(host.findById("liveGuide.list"));

    // Escape is the player's back: it closes the player.
    host.pressKey(ui::Key::escape);
    settle(std::chrono::milliseconds(500));
    host.drain();
    EXPECT_FALSE(coordinator->showVideo.get());
    ASSERT_TRUE(host.findById("liveGuide.list"));
    // On failure the message names what has focus instead, or says "nothing".
    EXPECT_TRUE(rowFocused(host, b)) << (host.focused() ? host.focused().viewName() + " " + host.focused().label()
                                                        : std::string("nothing"));
}

}  // namespace
}  // namespace orvane
