// Pictures of the channel list for people to look at: the browse panel with a focused row, the
// programme card in its states and the category sheet. Written to "pictures" beside the test
// program.

#include <gtest/gtest.h>

#include "app/views/design/picture_test_support.h"
#include "app/views/design/theme.h"
#include "app/views/livetv/category_browse_panel.h"
#include "app/views/livetv/category_filter_view.h"
#include "app/views/livetv/live_progress_background.h"
#include "app/views/livetv/livetv_test_support.h"
#include "app/views/livetv/program_card_view.h"
#include "platform/ui/host.h"
#include "platform/ui/images/fake_image_provider.h"
#include "platform/ui/render/snapshot.h"
#include "platform/ui/ui.h"

namespace orvane {
namespace {

using testing::channel;
using testing::programme;

// Gives each picture a virtual clock, real text measuring and a fake image source. The members are
// built in this order and torn down in reverse, so the clock is there first and goes last.
struct ChannelListPictures : ::testing::Test {
    dispatch::ScopedVirtualClock clock;
    orvane::testing::ScopedRealTextMeasurer measurer;
    std::shared_ptr<ui::images::FakeImageProvider> images = ui::images::FakeImageProvider::install();

    // Lays the page gradient under the content, reaching past the safe area, so the pictures show
    // the content on the app's page background.
    static ui::AnyView onPage(ui::AnyView content) {
        return ui::ZStack(
            {ui::Rectangle().fill(OrvaneThemePalette::current().pageGradient).ignoresSafeArea(), std::move(content)});
    }
};

TEST_F(ChannelListPictures, BrowsePanelWithAFocusedRow) {
    auto model = std::make_shared<testing::FakeBrowsing>();
    auto prefs = std::make_shared<testing::RecordingPreferences>();
    prefs->hiddenCategories = std::vector<std::string>{"Kids"};
    // The numbers are start and end offsets around the present: Evening News runs from -1200 to
    // 600, so it is two thirds through (1200 of 1800), and the film takes over at 600.
    auto news = programme("Evening News", -1200, 600, std::string("Headlines and weather"));
    news.isLive = true;
    news.description = "The day's main stories from home and abroad, with sport and the forecast.";
    auto film = programme("The Long Road", 600, 6000);
    film.isNew = true;
    // The rows differ in guide data: two have a current and a next programme, one has only a
    // current one beside a long name, and one has none.
    std::vector<Channel> channels{
        channel("Orvane One", news, film),
        channel("Orvane Sport", programme("Match Day", -3000, 300), programme("Replay", 300, 2400)),
        channel("Documentary Channel with a rather long name", programme("Oceans", -200, 3400)),
        channel("Music Nonstop")};
    auto home = MultiPlaylistConfiguration(std::nullopt, "Home Playlist", MultiPlaylistSourceType::m3u,
                                           PlaylistConnectionDetails::m3u("http://127.0.0.1/home.m3u"));
    model->configured = {home};
    model->activeId = home.id;
    model->selectedCategory = testing::category("News");
    model->selectedCategoryChannels = channels;
    // The second channel is selected while focus goes to the first, so the two states fall on
    // different rows.
    model->selectedChannel = channels[1];
    // The getter and the setter each hold a pointer to this one value, so a category written
    // through the binding is read back.
    auto active = std::make_shared<Category>(testing::category("News"));
    LiveTVFocusBinding focus;
    const auto cats = testing::categories({"Recent", "News", "Sport", "Kids", "Movies", "Music"});
    // Declared after the locals the builder captures by reference, so the host is destroyed before
    // the model, preferences and focus it uses.
    ui::HeadlessHost host(
        onPage(LiveTVFocusScope{{},
                                [&, cats](const LiveTVFocusBinding& binding) {
                                    // Hands the scope's focus out to the test, which can set it
                                    // only once this builder has run.
                                    focus = binding;
                                    // Values are matched by position and several neighbours are
                                    // bare booleans, so a swapped or added field could still
                                    // compile and change the picture.
                                    return ui::AnyView(LiveTVCategoryBrowsePanel{
                                        std::shared_ptr<LiveTVBrowsing>(model),
                                        binding,
                                        ui::Binding<Category>([active] { return *active; },
                                                              [active](Category c) { *active = std::move(c); }),
                                        ui::Binding<bool>::constant(false),
                                        true,
                                        300,
                                        cats,
                                        [](const Channel&) {},
                                        [] {},
                                        {},
                                        true,
                                        false,
                                        false,
                                        false,
                                        false,
                                        16,
                                        std::shared_ptr<LiveTVListPreferences>(prefs),
                                        nullptr,
                                        nullptr});
                                }}),
        {ui::Size{1280, 720}, ui::EdgeInsets{}});
    host.drain();
    focus->set(FocusableElement::channel(channels[0].id));
    host.drain();
    host.advanceSeconds(0.6);  // the focused row expands
    // Confirms that the row did expand; otherwise a picture of a plain row would be written
    // without any failure.
    ASSERT_TRUE(host.find("The day's main stories from home and abroad, with sport and the forecast."));
    ASSERT_TRUE(ui::render::renderPicture(host, 1).writePNG(orvane::testing::picturePath("channel_list_focused_row")));
}

TEST_F(ChannelListPictures, ProgrammeCardStates) {
    const auto& palette = OrvaneThemePalette::current();
    const ui::LinearGradient empty{
        ui::Gradient(std::vector<ui::Color>{ui::Color::rgb(0.12, 0.12, 0.16), ui::Color::rgb(0.08, 0.08, 0.12)}),
        ui::UnitPoint::topLeading(), ui::UnitPoint::bottomTrailing()};
    // Fixes the width and leaves the height to the card. Two cards fit the 800 wide page: 24 + 360
    // + 16 + 360 + 24 = 784.
    auto make = [&](std::optional<EPGProgram> p, bool focused, bool highlighted, bool loading,
                    std::optional<std::string> error) {
        return ui::AnyView(ProgramCardView{p, focused, highlighted, loading, error, "No Program", 130, 84,
                                           palette.highlightGradient, palette.surfaceGradient, empty, focused ? 3 : 0})
            .frame(360, std::nullopt);
    };
    auto onAir = programme("Evening News", -1200, 1200, std::string("Headlines"));
    onAir.isLive = true;
    onAir.description = "The day's main stories, with sport and the weather forecast for the week.";
    // Starts at 1200, where the programme on air ends, so its card shows one that has not begun.
    const auto later = programme("The Long Road", 1200, 6000);
    // From the top: on air, plain and then focused; not yet begun, and no programme; loading, and
    // an error that comes together with a programme. The hint stands below.
    ui::HeadlessHost host(
        onPage(ui::VStack(
                   ui::VStackOptions{ui::HorizontalAlignment::leading, 16.0},
                   {ui::HStack(
                        ui::HStackOptions{ui::VerticalAlignment::top, 16.0},
                        {make(onAir, false, false, false, std::nullopt), make(onAir, true, true, false, std::nullopt)}),
                    ui::HStack(ui::HStackOptions{ui::VerticalAlignment::top, 16.0},
                               {make(later, false, false, false, std::nullopt),
                                make(std::nullopt, false, false, false, std::nullopt)}),
                    ui::HStack(ui::HStackOptions{ui::VerticalAlignment::top, 16.0},
                               {make(std::nullopt, false, false, true, std::nullopt),
                                make(onAir, false, true, false, std::string("The guide server did not answer"))}),
                    GuideHintView{}})
                   .padding(24)),
        {ui::Size{800, 560}, ui::EdgeInsets{}});
    host.drain();
    ASSERT_TRUE(ui::render::renderPicture(host, 1).writePNG(orvane::testing::picturePath("programme_cards")));
}

TEST_F(ChannelListPictures, CategorySheet) {
    auto prefs = std::make_shared<testing::RecordingPreferences>();
    prefs->categoryOrder = std::vector<std::string>{"Sport", "News", "Kids"};
    prefs->hiddenCategories = std::vector<std::string>{"Kids"};
    // Movies and Documentaries are missing from the saved order and no saved category follows
    // them, so the sheet lists Sport, News, Kids, Movies, Documentaries.
    auto cats = testing::categories({"News", "Sport", "Kids", "Movies", "Documentaries"});
    // Counts follow the playlist, from 12 for News to 60 for Documentaries, so each row has its
    // own number even after reordering.
    for (std::size_t i = 0; i < cats.size(); ++i) cats[i].channelCount = static_cast<std::int64_t>(12 * (i + 1));
    ::testing::internal::CaptureStdout();
    // Opening the sheet logs to standard output, so the capture spans construction and the first
    // drain, and its text is dropped.
    ui::HeadlessHost host(IOSLiveTVCategoryFilterView{cats, {}, {}, std::shared_ptr<LiveTVListPreferences>(prefs)},
                          {ui::Size{480, 820}, ui::EdgeInsets{}});
    host.drain();
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(host.find("Documentaries"));
    ASSERT_TRUE(ui::render::renderPicture(host, 1).writePNG(orvane::testing::picturePath("category_sheet")));
}

}  // namespace
}  // namespace orvane
