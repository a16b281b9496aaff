/*
 * Checks the derived rules of a configured playlist on values built in memory: trimming, equality
 * and hashing, identity keys, stable addon ids, capabilities, display names, change lists and the
 * flat source record. Playlists come from makePlaylist, a factory on the class or the constructor,
 * and several tests then overwrite public fields, because a value set that way skips the trimming
 * done at construction. Results are compared with literals, often in tables whose failure message
 * names the row. The refresh interval is state shared across the app, so the test that replaces
 * its reader does so through a scope guard.
 */
#include "app/model/playlist/multi_playlist_configuration.h"

#include <gtest/gtest.h>

#include "app/model/playlist/model_test_support.h"

namespace orvane {
namespace {

using D = PlaylistConnectionDetails;
using T = MultiPlaylistSourceType;
using orvane::testing::makePlaylist;

// Restores the default app-wide refresh interval after a test changes it.
struct RefreshIntervalGuard {
    // The lambda holds its own copy of the value, so the reader stays usable after this
    // constructor returns.
    explicit RefreshIntervalGuard(double value) {
        setPlaylistRefreshIntervalReader([value] { return value; });
    }
    // A null reader brings the default back. Doing this in the destructor covers a test that
    // leaves early too, so a later test in the same process does not inherit the changed interval.
    ~RefreshIntervalGuard() { setPlaylistRefreshIntervalReader(nullptr); }
};

TEST(ConfiguredPlaylistTest, InitializerTrimsAndTakesTheAppWideInterval) {
    // The guard must exist before p is built: no interval is passed to the constructor, so the
    // 43200 expected below has to come from the reader.
    RefreshIntervalGuard interval(43200);
    // The constructor is given no creation date, so the test can only bound it from below by a
    // time taken beforehand.
    auto before = foundation::Date::now();
    // Blanks, a tab and a line break surround the texts, including those nested in the connection
    // details, to show that trimming reaches inside them. The output format must come through
    // unchanged.
    MultiPlaylistConfiguration p(std::nullopt, "  Home \t", T::xtreamCodes,
                                 D::xtreamCodes(" http://p.example ", " user\n", " pw ", XtreamOutputFormat::ts),
                                 std::string(" http://epg.example/guide.xml "), false, false, true);
    EXPECT_EQ(p.name, "Home");
    EXPECT_EQ(p.connectionDetails, D::xtreamCodes("http://p.example", "user", "pw", XtreamOutputFormat::ts));
    EXPECT_EQ(p.epgUrl, "http://epg.example/guide.xml");
    EXPECT_FALSE(p.isActive);
    EXPECT_FALSE(p.autoRefresh);
    EXPECT_TRUE(p.isResellerManaged);
    EXPECT_EQ(p.refreshInterval, 43200);
    EXPECT_GE(p.createdAt, before);
    // Each optional is tested for presence, not content, so one that held an empty text would fail
    // here as well.
    EXPECT_FALSE(p.embeddedEpgUrl || p.lastUpdated || p.statistics || p.lastLoadError);
    EXPECT_TRUE(p.editorPreferences.isEmpty());

    auto given = *foundation::UUID::fromString("11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(MultiPlaylistConfiguration(given, "x", T::m3u, D::m3u("u")).id, given);
    // Equal type and details still give two ids, so an id says nothing about the source. Finding
    // duplicates is the work of sourceIdentityKey.
    EXPECT_NE(makePlaylist(T::m3u, D::m3u("u")).id, makePlaylist(T::m3u, D::m3u("u")).id);
}

TEST(ConfiguredPlaylistTest, TrimmingDetailsKeepsLibrariesAndFormat) {
    // Address, token and user id lose their outer blanks, but the library id " lib 1 " keeps them,
    // so selected libraries are matched by their exact stored text.
    auto d = D::jellyfin(" https://j.example ", " t ", " u ", {" lib 1 ", "2"}).trimmingWhitespace();
    EXPECT_EQ(d, D::jellyfin("https://j.example", "t", "u", {" lib 1 ", "2"}));
    EXPECT_EQ(D::stremio(" x \n").trimmingWhitespace(), D::stremio("x"));
}

TEST(ConfiguredPlaylistTest, DetailsEqualityAndHash) {
    EXPECT_EQ(D::plex("a", "t", {"1", "2"}), D::plex("a", "t", {"1", "2"}));
    // The order of the selected libraries counts: {"1", "2"} and {"2", "1"} are different details.
    EXPECT_NE(D::plex("a", "t", {"1", "2"}), D::plex("a", "t", {"2", "1"}));
    EXPECT_NE(D::emby("a", "t", "u"), D::jellyfin("a", "t", "u"));  // same values, other case
    // Leaving the output format out is a value of its own and not the same as choosing m3u8.
    EXPECT_NE(D::xtreamCodes("a", "u", "p"), D::xtreamCodes("a", "u", "p", XtreamOutputFormat::m3u8));
    // Unequal values may share a hash in general. This pair has identical texts, so the check
    // holds only if the chosen case takes part in the hash.
    EXPECT_NE(std::hash<D>{}(D::emby("a", "t", "u")), std::hash<D>{}(D::jellyfin("a", "t", "u")));
    EXPECT_EQ(std::hash<D>{}(D::m3u("x")), std::hash<D>{}(D::m3u("x")));
}

TEST(PlaylistRulesTest, NormalizedIdentityURL) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The first row shows the steps together: outer blanks go, letters become lower case and one
    // trailing slash is dropped. A path of two slashes becomes one slash, which then stays as the
    // root path. The row without a scheme still loses its trailing slash.
    const Case cases[] = {
        {"  HTTP://Example.COM/Live/List.M3U/ \n", "http://example.com/live/list.m3u"},
        {"http://example.com//", "http://example.com/"},  // only one slash goes
        {"http://example.com/", "http://example.com/"},   // the root path stays
        {"http://example.com", "http://example.com"},
        {"Example.com/x/", "example.com/x"},
        {"not a url", "not a url"},  // does not parse: trimmed lower-cased text
    };
    for (const auto& c : cases) EXPECT_EQ(MultiPlaylistConfiguration::normalizedIdentityURL(c.in), c.out) << c.in;
}

TEST(PlaylistRulesTest, IdentityKeys) {
    // The two playlists differ in letter case, a trailing slash, a blank after the user name and
    // the password, yet must share one key. The password is not part of the key, so changing it
    // does not make a new source.
    auto a = makePlaylist(T::xtreamCodes, D::xtreamCodes("HTTP://Portal.Example.com:8080/c/", "Alice ", "one"));
    auto b = makePlaylist(T::xtreamCodes, D::xtreamCodes("http://portal.example.com:8080/c", "alice", "two"));
    EXPECT_EQ(a.sourceIdentityKey(), b.sourceIdentityKey());
    // The key joins a kind prefix, the normalized address and the lower-cased user name with bars.
    // The prefix is "xtream", not the stored kind text "xtream_codes", so the two must not be
    // swapped.
    EXPECT_EQ(a.sourceIdentityKey(), "xtream|http://portal.example.com:8080/c|alice");

    // Normalizing drops a single slash, so "list/" becomes "list" while "list//" becomes "list/",
    // and the keys differ.
    auto m1 = makePlaylist(T::m3u, D::m3u("http://example.com/list/"));
    auto m2 = makePlaylist(T::m3u, D::m3u("http://example.com/list//"));
    EXPECT_EQ(m1.sourceIdentityKey(), "m3u|http://example.com/list");
    EXPECT_NE(m1.sourceIdentityKey(), m2.sourceIdentityKey());

    // Both kinds carry jellyfin details, so the prefix has to come from the playlist's type.
    // Token, user id and libraries differ here and none of them shows up in the keys.
    auto jelly = makePlaylist(T::jellyfin, D::jellyfin("https://media.example", "t1", "u1", {"a"}));
    auto silo = makePlaylist(T::silo, D::jellyfin("https://media.example", "t2", "u2", {"b"}));
    EXPECT_EQ(jelly.sourceIdentityKey(), "jellyfin|https://media.example");
    EXPECT_EQ(silo.sourceIdentityKey(), "silo|https://media.example");

    // A root path of one "/" is kept, so a bare host and the host with "/" stay apart.
    EXPECT_EQ(makePlaylist(T::plex, D::plex("https://Plex.example/", "t")).sourceIdentityKey(),
              "plex|https://plex.example/");
    EXPECT_EQ(makePlaylist(T::emby, D::emby("https://e.example", "t", "u")).sourceIdentityKey(),
              "emby|https://e.example");
    EXPECT_EQ(makePlaylist(T::stremio, D::stremio("https://A.example/manifest.json")).sourceIdentityKey(),
              "stremio|https://a.example/manifest.json");
}

// Expected ids computed outside the code with
//   python3 -c 'import hashlib,uuid,sys; print(str(uuid.UUID(bytes=hashlib.md5(
//     ("orvane.stremio.livetv.v1|"+sys.argv[1]).encode()).digest())).upper())' "<manifest address>"
// (the same digest as: printf '%s' 'orvane.stremio.livetv.v1|<address>' | openssl md5).
TEST(PlaylistRulesTest, StableAddonLiveTVIdIsTheRawMD5OfNamespaceAndAddress) {
    // The digest bytes are used unchanged, without setting the version bits of a name-based UUID:
    // the third group starts with 0 in the first row and 8 in the second, where such a UUID would
    // have 3. One trailing blank gives an unrelated id, so callers must pass the same address text
    // each time to get the same id.
    const std::pair<const char*, const char*> cases[] = {
        {"https://addon.example.com/manifest.json", "C44DF886-C6B3-0606-A2E5-AD5C8F953EF4"},
        {"https://addon.example.com/manifest.json ", "E46955C2-BA8F-8859-0EFA-0C803657BFEC"},  // not trimmed
        {"", "23827CB5-5D09-7D3F-E2EE-77A91C773C14"},
    };
    for (auto [address, id] : cases)
        EXPECT_EQ(MultiPlaylistConfiguration::stableStremioLiveTVID(address).uuidString(), id) << address;
}

// Bundles four answers so that one comparison checks them together and a table row can state them
// as a short list.
struct Capabilities {
    bool liveTV, vod, serverOrAddon, addon;
    bool operator==(const Capabilities&) const = default;
};
// The order here must follow the member order of Capabilities. The four values are plain bools, so
// a swap would still compile.
Capabilities capabilities(const MultiPlaylistConfiguration& p) {
    return {p.supportsLiveTV(), p.supportsVOD(), p.isServerOrAddonManaged(), p.isAddonManaged()};
}
// Sets the three counts the rules below depend on and leaves the other statistics at their
// defaults.
MultiPlaylistStatistics counts(std::int64_t channels, std::int64_t movies, std::int64_t shows) {
    MultiPlaylistStatistics s;
    s.channelCount = channels;
    s.movieCount = movies;
    s.tvShowCount = shows;
    return s;
}

// Live TV and VOD depend on the kind, on the addon class and, for some kinds, on the counts of the
// last load. The rows pair playlists that differ in one of these to show which one decides.
TEST(PlaylistRulesTest, CapabilitiesByKindAndAddonClass) {
    const std::string manifest = "https://addon.example.com/manifest.json";
    // An addon's live TV playlist is recognised by its id being the stable id of its own manifest
    // address, so id and details must come from the same text.
    const auto liveId = MultiPlaylistConfiguration::stableStremioLiveTVID(manifest);

    // Without statistics an m3u list counts as having VOD. Once a load reports 500 channels and no
    // movies or shows, VOD turns off, and a single show turns it on again.
    auto m3uFresh = makePlaylist(T::m3u, D::m3u("http://x"));
    auto m3uLiveOnly = m3uFresh;
    m3uLiveOnly.statistics = counts(500, 0, 0);
    auto m3uWithShows = m3uFresh;
    m3uWithShows.statistics = counts(500, 0, 1);
    auto addons = MultiPlaylistConfiguration::stremioAddonsSource("Addons");
    // Ten channels do not give this playlist live TV: its row still expects false.
    addons.statistics = counts(10, 0, 0);
    MultiPlaylistConfiguration addonLive(liveId, "Live", T::stremio, D::stremio(manifest));
    auto otherAddon = makePlaylist(T::stremio, D::stremio(manifest));  // random id: neither class
    // For an addon of neither class the counts do matter: three channels turn live TV on, while
    // VOD stays on as it was without statistics.
    auto otherAddonWithChannels = otherAddon;
    otherAddonWithChannels.statistics = counts(3, 0, 0);
    auto stremioOtherDetails = makePlaylist(T::stremio, D::m3u("http://x"));
    // The id and the addon details match although the type is another one. The row expects this to
    // be addon managed and without VOD, while isServerOrAddonManaged stays false, so the two
    // questions are answered from different data.
    MultiPlaylistConfiguration xtreamWithAddonDetails(liveId, "x", T::xtreamCodes, D::stremio(manifest));

    struct Case {
        const char* what;
        MultiPlaylistConfiguration playlist;
        Capabilities expected;
    };
    const Case cases[] = {
        {"m3u before first load", m3uFresh, {true, true, false, false}},
        {"m3u live only", m3uLiveOnly, {true, false, false, false}},
        {"m3u with shows", m3uWithShows, {true, true, false, false}},
        {"xtream", makePlaylist(T::xtreamCodes, D::xtreamCodes("h", "u", "p")), {true, true, false, false}},
        {"plex", makePlaylist(T::plex, D::plex("h", "t")), {true, true, true, false}},
        {"emby", makePlaylist(T::emby, D::emby("h", "t", "u")), {true, true, true, false}},
        {"jellyfin", makePlaylist(T::jellyfin, D::jellyfin("h", "t", "u")), {true, true, true, false}},
        {"silo", makePlaylist(T::silo, D::jellyfin("h", "t", "u")), {false, true, true, false}},
        {"addons pseudo playlist", addons, {false, true, true, true}},
        {"addon live tv", addonLive, {true, false, true, true}},
        {"other addon", otherAddon, {false, true, false, false}},
        {"other addon with channels", otherAddonWithChannels, {true, true, false, false}},
        {"addon kind, other details", stremioOtherDetails, {false, true, false, false}},
        {"xtream kind, addon live details", xtreamWithAddonDetails, {true, false, false, true}},
    };
    for (const auto& c : cases) EXPECT_EQ(capabilities(c.playlist), c.expected) << c.what;

    EXPECT_TRUE(isJellyfinFamily(T::silo));
    EXPECT_TRUE(isJellyfinFamily(T::jellyfin));
    EXPECT_FALSE(isJellyfinFamily(T::emby));
    EXPECT_FALSE(supportsLiveTV(T::silo));
    // These free functions see only the kind. An addon kind answers false here, although a
    // particular addon playlist can still support live TV through its id or its channel count.
    EXPECT_FALSE(supportsLiveTV(T::stremio));
    EXPECT_TRUE(supportsLiveTV(T::jellyfin));
}

TEST(PlaylistRulesTest, DisplayName) {
    struct Case {
        T type;
        D details;
        const char* name;
        const char* expected;
    };
    // A name that is itself an address is shortened to its host, and other names are only trimmed.
    // For a blank name, plex and stremio rows show the host of the details without port or path,
    // xtream shows a fixed label even though its address has a host, and details without a host
    // give a label for the kind. "http//no host" lacks the colon, so it is kept as an ordinary
    // name.
    const Case cases[] = {
        {T::plex, D::plex("https://plex.example.com:32400", "t"), " ", "plex.example.com"},
        {T::xtreamCodes, D::xtreamCodes("http://p.example", "u", "p"), "", "Xtream Server"},
        {T::m3u, D::m3u("http://x.example/l.m3u"), "http//no host", "http//no host"},
        {T::m3u, D::m3u("http://x.example/l.m3u"), " http://lists.example/a.m3u ", "lists.example"},
        {T::m3u, D::m3u("x"), "  ", "Playlist"},
        {T::m3u, D::m3u("x"), " Family ", "Family"},
        {T::stremio, D::stremio("https://addon.example/manifest.json"), "", "addon.example"},
        {T::stremio, D::stremio("orvane://stremio-addons"), "", "stremio-addons"},
        {T::emby, D::emby("not an address", "t", "u"), "", "Emby Library"},
        {T::jellyfin, D::jellyfin("", "t", "u"), "", "Jellyfin Library"},
        {T::silo, D::jellyfin("", "t", "u"), "", "Silo Library"},
        {T::stremio, D::stremio(""), "", "Addon"},
        {T::plex, D::plex("", "t"), "HTTPS://named.example/x", "named.example"},
    };
    for (const auto& c : cases) {
        auto p = makePlaylist(c.type, c.details);
        p.name = c.name;  // as stored, not trimmed by the initializer
        EXPECT_EQ(p.displayName(), c.expected) << c.name;
    }
}

TEST(PlaylistRulesTest, ChangedFieldsSkipStatisticsDatesAndErrors) {
    auto a = makePlaylist(T::m3u, D::m3u("http://x"));
    auto b = a;
    // These four fields change with loads or record history, so a difference in them alone must
    // give an empty list.
    b.statistics = counts(1, 2, 3);
    b.lastUpdated = foundation::Date::now();
    b.lastLoadError = "boom";
    b.createdAt = b.createdAt + 10;
    EXPECT_TRUE(a.changedFields(b).empty());
    // isActive is changed before epgUrl, yet the expected list has epgUrl first: the names come in
    // a fixed order, not in the order of the changes.
    b.isActive = !a.isActive;
    b.epgUrl = "http://guide";
    EXPECT_EQ(a.changedFields(b), (std::vector<std::string>{"epgUrl", "isActive"}));
    // Starts again from a, so the earlier differences do not leak into the next list.
    b = a;
    b.editorPreferences.hiddenChannelKeys.push_back("sid:1");
    b.refreshInterval = 1;
    b.connectionDetails = D::m3u("http://y");
    EXPECT_EQ(a.changedFields(b),
              (std::vector<std::string>{"connectionDetails", "refreshInterval", "editorPreferences"}));
}

TEST(PlaylistRulesTest, ConversionToTheFlatSourceRecord) {
    auto emby = makePlaylist(T::emby, D::emby("https://e.example", "tok", "user-9", {"lib1"}));
    // The texts are set after construction, so their blanks can only be removed by the conversion
    // itself.
    emby.name = " Emby at home ";
    emby.epgUrl = " http://guide.example ";
    // With both guide addresses present, the record takes epgUrl and not the embedded one.
    emby.embeddedEpgUrl = "http://embedded.example";
    emby.lastUpdated = foundation::Date::fromTimeIntervalSinceReferenceDate(700000000);
    PlaylistSource s = emby.toPlaylistSource();
    EXPECT_EQ(s.id, emby.id);
    EXPECT_EQ(s.name, "Emby at home");
    EXPECT_EQ(s.type, PlaylistSourceType::emby);
    EXPECT_EQ(s.url, "https://e.example");
    // The flat record has no fields for a user id or token, so the user id travels as the user
    // name and the token as the password.
    EXPECT_EQ(s.username, "user-9");
    EXPECT_EQ(s.password, "tok");
    EXPECT_EQ(s.epgUrl, "http://guide.example");
    EXPECT_EQ(s.lastUpdated, emby.lastUpdated);
    EXPECT_EQ(s.selectedLibraryIds, (std::vector<std::string>{"lib1"}));

    auto m3u = makePlaylist(T::m3u, D::m3u("http://x.example/l.m3u")).toPlaylistSource();
    EXPECT_EQ(m3u.url, "http://x.example/l.m3u");
    EXPECT_FALSE(m3u.username || m3u.password || m3u.selectedLibraryIds || m3u.epgUrl);

    auto silo = makePlaylist(T::silo, D::jellyfin("h", "t", "u")).toPlaylistSource();
    EXPECT_EQ(silo.type, PlaylistSourceType::silo);
    // A server kind without chosen libraries gives a list that is present but empty, whereas the
    // m3u record above has no list at all.
    EXPECT_EQ(silo.selectedLibraryIds, std::vector<std::string>{});

    auto x = makePlaylist(T::xtreamCodes, D::xtreamCodes("h", "u", "p")).sourceCredentials();
    EXPECT_EQ(x, (MultiPlaylistConfiguration::SourceCredentials{"h", "u", "p"}));
    auto plex = makePlaylist(T::plex, D::plex("h", "t")).sourceCredentials();
    // Plex details have no user name, so that place stays absent and the token fills the password
    // place.
    EXPECT_EQ(plex, (MultiPlaylistConfiguration::SourceCredentials{"h", std::nullopt, "t"}));
}

TEST(PlaylistRulesTest, AddonsPseudoPlaylist) {
    auto p = MultiPlaylistConfiguration::stremioAddonsSource("  Addons ");
    EXPECT_EQ(p.name, "Addons");
    EXPECT_EQ(p.type, T::stremio);
    EXPECT_EQ(p.connectionDetails, D::stremio("orvane://stremio-addons"));
    EXPECT_FALSE(p.isActive);
    EXPECT_TRUE(p.autoRefresh);
    EXPECT_FALSE(p.isResellerManaged);
    EXPECT_FALSE(p.epgUrl);
    // Each call makes a new id, unlike the stable id of an addon's live TV playlist, so code must
    // not expect the same id from two calls.
    EXPECT_NE(p.id, MultiPlaylistConfiguration::stremioAddonsSource("Addons").id);
    EXPECT_EQ(MultiPlaylistConfiguration::stremioAddonsSourceName(true), "Rezur");
    EXPECT_EQ(MultiPlaylistConfiguration::stremioAddonsSourceName(false), "Addons");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(PlaylistKindsTest, BothKindEnumerationsShareNamesOrderAndRawTexts) {
    const auto kinds = allCases<MultiPlaylistSourceType>();
    const auto sources = allCases<PlaylistSourceType>();
    // Stops the test on a size mismatch, because the loop uses one index for both lists and would
    // read past the shorter one.
    ASSERT_EQ(kinds.size(), sources.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // Pairs the kinds by position, so a kind added to one enumeration must be added at the
        // same place in the other.
        EXPECT_EQ(toPlaylistSourceType(kinds[i]), sources[i]);
        EXPECT_EQ(toRaw(kinds[i]), toRaw(sources[i]));
    }
    EXPECT_EQ(toRaw(MultiPlaylistSourceType::xtreamCodes), "xtream_codes");
    // The enumerator's name is not its stored text, and matching is exact, so neither
    // "xtreamCodes" nor "Plex" with a capital is accepted.
    EXPECT_EQ(fromRaw<MultiPlaylistSourceType>("xtreamCodes"), std::nullopt);
    EXPECT_EQ(fromRaw<PlaylistSourceType>("Plex"), std::nullopt);
}

}  // namespace
}  // namespace orvane
