/*
 * Drives the live engine with a scripted native player on a virtual clock, so retries, teardown
 * and resolution are checked without a network or real waiting. A typical test tunes a channel,
 * feeds in player states through emit or emitError, and then reads the result from the native
 * command transcript, the engine's published values, the controller's hooks or the captured log.
 * Queued work is run by settle and timed work by advance, so a check on the engine's reaction
 * follows one of the two. App-wide events such as background, foreground and zoom changes go
 * through the default notification center. Track titles and the libvlc arguments are checked
 * without an engine.
 */
#include "app/views/player/vlc_live_engine.h"
#include "app/views/player/stream_address_policy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "binding/fake_native_player.h"
#include "platform/dispatch/sleep.h"
#include "platform/dispatch/test_clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/oslog/log_capture.h"

namespace orvane {
namespace {

using K = tesmora::PlayerEvent::Kind;
using S = tesmora::PlayerState;
using tesmora::PlayerEvent;

// Each call draws a new random id, so two channels built with the same name are still different
// channels. A test that has to tune the same channel twice must keep the returned object, as the
// tests with `one` and `addon` do.
Channel channelNamed(std::string name, std::string url = "http://127.0.0.1:9/live/1.ts") {
    Channel c;
    c.id = foundation::UUID::random();
    c.name = std::move(name);
    c.streamUrl = std::move(url);
    return c;
}

// An add-on resolver that hands out candidate addresses and records which candidate was asked for.
struct FakeResolver final : StremioLiveTVResolving {
    // Filled before the delay and the failure, so a resolution that is late or throws still counts
    // as asked for.
    std::vector<int> attempts;
    bool fail = false;
    std::chrono::seconds delay{0};
    // The channel is taken by value, so the coroutine owns its copy across the sleep and can
    // rewrite the address without touching the caller's channel. The candidate number goes into
    // the address: attempt 2 yields a link ending in addon/2.ts, which lets a test tell from the
    // player's media which candidate was loaded.
    dispatch::Task<Channel> playableChannel(Channel channel, int attempt) override {
        attempts.push_back(attempt);
        if (delay.count() > 0) co_await dispatch::sleep(delay);
        if (fail) throw std::runtime_error("add-on unreachable");
        channel.streamUrl = "http://127.0.0.1:9/addon/" + std::to_string(attempt) + ".ts";
        co_return channel;
    }
};

// The engine on the scriptable native player, on the virtual clock.
class EngineFixture : public ::testing::Test {
protected:
    // The buffer length is passed as a lambda that reads the member, so a test can change `buffer`
    // between tunes and the next media picks it up. The controller is set before the first settle,
    // so work queued by create already finds it in place.
    EngineFixture() {
        native = std::make_shared<tesmora::FakeNativeEngine>();
        instance = std::make_shared<tesmora::VLCInstance>(native, tesmora::VLCInstance::defaultArguments());
        resolver = std::make_shared<FakeResolver>();
        engine = VLCLiveEngine::create({instance, [this] { return buffer; }, resolver, dir.path() / "shift"});
        engine->controller = controller;
        settle();
    }
    // Members are destroyed only after this body, so dropping the engine here leaves the clock
    // alive to run whatever the engine or its destructor still has queued.
    ~EngineFixture() override {
        engine.reset();
        settle();
    }

    void settle() { clock.runUntilIdle(); }
    // Works in whole milliseconds, so 0.5 becomes 500 and anything finer is cut off. The settle
    // afterwards runs the follow-up work of the timers that came due.
    void advance(double seconds) {
        clock.advance(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
        settle();
    }
    // Looks up the newest native player on every call, so the helpers keep following the engine if
    // it gets another one. At least one player must exist, because the index is the count minus
    // one.
    tesmora::FakeNativePlayer& last() { return *native->player(native->playerCount() - 1); }
    // The state only reaches the engine's handlers through queued work, so without the settle a
    // check right after it would still see the old situation.
    void emit(S state) {
        last().emitState(state);
        settle();
    }
    // Sends the error as a player event instead of a state change; the tests use this path
    // wherever a stream is meant to fail.
    void emitError() {
        last().emit(PlayerEvent::of(K::encounteredError));
        settle();
    }
    // Counts transcript lines that hold the command between a colon and an at sign, so the whole
    // command has to match: "select audio 2" does not count "select audio 20". The count runs from
    // the start of the test or the last clearTranscript, so tests either expect running totals or
    // compare with a count taken before.
    std::size_t commands(const std::string& suffix) {
        std::size_t n = 0;
        for (const auto& line : native->transcript())
            if (line.find(":" + suffix + "@") != std::string::npos) ++n;
        return n;
    }
    std::vector<std::string> streamingLines() {
        std::vector<std::string> out;
        for (const auto& l : capture.lines("com.Orvane.iptv", "Streaming")) out.push_back(l.text);
        return out;
    }
    bool logged(const std::string& text) { return capture.contains(text); }

    // Declared first, so it is built before and destroyed after every other member; the engine and
    // its tasks never outlive the clock they wait on.
    dispatch::TestClock clock;
    oslog::CaptureScope capture;
    foundation::TemporaryDirectory dir;
    double buffer = 2.5;
    std::shared_ptr<tesmora::FakeNativeEngine> native;
    std::shared_ptr<tesmora::VLCInstance> instance;
    std::shared_ptr<FakeResolver> resolver;
    // The fixture has to own the controller, since the engine holds it only weakly and would
    // otherwise lose it at once.
    std::shared_ptr<LGPLLiveTVPlayerController> controller = LGPLLiveTVPlayerController::make();
    std::shared_ptr<VLCLiveEngine> engine;
    Channel one = channelNamed("Demo One");
};

// Walks through the whole retry budget: one play for the tune and one for each of three retries
// make four, with waits of 2, 4 and 6 s. The fourth failure finds the budget used up and must
// publish the failure card and take the retry card away.
TEST_F(EngineFixture, AChannelThatNeverStartsIsRetriedAfterTwoFourAndSixSecondsThenItsFailureIsShown) {
    engine->tune(one);
    settle();
    ASSERT_EQ(commands("play"), 1u);
    emitError();
    EXPECT_TRUE(logged("⚠️ 🟠 VLC: playback error for Demo One"));
    EXPECT_TRUE(logged("🟠 VLC: retrying Demo One in 2s (attempt 1/3) — player error"));
    EXPECT_EQ(engine->retryMessage.get(), std::optional<std::string>("Retrying in 2s (attempt 1 of 3)"));

    // Each retry waits exactly its delay.
    const double delays[] = {2, 4, 6};
    // A retry is already waiting when each round begins, from the error before the loop or the one
    // that ended the previous round. In the round with attempt 1 the clock moves 3.5 s and the
    // count stays at 2, then 0.5 s more makes it 3.
    for (int attempt = 0; attempt < 3; ++attempt) {
        advance(delays[attempt] - 0.5);
        EXPECT_EQ(commands("play"), static_cast<std::size_t>(attempt + 1)) << "retry came early";
        advance(0.5);
        EXPECT_EQ(commands("play"), static_cast<std::size_t>(attempt + 2)) << "retry " << attempt + 1;
        EXPECT_FALSE(engine->failure.get());
        emitError();
    }
    EXPECT_TRUE(logged("🟠 VLC: retrying Demo One in 4s (attempt 2/3) — player error"));
    EXPECT_TRUE(logged("🟠 VLC: retrying Demo One in 6s (attempt 3/3) — player error"));
    EXPECT_TRUE(logged("⚠️ 🟠 VLC: giving up on Demo One after 3 retries (player error)"));
    ASSERT_TRUE(engine->failure.get()) << "the failure is shown, not only logged";
    EXPECT_EQ(engine->failure.get()->title, "Stream Unavailable");
    EXPECT_EQ(engine->failure.get()->currentAttempt, 3);
    EXPECT_FALSE(engine->retryMessage.get());
    advance(60);
    EXPECT_EQ(commands("play"), 4u) << "nothing happens after giving up";

    // The host tuning again starts a fresh budget and clears the card.
    engine->tune(one);
    settle();
    EXPECT_EQ(commands("play"), 5u);
    EXPECT_FALSE(engine->failure.get());
    EXPECT_EQ(engine->retryCount(), 0);
}

// Which player states lead to a retry, by what the host wishes and whether the picture came.
TEST_F(EngineFixture, StopsAndErrorsRetryOnlyWhenTheStreamFailedOnItsOwn) {
    // All cases share one engine. Each one tunes a new channel, which sets the retry count back to
    // zero, so the expected count is 0 or 1 whatever the case before it did.
    struct Case {
        const char* name;
        std::vector<S> states;  // emitted after the tune
        bool wishPause;         // the host wishes pause before the last state
        bool retries;
    } cases[] = {
        {"stop before the first picture", {S::opening, S::stopped}, false, false},
        {"error before the first picture", {S::opening, S::error}, false, true},
        {"stop after the picture while playing is wished", {S::opening, S::playing, S::stopped}, false, true},
        {"stop after the picture while pause is wished", {S::opening, S::playing, S::stopped}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine->tune(channelNamed(c.name));
        settle();
        // The field is written directly, because the previous case may have left it false and
        // setExpectedPlaying(true) does more than store the wish: on a stopped player it tunes
        // again, which would upset the play counts.
        engine->expectedPlaying = true;
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            // The wish changes just before the final state, so the stream has started under a play
            // wish and only its stop is judged under a pause wish.
            if (i + 1 == c.states.size() && c.wishPause) engine->expectedPlaying = false;
            if (c.states[i] == S::error)
                emitError();
            else
                emit(c.states[i]);
        }
        EXPECT_EQ(engine->retryCount(), c.retries ? 1 : 0);
        // Taken after the last state and before the clock moves, so the difference is exactly what
        // the first retry delay of 2 s brings.
        const std::size_t before = commands("play");
        advance(2);
        EXPECT_EQ(commands("play"), before + (c.retries ? 1 : 0));
    }
}

TEST_F(EngineFixture, AStreamThatPlaysAgainGetsAFreshBudgetAndTheReadySignalComesOncePerTune) {
    int ready = 0, externalPauses = 0, externalPlays = 0;
    engine->onPlaybackReady = [&] { ++ready; };
    engine->onExternalPause = [&] { ++externalPauses; };
    engine->onExternalPlay = [&] { ++externalPlays; };
    engine->tune(one);
    settle();
    // Playing sets the retry count back to 0 and the stop raises it to 1, so 2 s is enough in
    // every round. If the budget were not renewed, the second round would have to wait 4 s and its
    // count would read 2.
    for (int round = 0; round < 3; ++round) {
        emit(S::playing);
        EXPECT_EQ(engine->retryCount(), 0);
        emit(S::stopped);
        EXPECT_EQ(engine->retryCount(), 1) << "round " << round;
        advance(2);
    }
    EXPECT_EQ(ready, 3) << "once per (re-)tune";
    EXPECT_TRUE(logged("🟠 VLC: ready for Demo One"));
    EXPECT_TRUE(logged("⚠️ 🟠 VLC: live stream stopped unexpectedly — restarting"));

    // The last round ended with another re-tune, so this playing state brings the fourth ready
    // signal. The playing states after it belong to the same tune and must not add a fifth.
    emit(S::playing);
    emit(S::paused);  // from outside while the host wishes playback
    EXPECT_EQ(externalPauses, 1);
    emit(S::playing);
    EXPECT_EQ(externalPlays, 0) << "the host still wishes playback";
    // With a pause wish in place, a playing report contradicts the host and counts as an external
    // play; the same report a moment ago agreed with the wish and was ignored.
    engine->expectedPlaying = false;
    emit(S::playing);
    EXPECT_EQ(externalPlays, 1);
    EXPECT_EQ(ready, 4);
}

// Teardown is called at the worst moment, with hooks installed, timeshift marked active and a
// retry waiting, to show that it clears each of them and that late player events cannot start the
// stream again.
TEST_F(EngineFixture, TeardownStopsForGoodItsOwnStopNeverRetriesAndNoRequestFollows) {
    engine->tune(one);
    settle();
    emit(S::playing);
    ASSERT_TRUE(controller->usesEngineTrackControls.get());
    ASSERT_TRUE(controller->enginePiPIsActive);
    // Set by hand, so the later check for false shows that teardown resets it and not merely that
    // it was never on.
    controller->isTimeshiftActive = true;
    emitError();  // a retry is waiting when the view goes
    ASSERT_EQ(engine->retryCount(), 1);

    engine->teardown();
    settle();
    EXPECT_TRUE(engine->isTornDown());
    EXPECT_EQ(commands("stop"), 1u);
    // libvlc reports the stop it was asked for, then anything else it likes.
    emit(S::stopped);
    emitError();
    // Longer than the 2, 4 and 6 s delays together, so a retry that survived teardown at any step
    // would show up as a second play.
    advance(30);
    EXPECT_EQ(commands("play"), 1u) << "no request after teardown";
    EXPECT_FALSE(controller->usesEngineTrackControls.get());
    EXPECT_FALSE(controller->engineSelectAudioTrack);
    EXPECT_FALSE(controller->enginePiPIsActive);
    EXPECT_FALSE(controller->isTimeshiftActive.get());
    EXPECT_FALSE(controller->timeshiftSeekHandler);
    EXPECT_FALSE(engine->retryMessage.get());
    // Neither the app coming back to the foreground nor a play wish brings the stream back.
    foundation::NotificationCenter::defaultCenter().post("UIApplicationWillEnterForegroundNotification");
    // On a stopped engine that is still in use, this wish would tune again at once; after teardown
    // it must have no effect.
    engine->setExpectedPlaying(true);
    advance(10);
    EXPECT_EQ(commands("play"), 1u);

    // The view coming back tunes again, and the engine works as before.
    engine->tune(one);
    // A host tune makes the engine usable again after teardown, retries included: the unexpected
    // stop below counts as retry 1.
    settle();
    EXPECT_EQ(commands("play"), 2u);
    emit(S::playing);
    emit(S::stopped);
    EXPECT_EQ(engine->retryCount(), 1);
}

TEST_F(EngineFixture, TheBackgroundPausesAndTheForegroundTunesAgainWhenPlayingIsWished) {
    engine->tune(one);
    settle();
    emit(S::playing);
    // The stream reports that it can be paused and that it has reached one second before the app
    // goes to the background, so the pause meets a player in mid-playback.
    last().emit(PlayerEvent::number(K::pausableChanged, 1));
    last().setTimeMs(1000);
    last().emit(PlayerEvent::duration(K::timeChanged, std::chrono::milliseconds(1000)));
    settle();
    foundation::NotificationCenter::defaultCenter().post("UIApplicationDidEnterBackgroundNotification");
    settle();
    EXPECT_EQ(commands("pause"), 1u);
    engine->expectedPlaying = false;
    foundation::NotificationCenter::defaultCenter().post("UIApplicationWillEnterForegroundNotification");
    settle();
    EXPECT_EQ(commands("play"), 1u) << "pause wished: no re-tune";
    // Resuming a paused player sends no play command, as the play wish test shows, so the second
    // play that follows means a new tune and not a resume.
    engine->expectedPlaying = true;
    foundation::NotificationCenter::defaultCenter().post("UIApplicationWillEnterForegroundNotification");
    settle();
    EXPECT_EQ(commands("play"), 2u);
}

TEST_F(EngineFixture, ANewTuneDuringTheRetryDelayCancelsThePendingRetry) {
    engine->tune(one);
    settle();
    emitError();
    Channel two = channelNamed("Demo Two", "http://127.0.0.1:9/live/2.ts");
    engine->tune(two);
    settle();
    EXPECT_EQ(engine->retryCount(), 0);
    EXPECT_FALSE(engine->retryMessage.get());
    // Well past the 2 s the cancelled retry would have waited. Two plays are one for each tune; a
    // retry left over from the first channel would make a third.
    advance(10);
    EXPECT_EQ(commands("play"), 2u);
    EXPECT_EQ(last().media()->url(), two.streamUrl);
}

// Each case tunes its own channel and inspects the options of the media that was loaded. Caching
// is the buffer in milliseconds, at least 500 and with the fraction dropped: 0.1 s gives 500,
// 2.5009 s gives 2500.
TEST_F(EngineFixture, MediaOptionsCarryTheCachingAndTheChannelsOwnHeadersChecked) {
    struct Case {
        const char* name;
        double buffer;
        std::optional<ChannelHTTPHeaders> headers;
        std::vector<std::string> expected;  // options beyond the user agent default
        std::vector<std::string> absent;
    };
    // The agent has two fallbacks: a channel without one gets the agent of the default request
    // headers, while a channel whose agent holds a line break gets fallbackUserAgent.
    const std::string defaultAgent = ":http-user-agent=" + defaultStreamRequestHeaders().at("User-Agent");
    std::vector<Case> cases = {
        {"a tenth of a second is raised to half a second",
         0.1,
         std::nullopt,
         {":network-caching=500", defaultAgent},
         {":http-referrer="}},
        {"three seconds", 3, std::nullopt, {":network-caching=3000"}, {}},
        {"2.5 s with the fraction dropped", 2.5009, std::nullopt, {":network-caching=2500"}, {}},
        {"only an origin adds no referrer",
         2,
         ChannelHTTPHeaders{std::nullopt, std::nullopt, "http://o.test"},
         {defaultAgent},
         {":http-referrer="}},
        {"the channel's referrer and agent",
         2,
         ChannelHTTPHeaders{"http://portal.test/", "Box/2.0", std::nullopt},
         {":http-referrer=http://portal.test/", ":http-user-agent=Box/2.0"},
         {}},
        {"an agent with a line break falls back to the fixed agent",
         2,
         ChannelHTTPHeaders{std::nullopt, "Box\r\nX-Evil: 1", std::nullopt},
         {std::string(":http-user-agent=") + VLCLiveEngine::fallbackUserAgent},
         {":http-user-agent=Box"}},
        {"a referrer with a control character is dropped",
         2,
         ChannelHTTPHeaders{"http://portal.test/\n#EXTM3U", std::nullopt, std::nullopt},
         {defaultAgent},
         {":http-referrer="}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be set before the tune, since the engine asks for the buffer length through the
        // fixture's lambda when it builds the media.
        buffer = c.buffer;
        Channel ch = channelNamed(c.name);
        if (c.headers) ch.httpHeaders = *c.headers;
        engine->tune(ch);
        settle();
        ASSERT_TRUE(last().media());
        const auto& options = last().media()->options();
        for (const auto& want : c.expected)
            EXPECT_NE(std::find(options.begin(), options.end(), want), options.end()) << want;
        // These entries are prefixes, not whole options: rfind with position 0 returns 0 only when
        // the option begins with the prefix, so an unwanted header is caught whatever its value.
        for (const auto& prefix : c.absent)
            for (const auto& o : options) EXPECT_NE(o.rfind(prefix, 0), 0u) << o;
        // Holds for every case, not just the two with bad headers: no option may carry a control
        // character, whatever the channel supplied.
        for (const auto& o : options) EXPECT_FALSE(StreamAddressPolicy::hasControlCharacters(o)) << o;
        emit(S::playing);
    }
}

// Schemes are compared without regard to case, so HTTPS in capitals plays. Local files, capture
// devices, the screen and network shares are turned away before any play command and show an error
// card.
TEST_F(EngineFixture, OnlyNetworkStreamsArePlayedAndARefusedAddressShowsItsError) {
    struct Case {
        std::string url;
        bool plays;
    } cases[] = {
        {"http://127.0.0.1:9/a.ts", true},     {"HTTPS://example.test/a.m3u8", true}, {"rtsp://cam.test/live", true},
        {"rtmp://rtmp.test/app/key", true},    {"udp://@239.0.0.1:1234", true},       {"rtp://239.0.0.1:5004", true},
        {"file:///etc/passwd", false},         {"v4l2:///dev/video0", false},         {"screen://", false},
        {"smb://share.test/movie.mkv", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::size_t before = commands("play");
        engine->tune(channelNamed("Refused?", c.url));
        settle();
        EXPECT_EQ(commands("play"), before + (c.plays ? 1 : 0));
        EXPECT_EQ(engine->failure.get().has_value(), !c.plays);
        if (!c.plays) {
            EXPECT_EQ(engine->failure.get()->title, "Unsupported Stream Address");
            // A retry would meet the same address and the same refusal, so the budget stays
            // untouched.
            EXPECT_EQ(engine->retryCount(), 0) << "a refused address is not retried";
        }
    }
}

// The candidate number rises with each retry: the tune asks for 0, the first error and 2 s lead to
// 1, the second error and 4 s lead to 2.
TEST_F(EngineFixture, AddOnLinksAskForTheNextCandidateOnEachRetryAndAFailedResolutionIsShown) {
    Channel addon = channelNamed("Add-on Sports", "stremio://livetv/sports/1");
    engine->tune(addon);
    settle();
    EXPECT_EQ(last().media()->url(), "http://127.0.0.1:9/addon/0.ts");
    emitError();
    advance(2);
    emitError();
    advance(4);
    EXPECT_EQ(resolver->attempts, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(last().media()->url(), "http://127.0.0.1:9/addon/2.ts");

    // The same channel again keeps the candidate; another channel starts over.
    engine->tune(addon);
    settle();
    EXPECT_EQ(resolver->attempts.back(), 2);
    // Two rules in one step: a different channel starts again at candidate 0, and an add-on link
    // is recognised even with its scheme in capitals.
    engine->tune(channelNamed("Other add-on", "STREMIO://LiveTV/x"));
    settle();
    EXPECT_EQ(resolver->attempts.back(), 0);

    resolver->fail = true;
    const std::size_t plays = commands("play");
    engine->tune(addon);
    settle();
    EXPECT_TRUE(logged("⚠️ 🟠 VLC: no playable Stremio stream for Add-on Sports"));
    ASSERT_TRUE(engine->failure.get());
    EXPECT_EQ(engine->failure.get()->title, "No Playable Stream");
    // A failed resolution goes straight to the error card without using the retry delays, so no
    // play may follow even after 30 s.
    advance(30);
    EXPECT_EQ(commands("play"), plays);
}

TEST_F(EngineFixture, ALateAddOnResolutionOfAnEarlierTuneIsDropped) {
    resolver->delay = std::chrono::seconds(5);
    engine->tune(channelNamed("Slow add-on", "stremio://livetv/slow"));
    // Lets the first resolution read its 5 s delay and go to sleep before the delay is set to zero
    // for later ones.
    settle();
    resolver->delay = std::chrono::seconds(0);
    Channel direct = channelNamed("Direct", "http://127.0.0.1:9/direct.ts");
    engine->tune(direct);
    settle();
    // Passes the moment when the slow resolution would have finished. Its result belongs to an
    // older tune, so the direct channel must stay loaded and its play must remain the only one.
    advance(6);
    EXPECT_EQ(commands("play"), 1u);
    EXPECT_EQ(last().media()->url(), direct.streamUrl);
}

// Muting before there is any stream must be remembered and applied when playback starts. The rest
// separates two meanings of a play wish: a paused player resumes with no new play command, a
// stopped one is tuned again.
TEST_F(EngineFixture, PlayWishOnAStoppedPlayerTunesAgainAndMuteReachesThePlayer) {
    engine->setMuted(true);
    engine->tune(one);
    settle();
    EXPECT_EQ(engine->player().volume(), 0.0f) << "muted as soon as playback starts";
    emit(S::playing);
    engine->setExpectedPlaying(false);
    settle();
    emit(S::paused);
    engine->setExpectedPlaying(true);
    settle();
    EXPECT_EQ(commands("play"), 1u) << "a paused player resumes";
    emit(S::playing);
    emit(S::stopped);                  // wished playing: a retry is scheduled...
    engine->setExpectedPlaying(true);  // ...and the wish re-tunes at once
    // Settling does not move the virtual clock, so the second play cannot be the retry due in 2 s;
    // it comes from the wish itself.
    settle();
    EXPECT_EQ(commands("play"), 2u);
    engine->setMuted(false);
    settle();
    EXPECT_EQ(engine->player().volume(), 1.0f);
}

// A title joins up to three parts: the trimmed name, the language in capitals, and the channel
// layout. An empty or "und" language in either case and a channel count of 0 add nothing, so an
// unnamed "und" track with 6 channels is just "5.1". The fallback is used only when no part is
// left.
TEST(TrackTitle, NamesLanguagesAndChannelCounts) {
    auto track = [](std::string name, std::optional<std::string> language, std::optional<int> channels) {
        tesmora::Track t;
        t.name = std::move(name);
        t.language = std::move(language);
        t.channels = channels;
        return t;
    };
    struct Case {
        tesmora::Track track;
        std::string expected;
    } cases[] = {
        {track("English", "eng", 2), "English • ENG • Stereo"},
        {track("", "und", 6), "5.1"},
        {track(" \tCommentary\t ", "UND", 1), "Commentary • Mono"},
        {track("", std::nullopt, 8), "7.1"},
        {track("", "", 4), "4ch"},
        {track("", std::nullopt, 0), "Track 1"},
        {track("  ", std::nullopt, std::nullopt), "Track 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(VLCLiveEngine::trackTitle(c.track, "Track 1"), c.expected);
}

TEST_F(EngineFixture, TrackMenusFollowThePlayerAndAnUnknownAudioIdKeepsTheSound) {
    // The tracks get neither name nor language, so the menus show numbered fallbacks. Numbering is
    // per type: the subtitle is third in the list but still "Subtitle 1".
    std::vector<tesmora::Track> tracks(3);
    tracks[0].id = "1", tracks[0].type = tesmora::TrackType::audio, tracks[0].isSelected = true, tracks[0].codec = 1;
    tracks[1].id = "2", tracks[1].type = tesmora::TrackType::audio, tracks[1].codec = 1;
    tracks[2].id = "9", tracks[2].type = tesmora::TrackType::subtitle, tracks[2].codec = 1;
    engine->tune(one);
    settle();
    // Tracks and picture size are in place before the playing state, because that is when the
    // engine fills the menus and posts the stream information.
    last().setTracks(tracks);
    last().setVideoSize(std::make_pair(1280, 720));
    std::vector<foundation::Notification> posted;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        "com.Orvane.streamInfoUpdated", [&](const foundation::Notification& n) { posted.push_back(n); });
    emit(S::playing);
    EXPECT_EQ(controller->engineAudioTracks.get(),
              (std::vector<EngineTrackOption>{{"1", "Track 1", true}, {"2", "Track 2", false}}));
    EXPECT_EQ(controller->engineSubtitleTracks.get(), (std::vector<EngineTrackOption>{{"9", "Subtitle 1", false}}));
    ASSERT_FALSE(posted.empty());
    // A by-value any_cast throws unless the stored type matches exactly, so this also pins down
    // the type that receivers of the notification rely on.
    auto info = std::any_cast<StreamInfo>(posted.back().userInfo.at("streamInfo"));
    EXPECT_EQ(info.audioTracks.size(), 2u);
    ASSERT_TRUE(info.resolution);
    EXPECT_EQ(info.resolution->width, 1280);
    EXPECT_EQ(info.resolution->height, 720);
    EXPECT_TRUE(info.isLive);
    // The stream information names a missing language "und", whereas a track title leaves it out.
    EXPECT_EQ(info.subtitleTracks.at(0).language, "und");
    EXPECT_EQ(std::any_cast<foundation::UUID>(posted.back().userInfo.at("channelId")), one.id);

    int writes = 0;
    auto sub = controller->engineAudioTracks.publisher().sink([&](const auto&) { ++writes; });
    // Subscribing may itself deliver the current value, so the counter is cleared to count only
    // what publishTracks writes.
    writes = 0;
    engine->publishTracks();
    EXPECT_EQ(writes, 0) << "the same tracks are not written again";

    native->clearTranscript();
    controller->engineSelectAudioTrack("7");
    settle();
    EXPECT_EQ(commands("select audio 7"), 0u);
    EXPECT_EQ(commands("select audio none"), 0u) << "an unknown id must not turn the sound off";
    controller->engineSelectAudioTrack("2");
    // No id is a valid choice for subtitles and switches them off. For audio, an id that is not in
    // the list is ignored, since passing on "none" would silence the channel.
    controller->engineSelectSubtitleTrack(std::nullopt);
    settle();
    EXPECT_EQ(commands("select audio 2"), 1u);
    EXPECT_EQ(commands("select subtitle none"), 1u);
}

TEST_F(EngineFixture, NoStreamInformationWithoutAudioOrAPictureSize) {
    std::size_t posts = 0;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        "com.Orvane.streamInfoUpdated", [&](const foundation::Notification&) { ++posts; });
    engine->tune(one);
    settle();
    emit(S::playing);
    // The player was given neither tracks nor a picture size, so both the refresh at the ready
    // signal and the later one have nothing to report and must stay silent.
    advance(5);  // the delayed refresh too
    EXPECT_EQ(posts, 0u);
}

// Mode names are matched exactly, capitals included. "nineteenHalfNine" comes right after a 4:3
// case, so its automatic result shows that a name without a mapping resets the fit and does not
// leave the old one.
TEST_F(EngineFixture, ZoomAndAspectModesSetThePicturesFit) {
    using A = AspectRatio;
    struct Case {
        const char* notification;
        const char* mode;
        A expected;
    } cases[] = {
        {liveTVZoomModeChanged, "zoom", A{A::Kind::fill}},
        {liveTVZoomModeChanged, "stretch", A::ratioOf(16, 9)},
        {liveTVZoomModeChanged, "normal", A{}},
        {liveTVAspectRatioChanged, "sixteenNine", A::ratioOf(16, 9)},
        {liveTVAspectRatioChanged, "twentyOneNine", A::ratioOf(21, 9)},
        {liveTVAspectRatioChanged, "fourThree", A::ratioOf(4, 3)},
        {liveTVAspectRatioChanged, "nineteenHalfNine", A{}},
        {liveTVAspectRatioChanged, "FourThree", A{}},
    };
    for (const auto& c : cases) {
        // The mode is wrapped in a std::string because a bare literal would be stored as a
        // different type. No channel is tuned yet, so the engine must be listening from its
        // creation.
        foundation::NotificationCenter::defaultCenter().post(c.notification, nullptr, {{"mode", std::string(c.mode)}});
        settle();
        EXPECT_EQ(engine->aspectRatio.get(), c.expected) << c.mode;
    }
    // At the ready signal a non-automatic aspect mode wins over the zoom mode.
    controller->zoomMode = VideoZoomMode::zoom;
    controller->aspectRatioMode = VideoAspectRatioMode::fourThree;
    engine->tune(one);
    settle();
    emit(S::playing);
    EXPECT_EQ(engine->aspectRatio.get(), A::ratioOf(4, 3));
    // The aspect mode wins only at the ready signal. Afterwards the latest change counts, so zoom
    // now crops to fill although the controller still holds the 4:3 mode.
    foundation::NotificationCenter::defaultCenter().post(liveTVZoomModeChanged, nullptr,
                                                         {{"mode", std::string("zoom")}});
    settle();
    EXPECT_EQ(engine->aspectRatio.get(), A{A::Kind::fill});
}

TEST_F(EngineFixture, PictureInPictureIsReportedUnsupportedAndItsToggleDoesNothing) {
    engine->tune(one);
    settle();
    emit(S::playing);
    // The hook must be installed even though the answer is no; calling an empty std::function
    // would throw, hence the assert before the calls.
    ASSERT_TRUE(controller->enginePiPIsSupported);
    EXPECT_FALSE(controller->enginePiPIsSupported());
    EXPECT_FALSE(controller->enginePiPIsActive());
    controller->enginePiPToggle();
}

// Puts one file inside a subfolder and one at the top, so the clean-up has to go down into folders
// and still leave the timeshift directory itself. The engine is created here without a resolver,
// which is allowed.
TEST(VLCLiveEngineCreation, EmptiesTheTimeshiftDirectoryButKeepsIt) {
    dispatch::TestClock clock;
    foundation::TemporaryDirectory dir;
    auto shift = dir.path() / "VLCNativeTimeshift";
    std::filesystem::create_directories(shift / "old");
    std::ofstream(shift / "old" / "chunk.ts") << "x";
    std::ofstream(shift / "a.ts") << "y";
    auto native = std::make_shared<tesmora::FakeNativeEngine>();
    auto instance = std::make_shared<tesmora::VLCInstance>(native, tesmora::VLCInstance::defaultArguments());
    auto engine = VLCLiveEngine::create({instance, [] { return 1.0; }, nullptr, shift});
    clock.runUntilIdle();
    EXPECT_TRUE(std::filesystem::exists(shift));
    EXPECT_TRUE(std::filesystem::is_empty(shift));
    // A missing directory is no failure.
    auto other = VLCLiveEngine::create({instance, [] { return 1.0; }, nullptr, dir.path() / "missing"});
    clock.runUntilIdle();
    // Only the last part of the path is checked, because the caches folder above it depends on the
    // machine.
    EXPECT_EQ(VLCLiveEngine::defaultTimeshiftDirectory().filename(), "VLCNativeTimeshift");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Without a session bus libvlc's desktop keystores wait for one; the app's instance must not.
TEST(VLCLiveEngineCreation, TheAppsLibvlcArgumentsKeepCredentialsInMemory) {
    // Looks at the default argument list itself, the same one the fixture passes to its instance,
    // so no libvlc has to be started. The argument must match in full.
    const auto& args = tesmora::VLCInstance::defaultArguments();
    EXPECT_NE(std::find(args.begin(), args.end(), "--keystore=memory"), args.end());
}

}  // namespace
}  // namespace orvane
