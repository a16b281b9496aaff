/*
 * Chooses the starting audio and subtitle tracks from their descriptors, and stores the
 * preferences behind that choice as JSON. Both choosers narrow the list to candidates and then
 * pick one with a chain of tie-breaks, where the first difference decides. Language position comes
 * first in the chain and track index last, so equal-looking tracks fall back to container order.
 * Each result carries reasons that tell how it came about. An audio result without a track means
 * that the container's default is left in place.
 */
#include "app/services/playback/track_preferences.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "platform/foundation/text.h"

namespace orvane {

namespace {

using json = nlohmann::ordered_json;

// Order is kept because it is the order of preference. A tag that does not parse is dropped, so
// later entries move up: if the first of two is unreadable, the second becomes preference #1.
std::vector<MediaLanguage> parse(const std::vector<std::string>& tags) {
    std::vector<MediaLanguage> out;
    for (const auto& tag : tags)
        if (auto language = MediaLanguage::fromRawTag(tag)) out.push_back(*language);
    return out;
}

// Compares language codes only and leaves the subtag to subtagScore. If a code is listed twice,
// the first entry counts.
std::optional<std::size_t> position(const TrackDescriptor& track, const std::vector<MediaLanguage>& list) {
    if (!track.language) return std::nullopt;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].code == track.language->code) return i;
    return std::nullopt;
}

// The track's language must be set. comparePosition keeps to this by calling only after position()
// has found the track in the list. Both sides lacking a subtag is as good a match as equal
// subtags; one-sided or different subtags score 1.
int subtagScore(const TrackDescriptor& track, const MediaLanguage& entry) {
    const auto& mine = track.language->subtag;
    if (!entry.subtag && !mine) return 2;
    if (entry.subtag && mine && foundation::lowercased(*entry.subtag) == foundation::lowercased(*mine)) return 2;
    return 1;
}

// -1 when a comes first, 1 when b does, 0 when the two are alike so far.
int prefer(bool a, bool b) {
    if (a == b) return 0;
    return a ? -1 : 1;
}

// Position, then how well the subtag matches the entry that gave it.
int comparePosition(const TrackDescriptor& a, const TrackDescriptor& b, const std::vector<MediaLanguage>& list) {
    auto pa = position(a, list), pb = position(b, list);
    // A listed language beats an unlisted or unknown one. If neither track is listed, the result
    // is 0 and the caller's next tie-break decides.
    if (pa && !pb) return -1;
    if (!pa && pb) return 1;
    if (pa && pb) {
        if (*pa != *pb) return *pa < *pb ? -1 : 1;
        // The positions are equal at this point, so both tracks are scored against the same list
        // entry.
        int sa = subtagScore(a, list[*pa]), sb = subtagScore(b, list[*pb]);
        if (sa != sb) return sa > sb ? -1 : 1;
    }
    return 0;
}

// The spatial flag alone is not enough: a TrueHD track that has it does not count here, because
// its codec fails the Dolby Digital test.
bool isSpatialDolby(const TrackDescriptor& t) { return t.hasSpatialAudio && isDolbyDigitalCodec(t.codec); }

// Stereo scores 3, more than two channels 2, mono 1 and an unknown count 0, so without a stereo
// track a surround track is taken before a mono one.
int stereoScore(const std::optional<int>& channels) {
    if (!channels || *channels < 1) return 0;
    if (*channels == 2) return 3;
    if (*channels > 2) return 2;
    return 1;
}

// Expects a comparison that is negative when its first argument is better. The winner changes only
// on a strictly negative result, so the earlier of two equals stays. The result is a copy and
// outlives the candidate list; an empty list gives no value.
template <class Compare>
std::optional<TrackDescriptor> best(const std::vector<TrackDescriptor>& candidates, Compare compare) {
    if (candidates.empty()) return std::nullopt;
    const TrackDescriptor* winner = &candidates.front();
    for (std::size_t i = 1; i < candidates.size(); ++i)
        if (compare(candidates[i], *winner) < 0) winner = &candidates[i];
    return *winner;
}

std::string codeOrQuestion(const TrackDescriptor& t) { return t.language ? t.language->code : "?"; }

}  // namespace

// Scores matter only relative to each other. Names are searched as substrings, so the more
// specific ones must be tested first: "eac3" also contains "ac3" and would score 3 instead of 4 if
// the two lines were swapped, and "dts-hd" would likewise stop at "dts". An absent or unlisted
// codec scores 0.
int audioCodecScore(const std::optional<std::string>& codec) {
    if (!codec) return 0;
    const auto c = foundation::lowercased(*codec);
    auto has = [&](const char* s) { return c.find(s) != std::string::npos; };
    if (has("truehd")) return 8;
    if (has("dtshd") || has("dts-hd")) return 7;
    if (has("flac") || has("alac")) return 6;
    if (has("dts")) return 5;
    if (has("eac3") || has("e-ac3")) return 4;
    if (has("ac3")) return 3;
    if (has("aac")) return 2;
    if (has("mp3") || has("mp2")) return 1;
    return 0;
}

// The enhanced variants match anywhere in the name, while plain AC-3 has to be the whole name.
bool isDolbyDigitalCodec(const std::optional<std::string>& codec) {
    if (!codec) return false;
    const auto c = foundation::lowercased(*codec);
    return c.find("eac3") != std::string::npos || c.find("e-ac3") != std::string::npos || c == "ac3" || c == "ac-3";
}

std::vector<MediaLanguage> TrackPreferences::audioLanguagePreferences() const { return parse(audioLanguages); }

std::vector<MediaLanguage> TrackPreferences::subtitleLanguagePreferences() const {
    auto list = parse(subtitleLanguages);
    // The audio languages also step in when subtitle tags are present but none of them parses.
    return list.empty() ? audioLanguagePreferences() : list;
}

AudioTrackChoice TrackPreferences::chooseAudioTrack(const std::vector<TrackDescriptor>& tracks,
                                                    const std::optional<MediaLanguage>& remembered,
                                                    bool routePassesObjectAudio) const {
    if (tracks.empty()) return {std::nullopt, {"no audio tracks"}};
    // A lone track is returned without looking at its language or role, even if it is a
    // commentary.
    if (tracks.size() == 1) return {tracks.front(), {"single audio track, no choice to make"}};

    AudioTrackChoice choice;
    std::vector<MediaLanguage> list;
    if (remembered) {
        // A remembered language replaces the whole preference list instead of being put in front
        // of it.
        list = {*remembered};
        choice.reasons.push_back("using remembered override " + remembered->code);
    } else {
        list = audioLanguagePreferences();
        // Without languages there is nothing to rank by. If the default track is preferred, the
        // code goes on with an empty list, and the winner is then accepted only through its
        // default flag.
        if (list.empty() && !preferDefaultAudioTrack)
            return {std::nullopt, {"no audio language preference set; leaving container default"}};
    }

    std::vector<TrackDescriptor> candidates;
    for (const auto& t : tracks) {
        if (t.traits.contains(TrackTraits::commentary)) continue;
        const bool described = t.traits.contains(TrackTraits::audioDescription);
        // Inside the switch, continue moves on to the next track, while break only leaves the
        // switch and lets the track be added.
        switch (audioDescriptionAffinity) {
            case TrackAffinity::preferWithout:
            case TrackAffinity::onlyWithout:
                if (described) continue;
                break;
            case TrackAffinity::onlyWith:
                if (!described) continue;
                break;
            case TrackAffinity::preferWith:
                break;
        }
        candidates.push_back(t);
    }
    // Playing something matters more than the exclusions, so if they remove every track the full
    // list comes back, commentary included.
    if (candidates.empty()) {
        choice.reasons.push_back("all tracks were commentary/described; ignoring exclusions");
        candidates = tracks;
    }

    // Spatial audio affects the ranking only when the output route can carry it and the user wants
    // it.
    const bool spatial = routePassesObjectAudio && preferSpatialAudio;
    const bool wantsDescribed =
        audioDescriptionAffinity == TrackAffinity::preferWith || audioDescriptionAffinity == TrackAffinity::onlyWith;
    // The order of these tests is the policy. Language outweighs everything, and the default flag
    // comes before channels and codec, so a default AAC stereo track beats a non-default TrueHD
    // 5.1 track in the same language when the earlier tests tie.
    auto compare = [&](const TrackDescriptor& a, const TrackDescriptor& b) {
        if (int r = comparePosition(a, b, list)) return r;
        if (wantsDescribed) {
            if (int r = prefer(a.traits.contains(TrackTraits::audioDescription),
                               b.traits.contains(TrackTraits::audioDescription)))
                return r;
        }
        if (spatial) {
            if (int r = prefer(isSpatialDolby(a), isSpatialDolby(b))) return r;
        }
        if (int r = prefer(a.traits.contains(TrackTraits::defaultTrack), b.traits.contains(TrackTraits::defaultTrack)))
            return r;
        // prefer() favours true, so the test is negated to put tracks that are not dubs first.
        if (int r = prefer(!a.traits.contains(TrackTraits::dub), !b.traits.contains(TrackTraits::dub))) return r;
        if (preferStereo) {
            int sa = stereoScore(a.channels), sb = stereoScore(b.channels);
            if (sa != sb) return sa > sb ? -1 : 1;
        } else {
            // An unknown channel count is treated as 0 and loses to any known one.
            int ca = a.channels.value_or(0), cb = b.channels.value_or(0);
            if (ca != cb) return ca > cb ? -1 : 1;
        }
        int ka = audioCodecScore(a.codec), kb = audioCodecScore(b.codec);
        if (ka != kb) return ka > kb ? -1 : 1;
        if (a.index != b.index) return a.index < b.index ? -1 : 1;
        return 0;
    };
    // There is a candidate to dereference here: tracks has at least two entries, and an emptied
    // candidate list was refilled from it.
    auto winner = *best(candidates, compare);

    // The reason is given only if some candidate lacked object audio, since otherwise it set
    // nothing apart.
    if (spatial && isSpatialDolby(winner) &&
        std::any_of(candidates.begin(), candidates.end(), [](const auto& t) { return !isSpatialDolby(t); })) {
        choice.reasons.push_back("its object audio reaches the receiver; others' would not");
    }
    // Positions start at 0 but are reported from 1, so the first language reads "preference #1". A
    // position also proves that winner.language is set.
    if (auto p = position(winner, list)) {
        choice.reasons.push_back("matched " + winner.language->code + " at preference #" + std::to_string(*p + 1));
        choice.track = winner;
        return choice;
    }
    // Language is compared first, so a winner outside the list means that no candidate was in it.
    if (preferDefaultAudioTrack && winner.traits.contains(TrackTraits::defaultTrack)) {
        choice.reasons.push_back("no language match; using container default track");
        choice.track = winner;
        return choice;
    }
    // Lists the wanted codes in order, for example "ger>eng". The choice goes back with reasons
    // but no track.
    std::string codes;
    for (const auto& entry : list) codes += (codes.empty() ? "" : ">") + entry.code;
    choice.reasons.push_back("no track matched " + codes + "; leaving container default");
    return choice;
}

SubtitleTrackChoice TrackPreferences::chooseSubtitleTrack(const std::vector<TrackDescriptor>& tracks,
                                                          const std::optional<MediaLanguage>& audioLanguage,
                                                          const std::optional<TrackOverride>& override) const {
    SubtitleTrackChoice choice;
    // The comparator holds its own copy of the list, so it does not depend on how long the
    // caller's vector lives. This lets the override branch pass a list made on the spot.
    auto orderingFor = [this](const std::vector<MediaLanguage>& list) {
        return [this, list](const TrackDescriptor& a, const TrackDescriptor& b) {
            if (int r = comparePosition(a, b, list)) return r;
            const bool aSdh = a.traits.contains(TrackTraits::sdh), bSdh = b.traits.contains(TrackTraits::sdh);
            // The two "without" affinities share the other branch, which puts tracks lacking sdh
            // first. The "only" variants do their excluding later, in the candidate filter.
            if (sdhAffinity == TrackAffinity::preferWith || sdhAffinity == TrackAffinity::onlyWith) {
                if (int r = prefer(aSdh, bSdh)) return r;
            } else {
                if (int r = prefer(!aSdh, !bSdh)) return r;
            }
            // After SDH come external files before embedded tracks, text before images, and
            // complete tracks before partial ones. The default flag is asked only then.
            if (int r = prefer(a.isExternal, b.isExternal)) return r;
            if (int r = prefer(!a.isImageSubtitle, !b.isImageSubtitle)) return r;
            if (int r = prefer(!a.traits.contains(TrackTraits::partial), !b.traits.contains(TrackTraits::partial)))
                return r;
            if (int r =
                    prefer(a.traits.contains(TrackTraits::defaultTrack), b.traits.contains(TrackTraits::defaultTrack)))
                return r;
            if (a.index != b.index) return a.index < b.index ? -1 : 1;
            return 0;
        };
    };

    // A remembered choice is handled before the mode is checked, so it still works when automatic
    // subtitles are off.
    if (override) {
        if (override->subtitlesDisabled) return {std::nullopt, false, {"subtitles disabled by remembered override"}};
        if (auto language = MediaLanguage::fromRawTag(override->subtitleLanguage)) {
            // Only the language has to match here. The role, affinity and suppression filters
            // further down do not apply to a remembered language, and the ordering alone picks
            // among its tracks.
            std::vector<TrackDescriptor> matching;
            for (const auto& t : tracks)
                if (t.language && t.language->code == language->code) matching.push_back(t);
            if (!matching.empty()) {
                return {best(matching, orderingFor({*language})),
                        true,
                        {"using remembered subtitle override " + language->code}};
            }
            // The reason is kept in choice, so a later result can show that the override was tried
            // first.
            choice.reasons.push_back("remembered override " + language->code +
                                     " unavailable; falling back to preferences");
        }
    }
    if (subtitleMode == SubtitleAutoMode::off) return {std::nullopt, false, {"subtitle auto-mode off"}};
    if (tracks.empty()) return {std::nullopt, false, {"no subtitle tracks"}};

    const auto audioList = audioLanguagePreferences();
    const auto subtitleList = subtitleLanguagePreferences();
    auto listed = [](const std::vector<MediaLanguage>& list, const std::string& code) {
        return std::any_of(list.begin(), list.end(), [&](const auto& l) { return l.code == code; });
    };
    // The audio counts as understood if its language is in either list. An unknown audio language
    // is treated as not understood.
    const bool understood =
        audioLanguage && (listed(audioList, audioLanguage->code) || listed(subtitleList, audioLanguage->code));
    choice.reasons.push_back("audio=" + (audioLanguage ? audioLanguage->code : std::string("unknown")) +
                             " understood=" + (understood ? "true" : "false"));

    // With "en" listed, smart mode wants a forced track for English audio but a full one for audio
    // in an unlisted language.
    const bool wantsForced =
        subtitleMode == SubtitleAutoMode::forcedOnly || (subtitleMode == SubtitleAutoMode::smart && understood);
    choice.reasons.push_back("mode=" + std::string(toRaw(subtitleMode)) + " role=" + (wantsForced ? "forced" : "full"));

    const auto ordering = orderingFor(subtitleList);
    // Runs the filters for one role, so the same rules can be tried again with the other role.
    // Forced and partial tracks both belong to the forced pass; the full pass leaves both out.
    auto pass = [&](bool forced) {
        std::vector<TrackDescriptor> candidates;
        for (const auto& t : tracks) {
            const bool forcedLike = t.traits.contains(TrackTraits::forced) || t.traits.contains(TrackTraits::partial);
            if (forced != forcedLike) continue;
            if (t.traits.contains(TrackTraits::commentary)) continue;
            const bool sdh = t.traits.contains(TrackTraits::sdh);
            if (sdhAffinity == TrackAffinity::onlyWith && !sdh) continue;
            if (sdhAffinity == TrackAffinity::onlyWithout && sdh) continue;
            // Applies in either pass. It needs both languages, so a track of unknown language is
            // not dropped by this test.
            if (suppressSubtitlesMatchingAudio && audioLanguage && t.language &&
                t.language->code == audioLanguage->code)
                continue;
            if (!subtitleList.empty()) {
                // A track with a known language must be listed. One without a language gets
                // through only in the forced pass. An empty list turns this test off altogether.
                if (t.language ? !listed(subtitleList, t.language->code) : !forced) continue;
            }
            candidates.push_back(t);
        }
        return best(candidates, ordering);
    };

    if (auto found = pass(wantsForced)) {
        choice.reasons.push_back("selected " + codeOrQuestion(*found) + " " + found->traits.description());
        choice.track = found;
        choice.subtitlesOn = true;
        return choice;
    }
    // If no full track fits, a forced one is better than nothing. A failed forced pass is not
    // followed by a full pass here.
    if (!wantsForced) {
        if (auto found = pass(true)) {
            choice.reasons.push_back("no full match; degraded to forced " + codeOrQuestion(*found));
            choice.track = found;
            choice.subtitlesOn = true;
            return choice;
        }
    }
    // Last resort for audio the user does not understand. The language list no longer excludes
    // tracks, and neither do SDH affinity and suppression, but the ordering still puts listed
    // languages first. Forced, partial and commentary tracks stay out, as they would not carry the
    // whole dialogue.
    if (allowAnyLanguageSubtitleFallback && !understood) {
        std::vector<TrackDescriptor> candidates;
        for (const auto& t : tracks) {
            if (t.traits.contains(TrackTraits::forced) || t.traits.contains(TrackTraits::commentary) ||
                t.traits.contains(TrackTraits::partial))
                continue;
            candidates.push_back(t);
        }
        if (auto found = best(candidates, ordering)) {
            choice.reasons.push_back("fallback to any-language subtitle " + codeOrQuestion(*found));
            choice.track = found;
            choice.subtitlesOn = true;
            return choice;
        }
    }
    choice.reasons.push_back("no suitable subtitle found");
    return choice;
}

// The ordered JSON type writes keys in the order they are assigned here. Enums are stored as their
// raw strings. The keys must match those in decodeJSON, which would otherwise quietly keep the
// default for a renamed one.
std::string TrackPreferences::encodeJSON() const {
    json j;
    j["audioLanguages"] = audioLanguages;
    j["subtitleLanguages"] = subtitleLanguages;
    j["subtitleMode"] = std::string(toRaw(subtitleMode));
    j["sdhAffinity"] = std::string(toRaw(sdhAffinity));
    j["audioDescriptionAffinity"] = std::string(toRaw(audioDescriptionAffinity));
    j["preferDefaultAudioTrack"] = preferDefaultAudioTrack;
    j["preferStereo"] = preferStereo;
    j["preferSpatialAudio"] = preferSpatialAudio;
    j["suppressSubtitlesMatchingAudio"] = suppressSubtitlesMatchingAudio;
    j["allowAnyLanguageSubtitleFallback"] = allowAnyLanguageSubtitleFallback;
    return j.dump();
}

// A key that is missing or null keeps its default, and an unknown key is ignored, so text with
// fewer or more settings still loads. A value of the wrong type or an unknown enum string rejects
// the whole text.
std::optional<TrackPreferences> TrackPreferences::decodeJSON(std::string_view text) {
    // The last argument turns parse exceptions off; malformed text comes back as a discarded
    // value, which is tested next.
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    TrackPreferences p;
    try {
        // get throws if the value is not an array of strings, and the handler below turns that
        // into an empty result. Checking contains first also matters because operator[] on a
        // non-const object would insert the missing key.
        auto strings = [&](const char* key, std::vector<std::string>& out) {
            if (j.contains(key) && !j[key].is_null()) out = j[key].get<std::vector<std::string>>();
        };
        auto flag = [&](const char* key, bool& out) {
            if (!j.contains(key) || j[key].is_null()) return;
            // Only true and false are accepted; a number such as 1 is refused rather than
            // converted.
            if (!j[key].is_boolean()) throw std::invalid_argument(key);
            out = j[key].get<bool>();
        };
        // The enum type is deduced from the field passed in, which picks the matching fromRaw.
        auto raw = [&]<class E>(const char* key, E& out) {
            if (!j.contains(key) || j[key].is_null()) return;
            auto value = fromRaw<E>(j[key].get<std::string>());
            if (!value) throw std::invalid_argument(key);
            out = *value;
        };
        strings("audioLanguages", p.audioLanguages);
        strings("subtitleLanguages", p.subtitleLanguages);
        raw("subtitleMode", p.subtitleMode);
        raw("sdhAffinity", p.sdhAffinity);
        raw("audioDescriptionAffinity", p.audioDescriptionAffinity);
        flag("preferDefaultAudioTrack", p.preferDefaultAudioTrack);
        flag("preferStereo", p.preferStereo);
        flag("preferSpatialAudio", p.preferSpatialAudio);
        flag("suppressSubtitlesMatchingAudio", p.suppressSubtitlesMatchingAudio);
        flag("allowAnyLanguageSubtitleFallback", p.allowAnyLanguageSubtitleFallback);
    } catch (const std::exception&) {
        // Fields read before the error are thrown away with p, so a caller gets either a complete
        // set of preferences or none.
        return std::nullopt;
    }
    return p;
}

}  // namespace orvane
