/*
 * Works out which roles a track plays from its title, its container flags and its language. The
 * title is lower-cased and searched twice: first for phrases found anywhere in it, then for short
 * keywords that must stand as whole words. Both passes only add bits to the flags passed in; a
 * separate correction then takes back two roles where the keyword was really a language code.
 * TrackDescriptor::make runs the steps in the order they depend on: language, detection,
 * correction. The two word tables are built on first use and only read after that.
 */
#include "app/services/playback/track_descriptor.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/foundation/text.h"

namespace orvane {

namespace {

struct Row {
    std::int64_t trait;
    std::vector<std::string_view> words;
};

// The order here is the order of the names in description(), so entries stay sorted by bit value.
constexpr std::array<std::pair<std::int64_t, std::string_view>, 8> kNames{{
    {TrackTraits::defaultTrack, "default"},
    {TrackTraits::forced, "forced"},
    {TrackTraits::sdh, "sdh"},
    {TrackTraits::audioDescription, "audio-description"},
    {TrackTraits::commentary, "commentary"},
    {TrackTraits::partial, "partial"},
    {TrackTraits::original, "original"},
    {TrackTraits::dub, "dub"},
}};

// These are matched as substrings, so an entry must be lower case and long enough not to turn up
// inside unrelated words. The word "partial" in a title stands for the forced role here, not for
// the partial bit.
const std::vector<Row>& phraseRows() {
    static const std::vector<Row> rows = {
        {TrackTraits::commentary,
         {"commentary", "comentario", "kommentar", "commentaire", "director's comment", "directors comment",
          "cast and crew", "filmmaker", "isolated score", "interview", "behind the scenes"}},
        {TrackTraits::audioDescription,
         {"descriptive", "description", "described", "audio description", "narration", "narrated", "visual impaired",
          "visually impaired", "audiodescription", "audiovision", "hörfilm"}},
        {TrackTraits::sdh,
         {"hearing impaired", "hearing-impaired", "hearingimpaired", "closed caption", "captions", "for the deaf",
          "deaf and hard", "hard of hearing", "sdh"}},
        {TrackTraits::partial,
         {"signs & songs", "signs and songs", "signs/songs", "sign & song", "songs & signs", "karaoke", "lyrics",
          "op/ed", "opening/ending", "titles only", "songs only", "signs only"}},
        {TrackTraits::forced,
         {"forced", "forcé", "forcee", "forzado", "forzados", "erzwungen", "foreign parts only", "foreign parts",
          "foreign only", "non-english parts", "partial", "solo forzados"}},
        {TrackTraits::original, {"original language", "original audio", "originalton"}},
        {TrackTraits::dub,
         {"dubbed", "dublado", "synchronisiert", "clean effects", "music and effects", "music & effects",
          "stereo downmix", "night mode", "dialogue boost", "dialog boost"}},
    };
    return rows;
}

// Entries such as "hi", "cc" and "ad" occur inside ordinary words, so they are compared with whole
// words only. "Access" contains "cc" but yields the single word "access", and so gains no role.
const std::vector<Row>& keywordRows() {
    static const std::vector<Row> rows = {
        {TrackTraits::sdh, {"sdh", "hi", "cc", "hoh", "deaf"}},
        {TrackTraits::audioDescription, {"ad", "dvs", "vi", "descriptive"}},
        {TrackTraits::commentary, {"comm", "commentary"}},
        {TrackTraits::partial, {"signs", "sign", "songs", "song"}},
        {TrackTraits::forced, {"forced"}},
        {TrackTraits::defaultTrack, {"default"}},
        {TrackTraits::dub, {"dub"}},
    };
    return rows;
}

// The lower-cased label's words: runs of letters and digits.
std::unordered_set<std::string> words(const std::string& lowered) {
    // Goes by code point rather than byte, so an accented letter stays inside its word. "Comm.
    // track" gives "comm" and "track".
    std::unordered_set<std::string> out;
    std::string current;
    for (char32_t c : foundation::codePoints(lowered)) {
        if (u_isalnum(static_cast<UChar32>(c))) {
            foundation::appendUTF8(current, c);
        } else if (!current.empty()) {
            out.insert(std::move(current));
            // A moved-from string has no guaranteed content, so it is emptied before the next word
            // starts.
            current.clear();
        }
    }
    // A word that runs to the end of the label has no separator after it to store it.
    if (!current.empty()) out.insert(std::move(current));
    return out;
}

std::string toLower(const std::string& s) {
    // std::tolower handles one byte at a time, which would not do for multi-byte UTF-8, so only
    // pure ASCII takes the loop below.
    if (!std::all_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x80; })) return foundation::lowercased(s);
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool containsAny(const std::string& text, std::initializer_list<std::string_view> needles) {
    for (auto needle : needles)
        if (text.find(needle) != std::string::npos) return true;
    return false;
}

}  // namespace

std::string TrackTraits::description() const {
    std::string out;
    for (const auto& [bit, name] : kNames) {
        if (!contains(bit)) continue;
        if (!out.empty()) out += '+';
        out += name;
    }
    // Bits that are not in kNames add nothing, so a set holding only such bits also reads "none".
    return out.empty() ? "none" : out;
}

TrackTraits TrackTraits::detected(const std::optional<std::string>& label, TrackTraits adding) {
    // Without a title there is nothing to add, and the container's flags pass through unchanged.
    if (!label || label->empty()) return adding;
    const std::string lowered = toLower(*label);
    TrackTraits result = adding;
    for (const auto& row : phraseRows()) {
        // A role already set by the container or an earlier match needs no search; one hit per row
        // is enough.
        if (result.contains(row.trait)) continue;
        for (auto phrase : row.words) {
            if (lowered.find(phrase) != std::string::npos) {
                result.insert(row.trait);
                break;
            }
        }
    }
    const auto wordSet = words(lowered);
    for (const auto& row : keywordRows()) {
        if (result.contains(row.trait)) continue;
        for (auto word : row.words) {
            // The set is keyed by std::string, so the view has to be converted for the lookup.
            if (wordSet.count(std::string(word))) {
                result.insert(row.trait);
                break;
            }
        }
    }
    return result;
}

TrackTraits TrackTraits::correctedForLanguage(const std::optional<std::string>& languageCode,
                                              const std::optional<std::string>& label, TrackTraits traits) {
    // The mix-up shows only when language and title are seen together, so with either missing the
    // traits stay as they are.
    if (!languageCode || !label) return traits;
    const std::string lowered = toLower(*label);
    const auto wordSet = words(lowered);
    TrackTraits result = traits;
    // "Hindi HI" in a Hindi track loses sdh, because "hi" is the language there. "Hindi HI SDH"
    // keeps it, as "sdh" is evidence of its own.
    if (result.contains(sdh) && wordSet.count("hi") && *languageCode == "hin") {
        const bool keep = containsAny(lowered, {"hearing impaired", "hearing-impaired", "sdh", "closed caption",
                                                "hard of hearing"}) ||
                          wordSet.count("sdh") || wordSet.count("cc") || wordSet.count("hoh");
        if (!keep) result.remove(sdh);
    }
    if (result.contains(audioDescription) && wordSet.count("vi") && *languageCode == "vie") {
        // The stem "descri" covers "descriptive", "description" and "described", so "VI
        // Descriptive" keeps its role while a bare "VI" loses it.
        const bool keep = containsAny(lowered, {"visual", "descri"}) || wordSet.count("dvs");
        if (!keep) result.remove(audioDescription);
    }
    return result;
}

TrackDescriptor TrackDescriptor::make(std::string id, int index, const std::optional<std::string>& languageTag,
                                      const std::string& label, TrackTraits containerFlags) {
    // Fields not set here, such as channels and codec, keep their defaults for the caller to fill
    // in.
    TrackDescriptor d;
    d.id = std::move(id);
    d.index = index;
    d.language = MediaLanguage::fromRawTag(languageTag);
    if (!d.language) d.language = MediaLanguage::fromLabel(label);
    d.traits = TrackTraits::detected(label, containerFlags);
    // The correction compares three-letter codes, so it gets the code of the parsed language and
    // not the raw tag. It must follow detection, which is what adds the doubtful bits.
    d.traits = TrackTraits::correctedForLanguage(
        d.language ? std::optional<std::string>(d.language->code) : std::optional<std::string>(), label, d.traits);
    d.rawLabel = label;
    return d;
}

}  // namespace orvane
