// Track lists read from real files: media made with the ffmpeg tool, probed with libavformat the
// way an engine fills its descriptors, then handed to the track choice.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/services/playback/track_preferences.h"
#include "platform/foundation/file_locations.h"

namespace orvane {
namespace {

// Tracks are kept apart by type because the audio and subtitle choosers each take their own list.
struct ProbedTracks {
    std::vector<TrackDescriptor> audio;
    std::vector<TrackDescriptor> subtitles;
};

// The value is copied into a string because the dictionary entry belongs to the format context and
// is gone once that is closed.
std::optional<std::string> tag(AVDictionary* metadata, const char* key) {
    if (auto* entry = av_dict_get(metadata, key, nullptr, 0)) return std::string(entry->value);
    return std::nullopt;
}

ProbedTracks probe(const std::string& path) {
    ProbedTracks out;
    AVFormatContext* context = nullptr;
    // A failed open leaves no context to close, so returning at once is enough. The empty lists
    // then fail the size checks in the test that counts tracks.
    if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return out;
    // Reads some packets to fill in stream details that the header may lack, before the loop
    // relies on them.
    avformat_find_stream_info(context, nullptr);
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* s = context->streams[i];
        const auto type = s->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE) continue;
        // Only what the container itself declares goes in here; make adds what the title shows.
        TrackTraits flags;
        if (s->disposition & AV_DISPOSITION_DEFAULT) flags.insert(TrackTraits::defaultTrack);
        if (s->disposition & AV_DISPOSITION_FORCED) flags.insert(TrackTraits::forced);
        if (s->disposition & AV_DISPOSITION_HEARING_IMPAIRED) flags.insert(TrackTraits::sdh);
        if (s->disposition & AV_DISPOSITION_VISUAL_IMPAIRED) flags.insert(TrackTraits::audioDescription);
        if (s->disposition & AV_DISPOSITION_COMMENT) flags.insert(TrackTraits::commentary);
        // index counts within the track's own type, while the id is the stream number in the whole
        // file. With three audio streams in front, the first subtitle has id "3" and index 0.
        auto& list = type == AVMEDIA_TYPE_AUDIO ? out.audio : out.subtitles;
        auto d = TrackDescriptor::make(std::to_string(s->index), static_cast<int>(list.size()),
                                       tag(s->metadata, "language"), tag(s->metadata, "title").value_or(""), flags);
        d.codec = avcodec_get_name(s->codecpar->codec_id);
        // An unknown channel count stays unset rather than becoming 0.
        if (type == AVMEDIA_TYPE_AUDIO && s->codecpar->ch_layout.nb_channels >= 1)
            d.channels = s->codecpar->ch_layout.nb_channels;
        list.push_back(d);
    }
    avformat_close_input(&context);
    return out;
}

// The media file is made once for the whole suite and the tests only read it, so ffmpeg runs a
// single time. It has to be found on the path for the suite to work.
class TrackMediaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new foundation::TemporaryDirectory();
        const auto srt = (dir_->path() / "cue.srt").string();
        // The temporary stream closes at the end of this statement, so the cue is fully on disk
        // before ffmpeg opens it.
        std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:00,500\nHello\n";
        // One sine tone is split three ways and one copy is spread over six channels, which gives
        // tracks that differ in layout without any sample media. The cue file is mapped three
        // times for the subtitles. A disposition is spelled out for every stream, so the flags do
        // not hang on what ffmpeg would pick by itself.
        path_ = (dir_->path() / "tracks.mkv").string();
        // Audio: English 5.1 (default), German stereo, English commentary. Subtitles: English SDH,
        // English forced, French.
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=0.5 -i " + srt +
            " -filter_complex \"[0:a]asplit=3[a][b][c];[a]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0[s]\""
            " -map \"[s]\" -map \"[b]\" -map \"[c]\" -map 1 -map 1 -map 1 -c:a aac -ac:a:1 2 -ac:a:2 2 -c:s srt"
            " -metadata:s:a:0 language=eng -metadata:s:a:0 title=\"English 5.1\""
            " -metadata:s:a:1 language=ger -metadata:s:a:1 title=Deutsch"
            " -metadata:s:a:2 language=eng -metadata:s:a:2 \"title=Director's Commentary\""
            " -metadata:s:s:0 language=eng -metadata:s:s:0 \"title=English (SDH)\""
            " -metadata:s:s:1 language=eng -metadata:s:s:1 title=English -metadata:s:s:2 language=fre"
            " -disposition:a:0 default -disposition:a:1 0 -disposition:a:2 0"
            " -disposition:s:0 0 -disposition:s:1 forced -disposition:s:2 0 " +
            path_;
        // A nonzero exit status fails the setup and prints the command, so it can be run by hand.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static inline foundation::TemporaryDirectory* dir_ = nullptr;
    static inline std::string path_;
};

TEST_F(TrackMediaTest, ProbedDescriptorsCarryLanguagesTraitsAndChannels) {
    auto t = probe(path_);
    // The counts are asserted first because the lines below index into both lists.
    ASSERT_EQ(t.audio.size(), 3u);
    ASSERT_EQ(t.subtitles.size(), 3u);
    EXPECT_EQ(t.audio[0].language->code, "eng");
    EXPECT_EQ(t.audio[0].channels, 6);
    EXPECT_TRUE(t.audio[0].traits.contains(TrackTraits::defaultTrack));
    EXPECT_EQ(t.audio[1].language->code, "ger");
    EXPECT_EQ(t.audio[1].channels, 2);
    // This stream has no disposition set, so the role can only have come from its title,
    // "Director's Commentary".
    EXPECT_EQ(t.audio[2].traits.description(), "commentary");
    EXPECT_EQ(t.subtitles[0].traits.description(), "sdh");
    // Here it is the other way round: the title is plain "English" and the role comes from the
    // forced disposition.
    EXPECT_EQ(t.subtitles[1].traits.description(), "forced");
    EXPECT_EQ(t.subtitles[2].language->code, "fre");
    EXPECT_EQ(t.audio[0].codec, "aac");
}

TEST_F(TrackMediaTest, ChoiceOverProbedTracks) {
    auto t = probe(path_);
    TrackPreferences prefs;
    // Preferences use two-letter tags while the file says "ger"; both must parse to the same code
    // to match. German is listed first, so it beats the English track flagged as default.
    prefs.audioLanguages = {"de", "en"};
    auto audio = prefs.chooseAudioTrack(t.audio, std::nullopt, false);
    ASSERT_TRUE(audio.track);
    EXPECT_EQ(audio.track->index, 1);
    EXPECT_EQ(audio.reasons.back(), "matched ger at preference #1");

    prefs.audioLanguages = {"en"};
    // The audio is English and English is listed, so smart mode counts it as understood and looks
    // for a forced track instead of a full one.
    prefs.subtitleMode = SubtitleAutoMode::smart;
    audio = prefs.chooseAudioTrack(t.audio, std::nullopt, false);
    ASSERT_TRUE(audio.track);
    EXPECT_EQ(audio.track->index, 0);  // the commentary is never a starting track
    auto subtitles = prefs.chooseSubtitleTrack(t.subtitles, audio.track->language, std::nullopt);
    ASSERT_TRUE(subtitles.track);
    EXPECT_EQ(subtitles.track->index, 1);
    EXPECT_EQ(subtitles.reasons.back(), "selected eng forced");

    // In this mode a full track is wanted even though the audio is understood, and French now
    // stands before English in the list.
    prefs.subtitleMode = SubtitleAutoMode::always;
    prefs.subtitleLanguages = {"fr", "en"};
    subtitles = prefs.chooseSubtitleTrack(t.subtitles, audio.track->language, std::nullopt);
    ASSERT_TRUE(subtitles.track);
    EXPECT_EQ(subtitles.track->index, 2);
}

}  // namespace
}  // namespace orvane
