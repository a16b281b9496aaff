/*
 * Starts the real runtime, renders the tab in a headless host and follows one reminder from the
 * dialog that sets it to the channel it plays. The steps build on each other: the channel of the
 * reminder set first is the one later hidden, shown again and played. Model changes reach the
 * screen through the main executor, so the test waits by running that executor and draining the
 * host until the expected state appears or a time limit passes.
 */
#include "app/program/program_live_tv_tab.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/program/orvane_runtime.h"
#include "app/services/foundation/enhanced_iptv_app_state.h"
#include "app/services/guide/reminder_manager.h"
#include "app/services/livetv/live_tv_view_model.h"
#include "app/services/playback/profile_scope.h"
#include "app/views/livescreen/live_tv_reminder_manager.h"
#include "app/views/livetv/live_tv_channel_stores.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"
#include "platform/notifications/user_notification_center.h"
#include "platform/oslog/log_capture.h"
#include "platform/ui/host.h"
#include "platform/ui/images/image_pipeline.h"

namespace orvane {
namespace {

// The Live TV tab as the program wires it: a reminder set on a channel row's next programme goes to
// the app's one reminder manager (stored in the profile's defaults, with its notification pending),
// the row offers to clear it next time, and the reminder's Watch Now plays its channel.
TEST(ProgramLiveTVTab, AReminderSetOnARowIsStoredAndItsWatchNowPlaysTheChannel) {
    // The tab is for the main executor only, so this thread takes that role before anything is
    // built.
    dispatch::mainExecutor().makeCurrentThreadMain();
    oslog::CaptureScope quiet;
    foundation::TemporaryDirectory temp;
    // Declared after the temporary folder, so the file root is put back before the folder object
    // is destroyed.
    foundation::ScopedFileRoot root{temp.path()};
    auto model = std::make_shared<LivePreviewModel>();
    auto runtime = std::make_shared<OrvaneRuntime>(model);
    auto started = dispatch::spawn(dispatch::mainExecutor(), runtime->start());
    // The start-up task runs on this same executor, so it moves forward only while the test runs
    // it; simply blocking here would hang.
    ASSERT_TRUE(dispatch::mainExecutor().runUntil([&] { return started.isDone(); }, std::chrono::seconds(120)));
    ASSERT_EQ(model->phase.get(), LivePreviewModel::Phase::ready) << model->status.get();

    // The same source is kept by the test and given to the tab, so both see one view model.
    auto source = makeProgramLiveTVSource(runtime);
    auto images = ui::images::ImagePipeline::create({}, nullptr);
    auto host = std::make_unique<ui::HeadlessHost>(
        ui::AnyView(ProgramLiveTVTab{model, source, images}).environmentObject(runtime->appState()),
        ui::HeadlessHost::Options{ui::Size{1280, 800}, ui::EdgeInsets{}});
    ASSERT_TRUE(dispatch::mainExecutor().runUntil(
        [&] {
            // Draining inside the condition brings the rendered tree up to date before each look
            // at it.
            host->drain();
            return static_cast<bool>(host->findById("nextProgramCard"));
        },
        std::chrono::seconds(60)))
        << "the rows never showed a next programme:\n"
        << host->dump();

    auto manager = sharedReminderManager();
    // The manager is shared, so the check below compares with the count before the tap instead of
    // expecting exactly one reminder.
    const auto before = manager->reminders.get().size();
    host->tap(host->getById("nextProgramCard"));
    ASSERT_TRUE(host->isPresenting(ui::PresentationInfo::Kind::confirmationDialog)) << host->dump();
    host->tap(host->get("Set Reminder"));
    const auto reminders = manager->reminders.get();
    ASSERT_EQ(reminders.size(), before + 1) << "the panel scheduled through the program's reminder manager";
    // Relies on a new reminder being added at the end of the list.
    const ProgramReminder reminder = reminders.back();
    // Gives the model the tab already made, not a second one, because the source caches it.
    auto viewModel = programLiveTVViewModel(*source);
    ASSERT_TRUE(viewModel);
    const auto channels = viewModel->channels.get();
    const auto channel =
        std::find_if(channels.begin(), channels.end(), [&](const Channel& c) { return c.id == reminder.channelId; });
    // Must stop the test here, since the next line reads through the iterator.
    ASSERT_NE(channel, channels.end());
    EXPECT_EQ(reminder.channelName, channel->name);

    // Kept in the active profile's defaults, with its notification waiting.
    const auto defaults = ProfileDefaults::active();
    EXPECT_TRUE(defaults.store->data(defaults.key(ReminderManager::userDefaultsKey)));
    const auto pending = notifications::UserNotificationCenter::current().pendingNotificationRequests();
    EXPECT_TRUE(std::any_of(pending.begin(), pending.end(), [&](const notifications::NotificationRequest& r) {
        return r.identifier == ReminderManager::notificationIdentifier(reminder.id) &&
               r.content.body == "Starts in 1 minute on " + channel->name;
    }));

    // The same programme again: the dialog offers to clear it.
    host->tap(host->getById("nextProgramCard"));
    // The two checks together show that the dialog switched its choice instead of offering both.
    EXPECT_TRUE(host->find("Clear Reminder"));
    EXPECT_FALSE(host->find("Set Reminder"));
    host->tap(host->get("Cancel"));
    // Cancelling must leave the reminder in place, as the Watch Now step below still uses it.
    EXPECT_TRUE(manager->hasReminder(reminder.id));

    // The row's menu (a right click) hides the channel in the view model's preferences; the list follows.
    const std::string rowId = "channel." + reminder.channelId.uuidString();
    host->secondaryClick(host->getById(rowId));
    ASSERT_TRUE(host->isPresenting(ui::PresentationInfo::Kind::menu)) << host->dump();
    host->tap(host->get("Hide Channel"));
    EXPECT_TRUE(viewModel->userPreferences().hiddenChannelIds.get().count(reminder.channelId));
    // The preference changes at once, but the row leaves the list later, so this part has to wait.
    EXPECT_TRUE(dispatch::mainExecutor().runUntil(
        [&] {
            host->drain();
            return !host->findById(rowId);
        },
        std::chrono::seconds(10)))
        << "the hidden channel stayed in the list";
    // Goes through the shared store instead of the view model, so the row returns only if that
    // store works on the model's own lists. The channel is also visible again for the next step.
    ChannelPreferencesStore::shared()->unhideChannel(reminder.channelId);
    EXPECT_TRUE(dispatch::mainExecutor().runUntil(
        [&] {
            host->drain();
            return static_cast<bool>(host->findById(rowId));
        },
        std::chrono::seconds(10)));

    // Watch Now on the reminder plays its channel.
    manager->requestWatchNow(reminder.channelId, reminder.id);
    EXPECT_TRUE(dispatch::mainExecutor().runUntil(
        [&] {
            host->drain();
            // Nothing may be selected yet, so the value is tested before its id is read.
            const auto playing = viewModel->selectedChannel.get();
            return playing && playing->id == reminder.channelId;
        },
        std::chrono::seconds(30)));
    EXPECT_FALSE(manager->pendingWatchNow.get()) << "the request was taken";

    // Takes the reminder out of the shared manager so it does not stay behind for later tests.
    manager->removeReminder(reminder.id);
    // Takes the screen down while the runtime, the source and the temporary folder still exist.
    host.reset();
}

}  // namespace
}  // namespace orvane
