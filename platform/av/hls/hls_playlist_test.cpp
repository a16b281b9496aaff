/*
 * Runs the playlist parsers on inline text and compares the resulting values. For each kind of
 * playlist one long example covers many tags at once, and a table of broken texts must each throw
 * PlaylistError. Smaller tables cover the live rule and the codec prefixes. URIs in the texts are
 * relative to kBase, so the comparisons also check that the parsers return absolute ones.
 */
#include "platform/av/hls/hls_playlist.h"

#include <gtest/gtest.h>

namespace av::hls {
namespace {

// Has a directory and a query, so the tests show that a relative reference replaces the file name
// and drops the query.
const foundation::URL kBase = *foundation::URL::fromString("http://127.0.0.1:8080/live/master.m3u8?token=a");

// Builds an expected URL with the same fromString that the parser uses. That proves agreement, not
// correct resolution; the fully written URLs in the first test cover the latter.
std::string u(std::string_view rel) { return foundation::URL::fromString(rel, kBase)->absoluteString(); }

// The text mixes what is easy to get wrong: an unknown tag, commas inside quoted values,
// renditions with and without a URI, and a blank line between a stream tag and its URI.
TEST(HLSMasterPlaylist, ReadsVariantAttributesRenditionsAndIFrameVariants) {
    const char* text =
        "#EXTM3U\n"
        "#EXT-X-VERSION:7\n"
        "#EXT-X-INDEPENDENT-SEGMENTS\n"
        "#EXT-X-UNKNOWN-TAG:FOO=1\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,CHANNELS=\"2\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Deutsch\",LANGUAGE=\"de\",URI=\"audio/de.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English, SDH\",LANGUAGE=\"en\",FORCED=YES,"
        "AUTOSELECT=YES,CHARACTERISTICS=\"public.accessibility.describes-music-and-sound\",URI=\"subs/en.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"CC1\",INSTREAM-ID=\"CC1\",LANGUAGE=\"en\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=2500000,AVERAGE-BANDWIDTH=2000000,CODECS=\"avc1.64001f,mp4a.40.2\","
        "RESOLUTION=1280x720,FRAME-RATE=29.970,VIDEO-RANGE=SDR,HDCP-LEVEL=TYPE-0,AUDIO=\"aud\",SUBTITLES=\"subs\","
        "CLOSED-CAPTIONS=\"cc\"\n"
        "v720/index.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=9000000,CODECS=\"hvc1.2.4.L153.B0,ec-3\",SUPPLEMENTAL-CODECS=\"dvh1.08.07/db4h\","
        "RESOLUTION=3840x2160,VIDEO-RANGE=PQ,CLOSED-CAPTIONS=NONE,REQ-VIDEO-LAYOUT=\"CH-STEREO\"\n"
        "\n"
        "/abs/v2160.m3u8\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=300000,CODECS=\"avc1.64001f\",RESOLUTION=1280x720,URI=\"iframe.m3u8\"\n";
    // EXT-X-VERSION and EXT-X-MEDIA come first but decide nothing; the first EXT-X-STREAM-INF
    // does.
    ASSERT_EQ(playlistKind(text), PlaylistKind::master);
    MasterPlaylist m = parseMasterPlaylist(text, kBase);
    EXPECT_TRUE(m.independentSegments);
    // ASSERT rather than EXPECT, because the indexing below needs both elements.
    ASSERT_EQ(m.variants.size(), 2u);

    const Variant& a = m.variants[0];
    // "v720/index.m3u8" replaces "master.m3u8" under /live/, and the token query is gone.
    EXPECT_EQ(a.uri.absoluteString(), "http://127.0.0.1:8080/live/v720/index.m3u8");
    EXPECT_EQ(a.bandwidth, 2500000);
    EXPECT_EQ(a.averageBandwidth, 2000000);
    // The comma inside the quotes survives the attribute parser and is then split by the codec
    // list.
    EXPECT_EQ(a.codecs, (std::vector<std::string>{"avc1.64001f", "mp4a.40.2"}));
    EXPECT_EQ(a.resolution, (Resolution{1280, 720}));
    EXPECT_DOUBLE_EQ(*a.frameRate, 29.97);
    EXPECT_EQ(a.videoRange, "SDR");
    EXPECT_EQ(a.hdcpLevel, "TYPE-0");
    EXPECT_EQ(a.audioGroup, "aud");
    EXPECT_EQ(a.subtitlesGroup, "subs");
    EXPECT_EQ(a.closedCaptionsGroup, "cc");
    EXPECT_FALSE(a.closedCaptionsNone);

    const Variant& b = m.variants[1];
    // A leading slash replaces the whole path, so /live/ disappears.
    EXPECT_EQ(b.uri.absoluteString(), "http://127.0.0.1:8080/abs/v2160.m3u8");
    EXPECT_EQ(b.supplementalCodecs, "dvh1.08.07/db4h");
    EXPECT_FALSE(b.averageBandwidth);
    // NONE sets the flag and leaves the group empty, the reverse of the first variant.
    EXPECT_TRUE(b.closedCaptionsNone);
    EXPECT_FALSE(b.closedCaptionsGroup);
    EXPECT_EQ(b.reqVideoLayout, "CH-STEREO");

    ASSERT_EQ(m.iFrameVariants.size(), 1u);
    EXPECT_TRUE(m.iFrameVariants[0].iFrameOnly);
    EXPECT_EQ(m.iFrameVariants[0].uri.absoluteString(), u("iframe.m3u8"));

    auto audio = m.renditionsInGroup(RenditionType::audio, "aud");
    ASSERT_EQ(audio.size(), 2u);
    EXPECT_FALSE(audio[0]->uri);  // muxed into the variant
    EXPECT_TRUE(audio[0]->isDefault);
    // The text gives this rendition only DEFAULT=YES; autoselect follows from it.
    EXPECT_TRUE(audio[0]->autoselect);
    EXPECT_EQ(audio[0]->channels, "2");
    EXPECT_EQ(audio[1]->uri->absoluteString(), u("audio/de.m3u8"));
    EXPECT_EQ(audio[1]->language, "de");
    auto subs = m.renditionsInGroup(RenditionType::subtitles, "subs");
    ASSERT_EQ(subs.size(), 1u);
    // The quoted comma must not end the attribute.
    EXPECT_EQ(subs[0]->name, "English, SDH");
    EXPECT_TRUE(subs[0]->forced);
    auto cc = m.renditionsInGroup(RenditionType::closedCaptions, "cc");
    ASSERT_EQ(cc.size(), 1u);
    EXPECT_EQ(cc[0]->instreamId, "CC1");
}

// Each text has one fault, so a case that stops throwing points at one check. The subtitles case
// spans two adjacent literals: a valid variant follows the rendition, so the missing URI is what
// must throw.
TEST(HLSMasterPlaylist, RejectsMalformedInput) {
    const char* cases[] = {
        "",
        "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n",                          // no header
        "#EXTM3U\n#EXT-X-STREAM-INF:CODECS=\"avc1\"\nv.m3u8\n",             // no bandwidth
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n",                         // no URI line
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=x1\nv.m3u8\n",                // bad number
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,RESOLUTION=12\nv.m3u8\n",   // bad resolution
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1\nv.m3u8\n",   // unterminated quote
        "#EXTM3U\n#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"s\",NAME=\"x\"\n"  // subtitles need a URI
        "#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n",
        "#EXTM3U\n#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1\n",  // I-frame without URI
    };
    // Streaming the text into the expectation shows which playlist failed.
    for (const char* text : cases) EXPECT_THROW(parseMasterPlaylist(text, kBase), PlaylistError) << text;
}

// Four segments test what lasts and what does not: the first init section covers three of them,
// the key covers the two in the middle, and the title, date and discontinuity each apply to one.
TEST(HLSMediaPlaylist, ReadsSegmentsWithSequencesDiscontinuitiesMapsKeysAndRanges) {
    const char* text =
        "#EXTM3U\n"
        "#EXT-X-VERSION:6\n"
        "#EXT-X-TARGETDURATION:2\n"
        "#EXT-X-MEDIA-SEQUENCE:40\n"
        "#EXT-X-DISCONTINUITY-SEQUENCE:3\n"
        "#EXT-X-SERVER-CONTROL:CAN-BLOCK-RELOAD=YES,HOLD-BACK=7.5,PART-HOLD-BACK=1.0,CAN-SKIP-UNTIL=12\n"
        "#EXT-X-MAP:URI=\"init0.mp4\"\n"
        "#EXT-X-SOMETHING-NEW\n"
        "#EXTINF:2.000,first\n"
        "seg40.m4s\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\",IV=0x00000000000000000000000000000001\n"
        "#EXT-X-PROGRAM-DATE-TIME:2026-01-01T00:00:02.000Z\n"
        "#EXTINF:1.5,\n"
        "#EXT-X-BYTERANGE:1000@0\n"
        "all.ts\n"
        "#EXTINF:1.5\n"
        "#EXT-X-BYTERANGE:500\n"
        "all.ts\n"
        "#EXT-X-DISCONTINUITY\n"
        "#EXT-X-KEY:METHOD=NONE\n"
        "#EXT-X-MAP:URI=\"init1.mp4\",BYTERANGE=\"720@16\"\n"
        "#EXTINF:2,\n"
        "seg43\n";
    ASSERT_EQ(playlistKind(text), PlaylistKind::media);
    MediaPlaylist p = parseMediaPlaylist(text, kBase);
    EXPECT_EQ(p.version, 6);
    EXPECT_EQ(p.targetDuration, 2);
    // No ENDLIST and no playlist type, so it may still grow.
    EXPECT_TRUE(p.isLive());
    EXPECT_TRUE(p.serverControl.canBlockReload);
    EXPECT_EQ(p.serverControl.holdBack, 7.5);
    EXPECT_EQ(p.serverControl.partHoldBack, 1.0);
    EXPECT_EQ(p.serverControl.canSkipUntil, 12);
    // 40 plus four segments; the last one is 43.
    EXPECT_EQ(p.nextSequence(), 44);
    EXPECT_DOUBLE_EQ(p.totalDuration(), 7.0);
    ASSERT_EQ(p.segments.size(), 4u);

    // What each segment should hold. `keyed` records just whether a key is in force; its contents
    // are checked after the loop.
    struct Expect {
        std::int64_t sequence;
        std::int64_t discontinuitySequence;
        bool discontinuity;
        double duration;
        std::string uri;
        std::optional<ByteRange> range;
        bool keyed;
        std::string map;
    };
    // The third row's 500 bytes have no offset in the text and start at 0 + 1000. In the fourth,
    // the discontinuity raises 3 to 4, METHOD=NONE removes the key and the second EXT-X-MAP takes
    // over.
    const Expect expected[] = {
        {40, 3, false, 2.0, u("seg40.m4s"), std::nullopt, false, u("init0.mp4")},
        {41, 3, false, 1.5, u("all.ts"), ByteRange{1000, 0}, true, u("init0.mp4")},
        {42, 3, false, 1.5, u("all.ts"), ByteRange{500, 1000}, true, u("init0.mp4")},
        {43, 4, true, 2.0, u("seg43"), std::nullopt, false, u("init1.mp4")},
    };
    // The bound must match both the table and the segment count asserted above.
    for (std::size_t i = 0; i < 4; ++i) {
        const Segment& s = p.segments[i];
        const Expect& e = expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(s.sequence, e.sequence);
        EXPECT_EQ(s.discontinuitySequence, e.discontinuitySequence);
        EXPECT_EQ(s.discontinuity, e.discontinuity);
        EXPECT_DOUBLE_EQ(s.duration, e.duration);
        EXPECT_EQ(s.uri.absoluteString(), e.uri);
        EXPECT_EQ(s.byteRange, e.range);
        EXPECT_EQ(s.key.has_value(), e.keyed);
        // Stops here if no init section is set, as the next line dereferences it.
        ASSERT_TRUE(s.map);
        EXPECT_EQ(s.map->uri.absoluteString(), e.map);
    }
    EXPECT_EQ(p.segments[0].title, "first");
    EXPECT_EQ(p.segments[1].key->method, "AES-128");
    EXPECT_EQ(p.segments[1].key->uri->absoluteString(), u("key.bin"));
    EXPECT_EQ(p.segments[1].programDateTime, "2026-01-01T00:00:02.000Z");
    // The date belongs to the segment after its tag and is not carried on to the next.
    EXPECT_FALSE(p.segments[2].programDateTime);
    // "720@16" puts the length first, matching ByteRange's field order.
    EXPECT_EQ(p.segments[3].map->byteRange, (ByteRange{720, 16}));
}

// A playlist stops being live through either ENDLIST or the VOD type; EVENT alone leaves it live.
TEST(HLSMediaPlaylist, KindsOfPlaylist) {
    struct Case {
        const char* tags;
        PlaylistType type;
        bool endList;
        bool live;
    };
    const Case cases[] = {
        {"", PlaylistType::none, false, true},
        {"#EXT-X-PLAYLIST-TYPE:EVENT\n", PlaylistType::event, false, true},
        {"#EXT-X-PLAYLIST-TYPE:EVENT\n#EXT-X-ENDLIST\n", PlaylistType::event, true, false},
        {"#EXT-X-PLAYLIST-TYPE:VOD\n", PlaylistType::vod, false, false},
        {"#EXT-X-ENDLIST\n", PlaylistType::none, true, false},
    };
    for (const auto& c : cases) {
        // The tags under test go between a minimal valid header and one segment, so nothing else
        // in the text can make the parser throw.
        std::string text = std::string("#EXTM3U\n#EXT-X-TARGETDURATION:1\n") + c.tags + "#EXTINF:1,\na.ts\n";
        MediaPlaylist p = parseMediaPlaylist(text, kBase);
        EXPECT_EQ(p.playlistType, c.type) << c.tags;
        EXPECT_EQ(p.endList, c.endList) << c.tags;
        EXPECT_EQ(p.isLive(), c.live) << c.tags;
    }
}

// As with the master cases, one fault per text. In the case of the other file, the first range is
// valid and the second has no offset but names b.ts, so there is nothing to continue. LIVE is not
// a known playlist type and throws, although unknown tags are ignored.
TEST(HLSMediaPlaylist, RejectsMalformedInput) {
    const char* cases[] = {
        "#EXTINF:1,\na.ts\n",                                                          // no header
        "#EXTM3U\n#EXTINF:1,\na.ts\n",                                                 // no target duration
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\na.ts\n",                                    // URI without EXTINF
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:abc,\na.ts\n",                      // bad duration
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:-1,\na.ts\n",                       // negative duration
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n#EXT-X-BYTERANGE:10\na.ts\n",   // no offset to follow
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n#EXT-X-BYTERANGE:10@0\na.ts\n"  // implicit offset, other file
        "#EXTINF:1,\n#EXT-X-BYTERANGE:10\nb.ts\n",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\na.ts\n#EXT-X-MEDIA-SEQUENCE:3\n",  // sequence too late
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-PLAYLIST-TYPE:LIVE\n",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-MAP:BYTERANGE=\"1@0\"\n",
        "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n",
    };
    for (const char* text : cases) EXPECT_THROW(parseMediaPlaylist(text, kBase), PlaylistError) << text;
}

// Entries with several dots, one dot and none all reduce to the part before the first dot; an
// unlisted prefix gives unknown and does not throw.
TEST(HLSCodecs, KindByPrefix) {
    const std::pair<const char*, CodecKind> cases[] = {
        {"avc1.64001f", CodecKind::video},
        {"hvc1.2.4.L153.B0", CodecKind::video},
        {"dvh1.08.07", CodecKind::video},
        {"av01.0.08M.10", CodecKind::video},
        {"mp4a.40.2", CodecKind::audio},
        {"ac-3", CodecKind::audio},
        {"ec-3", CodecKind::audio},
        {"wvtt", CodecKind::subtitles},
        {"stpp.ttml.im1t", CodecKind::subtitles},
        {"xyz1", CodecKind::unknown},
    };
    for (auto [codec, kind] : cases) EXPECT_EQ(codecKind(codec), kind) << codec;
}

}  // namespace
}  // namespace av::hls
