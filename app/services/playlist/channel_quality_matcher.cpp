/*
 * Finds the channels of a list that carry the same programme as a given one in other qualities,
 * and returns them labelled and sorted. findVariants compares guide keys first, then the base
 * names parseName leaves after cutting country prefix and quality suffixes. The group goes to
 * makeVariants, which numbers repeated labels and sorts through variantPrecedes. VariantCache
 * stands apart: findVariants neither reads nor fills it, so a caller looks up and stores results
 * itself.
 */
#include "app/services/playlist/channel_quality_matcher.h"

#include <unicode/uchar.h>
#include <algorithm>
#include <unordered_map>

#include "app/services/playlist/m3u_text.h"
#include "platform/foundation/text.h"

namespace orvane {

const std::array<std::string_view, 12> ChannelQualityMatcher::countryPrefixes = {
    "UK: ", "UK | ", "UK| ", "UK:", "US: ", "US | ", "US| ", "US:", "CA: ", "AU: ", "IE: ", "NL: ",
};

// Order matters: parseName removes the first entry that fits, so "UHD" and "FHD" must stand before
// "HD", or "News UHD" would become "News U". Entries must be ASCII, as their byte size serves as a
// character count.
const std::array<std::string_view, 47> ChannelQualityMatcher::qualitySuffixes = {
    "HEVC HB (1080p)",
    "HEVC LB (1080p)",
    "4K UHD 5.1",
    "8K UHD 5.1",
    "UHD 5.1",
    "FHD 5.1",
    "4K UHD",
    "8K UHD",
    "HEVC HB",
    "HEVC LB",
    "120 FPS",
    "100 FPS",
    "60 FPS",
    "50 FPS",
    "30 FPS",
    "25 FPS",
    "24 FPS",
    "Ultimate",
    "Premium",
    "Pro",
    "Plus",
    "Basic",
    "HEVC",
    "H.265",
    "H.264",
    "H265",
    "H264",
    "AVC",
    "2160p",
    "1440p",
    "1080p",
    "720p",
    "480p",
    "360p",
    "4K",
    "8K",
    "UHD",
    "FHD",
    "HD",
    "SD",
    "5.1",
    "7.1",
    "Atmos",
    "HB",
    "LB",
    "HQ",
    "LQ",
};

// The first row found in the label wins, so a longer text must precede one it contains: "FHD" (75)
// before "HD" (60). Scores fall from top to bottom, so a label with several marks gets the
// highest: "1080p HEVC" scores 70, not 40.
const std::array<std::pair<std::string_view, int>, 17> ChannelQualityMatcher::qualityScoreTable = {{
    {"8K", 110},
    {"2160p", 105},
    {"4K UHD", 100},
    {"UHD 5.1", 95},
    {"4K", 90},
    {"UHD", 85},
    {"FHD 5.1", 78},
    {"FHD", 75},
    {"1080p", 70},
    {"HD", 60},
    {"720p", 55},
    {"HEVC HB", 50},
    {"HEVC LB", 45},
    {"HEVC", 40},
    {"SD", 30},
    {"480p", 25},
    {"360p", 20},
}};

// Compared as prefixes of lower-cased text, so entries must be lower case; "1080" accepts both
// "1080p" and "1080i".
const std::array<std::string_view, 17> ChannelQualityMatcher::qualityTokens = {
    "uhd",  "fhd",     "hd",  "sd",       "4k",    "8k",   "hevc", "hb",   "lb",
    "plus", "premium", "pro", "ultimate", "basic", "1080", "720",  "2160",
};

namespace {

// The result can differ in byte length from the input (the three-byte Kelvin sign becomes "k"), so
// byte offsets in one don't fit the other.
std::string lower(std::string_view text) { return m3u::lowercasedText(text); }

std::string upper(std::string_view text) {
    if (m3u::isASCII(text)) {
        std::string out(text);
        for (auto& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return out;
    }
    return foundation::uppercased(text);
}

std::string lowerASCII(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// Two ASCII texts with different bytes can't be canonically equal. One ASCII side is not enough to
// decide: the Kelvin sign equals plain "K".
bool sameText(std::string_view a, std::string_view b) {
    if (a == b) return true;
    if (m3u::isASCII(a) && m3u::isASCII(b)) return false;
    return foundation::canonicallyEqual(a, b);
}

// The text without its last `count` characters.
std::string dropLastCharacters(std::string_view text, std::size_t count) {
    // `count` ASCII bytes at the end can be cut directly. With "4" plus the Kelvin sign and count
    // 2, the last two bytes are not ASCII, so the slow path drops two characters, four bytes in
    // all.
    if (count <= text.size()) {
        std::size_t cut = text.size() - count;
        bool asciiTail = m3u::isASCII(text.substr(cut));
        if (asciiTail && (cut == 0 || m3u::isWholeCharacterAt(text, cut))) return std::string(text.substr(0, cut));
    }
    auto characters = foundation::characters(text);
    std::size_t keep = characters.size() > count ? characters.size() - count : 0;
    std::string out;
    for (std::size_t i = 0; i < keep; ++i) out += characters[i];
    return out;
}

// The text without its first `count` characters.
std::string dropFirstCharacters(std::string_view text, std::size_t count) {
    if (m3u::isASCII(text)) return count >= text.size() ? std::string() : std::string(text.substr(count));
    auto characters = foundation::characters(text);
    std::string out;
    for (std::size_t i = count; i < characters.size(); ++i) out += characters[i];
    return out;
}

bool endsWithLower(std::string_view lowerText, std::string_view lowerSuffix) {
    return lowerText.ends_with(lowerSuffix);
}

// True for empty text, which lets normalizedEPGKey cut a bare trailing dot.
bool allLetters(std::string_view text) {
    std::size_t i = 0, len = 0;
    while (i < text.size()) {
        char32_t c = m3u::decodeAt(text, i, &len);
        if (!u_isalpha(static_cast<UChar32>(c))) return false;
        i += len;
    }
    return true;
}

}  // namespace

ChannelQualityMatcher::ParsedChannelName ChannelQualityMatcher::parseName(std::string_view name) {
    std::string stripped(name);
    for (auto prefix : countryPrefixes) {
        if (m3u::hasCharacterPrefix(name, prefix)) {
            stripped = foundation::trimmingWhitespace(name.substr(prefix.size()));
            break;
        }
    }
    const std::string& n = stripped;

    // Built once, on the first call. The array size must equal that of qualitySuffixes, as the
    // loop writes one entry per suffix.
    static const auto lowerSuffixes = [] {
        std::array<std::string, 47> out;
        for (std::size_t i = 0; i < qualitySuffixes.size(); ++i) out[i] = lowerASCII(qualitySuffixes[i]);
        return out;
    }();

    std::string current = n;
    bool hadSuffix = false;
    // Each removal restarts at the top of the table, so stacked suffixes go one by one: "News
    // 1080p HEVC" loses "HEVC", then "1080p", leaving "News".
    bool restarted = true;
    while (restarted) {
        restarted = false;
        const std::string lowerCurrent = lower(current);
        for (std::size_t i = 0; i < qualitySuffixes.size(); ++i) {
            if (!endsWithLower(lowerCurrent, lowerSuffixes[i])) continue;
            std::string remainder =
                foundation::trimmingWhitespace(dropLastCharacters(current, qualitySuffixes[i].size()));
            // A name that is nothing but a suffix, such as "HD", is not emptied; later entries are
            // still tried.
            if (remainder.empty()) continue;
            current = std::move(remainder);
            hadSuffix = true;
            restarted = true;
            break;
        }
    }

    ParsedChannelName parsed;
    parsed.baseName = lower(current);
    parsed.hadQualitySuffix = hadSuffix;
    const std::string lowerN = lower(n);
    // The label is what follows the base, in its original case. "US | Sport 4K UHD 5.1" has base
    // "sport", so five characters of "Sport 4K UHD 5.1" are dropped and "4K UHD 5.1" remains.
    if (lowerN.starts_with(parsed.baseName)) {
        std::size_t count =
            m3u::isASCII(parsed.baseName) ? parsed.baseName.size() : foundation::characterCount(parsed.baseName);
        parsed.qualityLabel = foundation::trimmingWhitespace(dropFirstCharacters(n, count));
    } else {
        parsed.qualityLabel = n;
    }
    return parsed;
}

// Drops a last part of at most three letters, so "NewsOne.UK" and "newsone.ie" share the key
// "newsone", while "ch.1234" stays whole. A missing id gives an empty key, which findVariants
// takes as no key.
std::string ChannelQualityMatcher::normalizedEPGKey(const std::optional<std::string>& epgId) {
    if (!epgId) return std::string();
    std::string key = lower(*epgId);
    auto dot = key.rfind('.');
    if (dot == std::string::npos) return key;
    std::string_view tail = std::string_view(key).substr(dot + 1);
    std::size_t count = m3u::isASCII(tail) ? tail.size() : foundation::characterCount(tail);
    if (count <= 3 && allLetters(tail)) return key.substr(0, dot);
    return key;
}

bool ChannelQualityMatcher::isQualityToken(std::string_view text) {
    if (text.empty()) return false;
    const std::string lowered = lower(text);
    for (auto token : qualityTokens)
        if (lowered.starts_with(token)) return true;
    return false;
}

int ChannelQualityMatcher::qualityScore(std::string_view label) {
    static const auto upperTokens = [] {
        std::array<std::string, qualityScoreTable.size()> out;
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = upper(qualityScoreTable[i].first);
        return out;
    }();
    const std::string upperLabel = upper(label);
    for (std::size_t i = 0; i < upperTokens.size(); ++i)
        if (upperLabel.find(upperTokens[i]) != std::string::npos) return qualityScoreTable[i].second;
    return 0;
}

// Returns either at least two entries, the current channel among them, or none. An empty base name
// ends the search before guide keys are compared.
std::vector<ChannelVariant> ChannelQualityMatcher::findVariants(const Channel& current,
                                                                const std::vector<Channel>& channels) {
    const std::string keyC = normalizedEPGKey(current.epgId);
    const ParsedChannelName parsedC = parseName(current.name);
    if (parsedC.baseName.empty() || channels.empty()) return {};

    std::vector<Channel> group;
    for (const auto& entry : channels) {
        if (entry.id == current.id) continue;
        const std::string keyE = normalizedEPGKey(entry.epgId);
        bool matches = false;
        // Equal keys decide alone, whatever the names. Empty keys are excluded, or channels
        // without guide ids would all match.
        if (!keyC.empty() && !keyE.empty() && sameText(keyC, keyE)) {
            matches = true;
        } else {
            const ParsedChannelName parsedE = parseName(entry.name);
            if (parsedE.baseName.empty() || !sameText(parsedE.baseName, parsedC.baseName)) continue;
            // Differing keys still match when the longer one only adds a quality mark: "newsonehd"
            // after "newsone" leaves "hd", which counts; "newsoneextra" leaves "extra", which does
            // not.
            if (!keyC.empty() && !keyE.empty()) {
                const bool cIsStem = keyC.size() <= keyE.size();
                const std::string& stem = cIsStem ? keyC : keyE;
                const std::string& whole = cIsStem ? keyE : keyC;
                if (whole.starts_with(stem) && isQualityToken(std::string_view(whole).substr(stem.size())))
                    matches = true;
            }
            // Otherwise equal base names need a quality suffix on at least one side, so two plain
            // "News One" entries stay apart.
            if (!matches) matches = parsedC.hadQualitySuffix || parsedE.hadQualitySuffix;
        }
        if (matches) group.push_back(entry);
    }
    if (group.empty()) return {};
    // Placed in front so that the current channel gets number 1 if its label repeats.
    group.insert(group.begin(), current);
    return makeVariants(current.id, group);
}

std::vector<ChannelVariant> ChannelQualityMatcher::makeVariants(const foundation::UUID& currentId,
                                                                const std::vector<Channel>& group) {
    std::vector<std::string> labels;
    labels.reserve(group.size());
    std::unordered_map<std::string, int> occurrences;
    for (const auto& member : group) {
        std::string label = parseName(member.name).qualityLabel;
        if (label.empty()) label = member.name;
        ++occurrences[label];
        labels.push_back(std::move(label));
    }
    std::unordered_map<std::string, int> seen;
    std::vector<ChannelVariant> variants;
    variants.reserve(group.size());
    for (std::size_t i = 0; i < group.size(); ++i) {
        std::string label = labels[i];
        // Both maps are keyed by the bare label, without the number. The addition leaves the score
        // alone: "HD (2)" still scores 60.
        if (occurrences[label] > 1) label += " (" + std::to_string(++seen[labels[i]]) + ")";
        variants.push_back(ChannelVariant{group[i].id, group[i], std::move(label), group[i].id == currentId});
    }
    std::stable_sort(variants.begin(), variants.end(), variantPrecedes);
    return variants;
}

bool ChannelQualityMatcher::variantPrecedes(const ChannelVariant& a, const ChannelVariant& b) {
    const int scoreA = qualityScore(a.qualityLabel);
    const int scoreB = qualityScore(b.qualityLabel);
    if (scoreA != scoreB) return scoreA > scoreB;
    if (a.isCurrent != b.isCurrent) return a.isCurrent;
    return foundation::canonicalLess(a.qualityLabel, b.qualityLabel);
}

ChannelQualityMatcher::MatchKey::MatchKey(const Channel& channel, const std::vector<Channel>& channels)
    : channelId(channel.id), channelCount(static_cast<std::int64_t>(channels.size())) {
    // front() and back() are undefined on an empty vector; the two ends then stay unset.
    if (!channels.empty()) {
        firstChannelId = channels.front().id;
        lastChannelId = channels.back().id;
    }
}

// nullopt means nothing is stored for this key; an empty vector is a stored result without
// variants. The copy is made under the lock.
std::optional<std::vector<ChannelVariant>> ChannelQualityMatcher::VariantCache::variants(const MatchKey& key) const {
    std::lock_guard guard(lock_);
    if (!key_ || !(*key_ == key)) return std::nullopt;
    return variants_;
}

void ChannelQualityMatcher::VariantCache::store(std::vector<ChannelVariant> variants, const MatchKey& key) {
    // Key and result change under one lock, so a reader can't pair the new key with old variants.
    std::lock_guard guard(lock_);
    key_ = key;
    variants_ = std::move(variants);
}

ChannelQualityMatcher::VariantCache& ChannelQualityMatcher::sharedCache() {
    // Left on the heap so that it stays usable while other static objects are destroyed at exit.
    static VariantCache* cache = new VariantCache();  // never released
    return *cache;
}

}  // namespace orvane
