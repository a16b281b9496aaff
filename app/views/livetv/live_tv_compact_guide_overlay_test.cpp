/*
 * Exercises the compact guide panel and its rows against a recording model, in-memory preferences
 * and a test clock. Two tests build rows directly to check which programme is shown, its progress
 * and row equality; the others mount the whole panel in a headless host and look up or tap views.
 * host() creates the panel on first use and drains pending work on each call, so a test changes
 * the model or preferences first and then calls host() to see the effect. The panel's callbacks
 * write into fixture fields, which the tests read back.
 */
#include "app/views/livetv/live_tv_compact_guide_overlay.h"

#include <gtest/gtest.h>

#include "app/views/design/picture_test_support.h"
#include "app/views/livetv/live_tv_test_support.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/time_zone.h"
#include "platform/ui/host.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

class CompactGuideTest : public ::testing::Test {
protected:
    void SetUp() override {
        // install returns the store that was active before, and TearDown puts it back so that
        // other tests do not see this fixture's preferences.
        previous_ = ChannelPreferencesStore::install(preferences);
        // The tests look views up by English text such as "2 channels", so the language must not
        // depend on the machine.
        foundation::Bundle::setPreferredLanguagesOverride(std::vector<std::string>{"en-GB"});
    }
    void TearDown() override {
        // The host goes first, while the preferences store it was built with is still installed.
        host_.reset();
        ChannelPreferencesStore::install(previous_);
        foundation::Bundle::setPreferredLanguagesOverride(std::nullopt);
    }

    foundation::Date now() const { return clock.wallNow(); }
    // startOffset and length are seconds, counted from the test clock's present: (-600, 1200)
    // began ten minutes ago and ends in ten minutes.
    EPGProgram programme(std::string title, double startOffset, double length) const {
        EPGProgram p;
        p.title = std::move(title);
        p.startTime = now() + startOffset;
        p.endTime = p.startTime + length;
        return p;
    }
    Channel channel(std::string name, std::optional<EPGProgram> current = std::nullopt,
                    std::optional<EPGProgram> next = std::nullopt) const {
        Channel c;
        c.name = std::move(name);
        c.category = "News";
        if (current) c.currentProgram = *current;
        if (next) c.nextProgram = *next;
        return c;
    }
    void setChannels(std::vector<Channel> list) {
        // Replaces the whole list with a new immutable one, so a list handed out earlier keeps its
        // contents.
        model->channels = std::make_shared<const std::vector<Channel>>(std::move(list));
    }

    ui::HeadlessHost& host() {
        if (!host_) {
            LiveTVCompactGuideOverlay panel{
                std::shared_ptr<LiveTVGuideModel>(model),
                ui::Binding<Category>([this] { return active; }, [this](Category c) { active = std::move(c); }),
                categories,
                [this](const Channel& c) { chosen.push_back(c.name); },
                [this] { ++closes; },
                [this] { ++opens; },
                std::shared_ptr<ChannelPreferencesStore>(preferences)};
            host_ = std::make_unique<ui::HeadlessHost>(
                ui::AnyView(panel).frame(360, 520).background(ui::Color::rgb(0.08, 0.09, 0.13)),
                ui::HeadlessHost::Options{{360, 520}, {}});
        }
        // Runs on each call, not just the first, so that changes made since the last lookup are
        // rendered before the test looks.
        host_->drain();
        return *host_;
    }

    dispatch::TestClock clock;
    std::shared_ptr<testing::RecordingLiveTVGuideModel> model = std::make_shared<testing::RecordingLiveTVGuideModel>();
    std::shared_ptr<InMemoryChannelPreferences> preferences = std::make_shared<InMemoryChannelPreferences>();
    std::vector<Category> categories{{"Recent", {}, 0}, {"News", {}, 3}, {"Sports", {}, 9}};
    Category active{"News", {}, 3};
    std::vector<std::string> chosen;
    int closes = 0, opens = 0;
    // Declared after the fields its callbacks reach through this, so it is also destroyed before
    // them.
    std::unique_ptr<ui::HeadlessHost> host_;

private:
    std::shared_ptr<ChannelPreferencesStore> previous_;
};

TEST_F(CompactGuideTest, DisplayedProgrammeAndProgressTable) {
    struct Case {
        const char* name;
        std::optional<std::pair<double, double>> current, next;  // start offset, length
        std::optional<std::string> shows;
        double progress;
    };
    // Progress is elapsed time over length, held within 0 to 1. Halfway is 600/1200 = 0.5 and the
    // next programme on air is 300/1200 = 0.25. An ended programme would give 1200/600 = 2 and is
    // held at 1, one that starts in 60 seconds would be negative and is held at 0, and a zero
    // length gives 0 instead of a division by zero.
    const Case cases[] = {
        {"nothing", std::nullopt, std::nullopt, std::nullopt, 0},
        {"current halfway", {{-600, 1200}}, std::nullopt, "current", 0.5},
        {"current ended, next on air", {{-1200, 600}}, {{-300, 1200}}, "next", 0.25},
        {"next not begun: ended current, full bar", {{-1200, 600}}, {{300, 600}}, "current", 1},
        {"next starts exactly now", {{-600, 600}}, {{0, 600}}, "next", 0},
        {"no length", {{-10, 0}}, std::nullopt, "current", 0},
        {"before its start", {{60, 600}}, std::nullopt, "current", 0},
    };
    for (const auto& c : cases) {
        std::optional<EPGProgram> current, next;
        if (c.current) current = programme("current", c.current->first, c.current->second);
        if (c.next) next = programme("next", c.next->first, c.next->second);
        LiveTVCompactChannelRow row{channel("A", current, next), false, false, now(), {}};
        const auto shown = row.displayedProgram();
        // Comparing optionals covers both outcomes: no programme must match an empty expectation,
        // and a shown one must match by title.
        EXPECT_EQ(shown ? std::optional(shown->title) : std::nullopt, c.shows) << c.name;
        if (shown) EXPECT_DOUBLE_EQ(LiveTVCompactChannelRow::progress(*shown, now()), c.progress) << c.name;
    }
}

TEST_F(CompactGuideTest, RowEqualityIgnoresNameLogoAndAction) {
    const auto base = channel("A", programme("News", -60, 600));
    LiveTVCompactChannelRow a{base, false, false, now(), [] {}};
    // A copy keeps the channel's id and programme, so each comparison below differs only in the
    // fields edited after copying.
    auto renamed = a;
    renamed.channel.name = "B";
    renamed.channel.logo.systemImage = "tv";
    renamed.onSelect = nullptr;
    EXPECT_EQ(a, renamed);
    auto later = a;
    // The time is part of equality, so a row given a newer time counts as changed even when its
    // programme is the same.
    later.now = now() + 30;
    EXPECT_NE(a, later);
    auto otherNext = a;
    // News runs from -60 for 600 seconds and so ends at 540, exactly where Weather begins.
    otherNext.channel.nextProgram = programme("Weather", 540, 60);
    EXPECT_NE(a, otherNext);
    auto playing = a;
    playing.isPlaying = true;
    EXPECT_NE(a, playing);
}

TEST_F(CompactGuideTest, LoadingEmptyAndCountedStates) {
    model->loading = true;
    EXPECT_TRUE(host().findView("ProgressView"));
    // While the first load runs there is a spinner and no count, so an unknown number is not
    // presented as zero.
    EXPECT_FALSE(host().findByLabel("0 channels"));
    model->loading = false;
    host();
    EXPECT_FALSE(host().findView("ProgressView"));
    EXPECT_FALSE(host().find("0"));
    // One channel without a programme and one with a programme on air, so that the placeholder and
    // a title can be checked in the same list.
    setChannels({channel("BBC One"), channel("CNN", programme("Newsroom", -600, 1800))});
    model->loading = true;  // loading again with a list: the list stays
    host();
    EXPECT_FALSE(host().findView("ProgressView"));
    EXPECT_TRUE(host().findByLabel("2 channels"));
    EXPECT_TRUE(host().find("No program info"));
    EXPECT_TRUE(host().find("Newsroom"));
    // host() has been called many times by now, but the panel was mounted once, so the open
    // callback ran once.
    EXPECT_EQ(opens, 1);
    host().tap(host().getByLabel("Close"));
    EXPECT_EQ(closes, 1);
}

TEST_F(CompactGuideTest, ChipsSwitchTheCategoryOnceAndRowsRecordTheirTuneIn) {
    // The recording model keeps this title even after Sports is tapped, which is why the last
    // recorded call reads "in News".
    model->categoryTitle = std::string("News");
    setChannels({channel("BBC One"), channel("CNN")});
    // The fixture starts with News active, so this tap lands on the chip that is already chosen.
    host().tap(host().get("News"));
    EXPECT_TRUE(model->calls.empty()) << "the active chip does nothing";
    std::string activeWhenAsked;
    // Captures the active category during the model's call, since checking it afterwards could not
    // show which of the two changed first.
    model->onSelectCategory = [&](const Category&) { activeWhenAsked = active.title; };
    host().tap(host().get("Sports"));
    EXPECT_EQ(activeWhenAsked, "Sports") << "the chip is highlighted before the view model switches";
    EXPECT_EQ(model->calls, std::vector<std::string>{"select Sports"});
    host().tap(host().get("CNN"));
    EXPECT_EQ(model->calls.back(), "remember CNN in News");
    EXPECT_EQ(chosen, std::vector<std::string>{"CNN"});
}

TEST_F(CompactGuideTest, PlayingMarkFollowsTheMiniPlayerAndHiddenRowsStaySelectable) {
    auto one = channel("BBC One"), two = channel("CNN");
    setChannels({one, two});
    // The selected and mini-player channels differ on purpose: marking both would make the count
    // below two.
    model->selected = one;
    model->miniPlayer = two;
    preferences->hideChannel(one.id);
    preferences->hiddenCategoryTitles = std::vector<std::string>{"Sports"};
    const auto tree = host().dump();
    auto count = [&](const std::string& what) {
        std::size_t n = 0;
        // Moving on by one character after each match finds every occurrence, including
        // overlapping ones.
        for (auto p = tree.find(what); p != std::string::npos; p = tree.find(what, p + 1)) ++n;
        return n;
    };
    // The mark can turn up as a view or as quoted text in the dump, so both counts are added and
    // the sum must be one.
    EXPECT_EQ(host().findAll("Now Playing").size() + count("\"Now Playing\""), 1u) << tree;
    EXPECT_EQ(count("eye.slash.fill"), 1u);
    EXPECT_EQ(count("opacity 0.45"), 1u);
    host().tap(host().get("BBC One"));
    EXPECT_EQ(chosen, std::vector<std::string>{"BBC One"});
}

TEST_F(CompactGuideTest, TheTickRedrawsOnlyVisibleRowsEvery30Seconds) {
    std::vector<Channel> many;
    // Far more rows than a 520-point panel can show, each with a programme that stays on air for
    // the minute the test covers.
    for (int i = 0; i < 400; ++i) many.push_back(channel("Channel " + std::to_string(i), programme("Show", -60, 3600)));
    setChannels(many);
    host();
    // Each visible row asks for its guide once, so this number also serves as the count of rows on
    // screen in the build checks below.
    const auto requested = model->guideRequests.size();
    EXPECT_GT(requested, 3u);
    EXPECT_LT(requested, 20u) << "only rows on screen ask for their guide";
    auto& builds = LiveTVCompactChannelRow::buildCount();
    // buildCount returns a reference to a counter shared by the rows, so it is cleared to leave
    // out the builds of the first rendering.
    builds = 0;
    host().advance(29s);
    EXPECT_EQ(builds, 0u) << "nothing redraws before the tick";
    host().advance(1s);
    EXPECT_EQ(builds, requested) << "the tick changes every visible row's time, and only those";
    builds = 0;
    // A second interval shows that the tick repeats.
    host().advance(30s);
    EXPECT_EQ(builds, requested);
}

TEST_F(CompactGuideTest, Picture) {
    // Must stay alive until the picture is rendered, so that the text is laid out with real
    // measurements.
    testing::ScopedRealTextMeasurer measurer;
    auto one = channel("BBC One", programme("Breakfast", -3000, 3600));
    auto two = channel("CNN International", programme("Newsroom with a long title", -600, 1800));
    auto three = channel("Euronews");
    // The first programme ends exactly now and Sunrise starts now, so the row is at the handover
    // where the next programme is shown with an empty bar.
    auto four = channel("Sky News", programme("The Early Rundown", -1800, 1800), programme("Sunrise", 0, 3600));
    setChannels({one, two, three, four});
    model->selected = two;
    model->categoryTitle = std::string("News");
    preferences->hideChannel(three.id);
    preferences->hiddenCategoryTitles = std::vector<std::string>{"Sports"};
    auto picture = ui::render::renderPicture(host(), 2);
    // Only the writing of the file is checked; the image is not compared with a reference.
    EXPECT_TRUE(picture.writePNG(testing::picturePath("live_tv_compact_guide")));
}

}  // namespace
}  // namespace orvane
