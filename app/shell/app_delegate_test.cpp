/*
 * Checks the launch work, the notification routing and the orientation lock by replacing the
 * delegate's services with one recorder. A test makes a call, looks at what happened at once, then
 * drains the main executor and compares the recorded calls in order. Both routing tests go through
 * tables in which the first matching rule decides. The toast service and the notification centre
 * are real objects, so banners and permission answers also depend on the drain.
 */
#include "app/shell/app_delegate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/views/design/toast_notification_service.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"

namespace orvane {
namespace {

using notifications::DeliveredNotification;
using notifications::NotificationResponse;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Written in the same form uuidString returns, because the recorded calls are compared as text.
const char* kChannel = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
const char* kProgram = "0E984725-C51C-4BF4-9960-E1C80E27ABA0";

// Stands in for all three services with one shared list, so the order of calls across services can
// be checked too. The prefix of each entry tells which service was called.
struct Recorder final : ShellMatchReminders, ShellProgrammeReminders, ShellDownloads {
    std::vector<std::string> calls;
    std::optional<std::any> eventFromUserInfo(const std::map<std::string, std::string>& info) override {
        auto it = info.find("matchReminder");
        // Decoding is reduced to a search for "id" in quotes: {"id":"m7"} succeeds and {} does
        // not. The raw text serves as the event.
        if (it == info.end() || it->second.find("\"id\"") == std::string::npos) return std::nullopt;
        return std::any(it->second);
    }
    void setPendingOpenEvent(std::any event) override {
        // The cast throws unless the event still holds the string made above, so this also checks
        // that the delegate passes it on untouched.
        calls.push_back("match.open " + std::any_cast<std::string>(event));
    }
    void removeReminder(const std::string& id) override { calls.push_back("match.remove " + id); }
    void requestWatchNow(foundation::UUID channel, std::optional<foundation::UUID> program) override {
        calls.push_back("programme.watch " + channel.uuidString() + (program ? " " + program->uuidString() : ""));
    }
    // The two removeReminder overloads differ by parameter type: text for a match, a UUID for a
    // programme. The prefixes keep them apart in the list.
    void removeReminder(foundation::UUID id) override { calls.push_back("programme.remove " + id.uuidString()); }
    void activateSession() override { calls.push_back("downloads.activate"); }
    // The completion handler is ignored here, so tests can check that the call arrived but not
    // that the handler runs.
    void handleBackgroundSessionEvents(std::string identifier, std::function<void()>) override {
        calls.push_back("downloads.events " + identifier);
    }
};

// The fixed title is what the routing table expects to find on the toast.
DeliveredNotification notification(std::string category, std::map<std::string, std::string> info) {
    DeliveredNotification n;
    n.request.identifier = "n1";
    n.request.content.title = "Kick-off soon";
    n.request.content.body = "Arsenal v Spurs";
    n.request.content.categoryIdentifier = std::move(category);
    n.request.content.userInfo = std::move(info);
    return n;
}

class AppDelegateTest : public ::testing::Test {
protected:
    // Runs after the members below are initialised, so the centre, recorder and toasts already
    // exist when they are put into the services.
    AppDelegateTest() {
        AppDelegate::Services s;
        s.notificationCenter = &center;
        s.downloads = recorder;
        s.matchReminders = recorder;
        s.programmeReminders = recorder;
        s.toastService = toasts;
        s.configureAccountClient = [this] { recorder->calls.push_back("account.configure"); };
        s.print = [this](std::string_view line) { printed.emplace_back(line); };
        // Must be a shared_ptr, since the delegate takes shared and weak pointers to itself.
        delegate = std::make_shared<AppDelegate>(s);
    }
    void drain() { dispatch::mainExecutor().drain(); }

    // Members are built in this order and destroyed in reverse. The virtual clock is thus in place
    // before anything that might use time, and the delegate goes before the centre it holds a raw
    // pointer to.
    dispatch::ScopedVirtualClock clock;
    notifications::UserNotificationCenter center{dispatch::mainExecutor()};
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<ToastNotificationService> toasts = ToastNotificationService::make();
    std::vector<std::string> printed;
    std::shared_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, LaunchConfiguresTheAccountClientAsksForAlertsAndActivatesDownloads) {
    EXPECT_TRUE(delegate->didFinishLaunching());
    drain();
    EXPECT_THAT(recorder->calls, ElementsAre("account.configure", "downloads.activate"));
    EXPECT_THAT(printed, ElementsAre("🔔 [AppDelegate] notification authorization granted=true"));

    // A second centre that answers no. The second delegate has no account client, downloads or
    // reminders, so this also shows that launch copes with unset services.
    notifications::UserNotificationCenter refusing{dispatch::mainExecutor()};
    refusing.setAuthorizationAnswer(false);
    AppDelegate::Services s;
    s.notificationCenter = &refusing;
    s.print = [this](std::string_view line) { printed.emplace_back(line); };
    auto second = std::make_shared<AppDelegate>(s);
    second->didFinishLaunching();
    drain();
    EXPECT_EQ(printed.back(), "🔔 [AppDelegate] notification authorization granted=false");
}

TEST_F(AppDelegateTest, ForegroundNotificationsArePresentedByTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        DeliveredNotification n;
        PresentationOptions options;
        std::vector<std::string> calls;
        std::optional<std::string> toast;
    };
    const std::string reminder = R"({"id":"m7"})";
    // An empty last field means that no toast may appear. The undecodable reminder is removed
    // without a toast, whereas a match without its id, or a channel that is no UUID, gets the full
    // system presentation and no calls. A programme reminder without a programme id still gives a
    // toast but has nothing to remove.
    const std::vector<Case> cases = {
        {"download progress", notification("", {{"orvaneDownloadKind", "progress"}}), {true, false, false}, {}, {}},
        {"download finished", notification("", {{"orvaneDownloadKind", "finished"}}), {true, true, false}, {}, {}},
        {"download wins over a match",
         notification("MATCH_REMINDER", {{"orvaneDownloadKind", "finished"}, {"matchEventId", "m7"}}),
         {true, true, false},
         {},
         {}},
        {"match reminder",
         notification("MATCH_REMINDER", {{"matchEventId", "m7"}, {"matchReminder", reminder}}),
         {},
         {"match.remove m7"},
         "Kick-off soon"},
        {"undecodable match reminder",
         notification("MATCH_REMINDER", {{"matchEventId", "m7"}, {"matchReminder", "{}"}}),
         {},
         {"match.remove m7"},
         {}},
        {"match without its id",
         notification("MATCH_REMINDER", {{"matchReminder", reminder}}),
         {true, true, true},
         {},
         {}},
        {"programme reminder",
         notification("PROGRAM_REMINDER", {{"channelId", kChannel}, {"programId", kProgram}}),
         {},
         {std::string("programme.remove ") + kProgram},
         "Kick-off soon"},
        {"programme reminder without its id",
         notification("PROGRAM_REMINDER", {{"channelId", kChannel}}),
         {},
         {},
         "Kick-off soon"},
        {"programme reminder with a bad channel",
         notification("PROGRAM_REMINDER", {{"channelId", "channel-7"}}),
         {true, true, true},
         {},
         {}},
        {"anything else", notification("OTHER", {}), {true, true, true}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder and the toast service are shared by the cases, so what the previous case
        // left has to go first.
        recorder->calls.clear();
        toasts->dismissCurrentToast();
        int completions = 0;
        bool workBeforeCompletion = false;
        delegate->willPresentNotification(c.n, [&](PresentationOptions o) {
            ++completions;
            // Notes whether a service had already been called when the handler ran. The work must
            // be queued, so this has to stay false.
            workBeforeCompletion = !recorder->calls.empty();
            EXPECT_EQ(o, c.options);
        });
        // Checked before the drain: the handler has to be called once, during the call itself.
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(workBeforeCompletion);
        drain();
        EXPECT_THAT(recorder->calls, ElementsAreArray(c.calls));
        auto toast = toasts->toast.get();
        EXPECT_EQ(toast ? std::optional<std::string>(toast->title) : std::nullopt, c.toast);
    }
}

TEST_F(AppDelegateTest, TheReminderBannersActionsOpenTheMatchOrTheChannel) {
    delegate->willPresentNotification(
        notification("MATCH_REMINDER", {{"matchEventId", "m7"}, {"matchReminder", R"({"id":"m7"})"}}),
        [](PresentationOptions) {});
    drain();
    auto toast = toasts->toast.get();
    ASSERT_TRUE(toast && toast->action);
    EXPECT_EQ(toast->action->title, "Open Match Centre");
    // Drops the "match.remove m7" entry from showing the banner, so what is left comes from the
    // action alone.
    recorder->calls.clear();
    toast->action->action();
    EXPECT_THAT(recorder->calls, ElementsAre(R"(match.open {"id":"m7"})"));

    // Sent without a programme id, so the watch request below must name just the channel.
    delegate->willPresentNotification(notification("PROGRAM_REMINDER", {{"channelId", kChannel}}),
                                      [](PresentationOptions) {});
    drain();
    // Read again, since the variable still holds the match banner.
    toast = toasts->toast.get();
    ASSERT_TRUE(toast && toast->action);
    EXPECT_EQ(toast->action->title, "Watch Now");
    recorder->calls.clear();
    toast->action->action();
    EXPECT_THAT(recorder->calls, ElementsAre(std::string("programme.watch ") + kChannel));
}

TEST_F(AppDelegateTest, TapsAreRoutedByTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> info;
        std::string action;
        std::vector<std::string> calls;
    };
    const std::string reminder = R"({"id":"m7"})";
    const std::string tap = NotificationResponse::defaultActionIdentifier;
    // The responses carry an empty category, so the keys in the user info must be enough to route
    // them. The first case also has a match id, yet the download key wins. "SNOOZE" removes the
    // match reminder without opening it, and the unreadable programme id "p1" still lets the
    // channel be watched but removes nothing.
    const std::vector<Case> cases = {
        {"download", {{"orvaneDownloadKind", "x"}, {"matchEventId", "m7"}}, tap, {}},
        {"match tap",
         {{"matchEventId", "m7"}, {"matchReminder", reminder}},
         tap,
         {"match.open " + reminder, "match.remove m7"}},
        {"match centre action",
         {{"matchEventId", "m7"}, {"matchReminder", reminder}},
         "OPEN_MATCH_CENTRE_ACTION",
         {"match.open " + reminder, "match.remove m7"}},
        {"match, other action", {{"matchEventId", "m7"}, {"matchReminder", reminder}}, "SNOOZE", {"match.remove m7"}},
        {"programme, watch now",
         {{"channelId", kChannel}, {"programId", kProgram}},
         "WATCH_NOW_ACTION",
         {std::string("programme.watch ") + kChannel + " " + kProgram, std::string("programme.remove ") + kProgram}},
        {"programme, bad programme id",
         {{"channelId", kChannel}, {"programId", "p1"}},
         tap,
         {std::string("programme.watch ") + kChannel}},
        {"anything else", {{"other", "1"}}, tap, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->calls.clear();
        NotificationResponse response{notification("", c.info), c.action};
        int completions = 0;
        delegate->didReceiveNotificationResponse(response, [&] {
            ++completions;
            // At this point the job may be queued but must not have run.
            EXPECT_TRUE(recorder->calls.empty()) << "the handler is called before the work runs";
        });
        EXPECT_EQ(completions, 1);
        drain();
        // The order counts too: opening or watching comes before the reminder is removed.
        EXPECT_THAT(recorder->calls, ElementsAreArray(c.calls));
    }
}

TEST_F(AppDelegateTest, OrientationsAreAllButUpsideDownUntilAScreenLocksThem) {
    // The lock is static and outlives a delegate, so it is cleared before the first check and
    // again at the end to keep it from reaching other tests.
    AppDelegate::orientationLock().reset();
    EXPECT_EQ(delegate->supportedInterfaceOrientations().bits, InterfaceOrientationMask::allButUpsideDown);
    AppDelegate::orientationLock() = InterfaceOrientationMask{InterfaceOrientationMask::all};
    EXPECT_EQ(delegate->supportedInterfaceOrientations().bits, InterfaceOrientationMask::all);
    AppDelegate::orientationLock().reset();
}

TEST_F(AppDelegateTest, BackgroundSessionEventsGoToTheDownloadManagerLater) {
    delegate->handleEventsForBackgroundURLSession("com.pellmark.Orvane.downloads", [] {});
    // Nothing may reach the download manager during the call itself; it comes with the drain.
    EXPECT_TRUE(recorder->calls.empty());
    drain();
    EXPECT_THAT(recorder->calls, ElementsAre("downloads.events com.pellmark.Orvane.downloads"));
}

}  // namespace
}  // namespace orvane
