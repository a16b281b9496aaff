#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "app/services/playlist/channel_id_registry.h"
#include "app/services/playlist/m3u_parser.h"
#include "app/services/playlist/m3u_text.h"
#include "platform/foundation/text.h"
#include "platform/security/digest.h"

namespace orvane {

namespace {

// SHA-256 straight through OpenSSL with the algorithm fetched once and one context per thread:
// the general digest call looks the algorithm up on every use, which costs more than hashing a
// short key, and every channel of a list needs one.
// The id digest runs once per channel of every list: the one-shot SHA-256 context of the library,
// reused by each thread, without the per-call dispatch of the generic digest interface (which cost
// more than the hashing of a short key).
class FastSHA256 {
public:
    bool digest(std::initializer_list<std::string_view> pieces, unsigned char out[32]) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        if (SHA256_Init(&ctx_) != 1) return false;
        for (auto piece : pieces)
            if (!piece.empty() && SHA256_Update(&ctx_, piece.data(), piece.size()) != 1) return false;
        return SHA256_Final(out, &ctx_) == 1;
#pragma GCC diagnostic pop
    }

private:
    SHA256_CTX ctx_;
};

foundation::UUID uuidFromDigest(std::initializer_list<std::string_view> pieces) {
    thread_local FastSHA256 hasher;
    unsigned char out[32];
    foundation::UUID::Bytes bytes{};
    if (hasher.digest(pieces, out)) {
        std::copy_n(out, bytes.size(), bytes.begin());
    } else {
        security::Hasher fallback(security::HashAlgorithm::sha256);
        for (auto piece : pieces) fallback.update(security::ByteView(piece));
        foundation::Data digest = fallback.finalize();
        std::copy_n(digest.data(), bytes.size(), bytes.begin());
    }
    return foundation::UUID(bytes);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Four digits "-" two "-" two, spaces or tabs, then two ":" two ":" two, starting at some byte.
bool holdsDateAndTime(std::string_view s) {
    auto digits = [&](std::size_t at, std::size_t n) {
        if (at + n > s.size()) return false;
        for (std::size_t k = 0; k < n; ++k)
            if (!isDigit(s[at + k])) return false;
        return true;
    };
    for (std::size_t i = 0; i + 19 <= s.size(); ++i) {
        if (!digits(i, 4) || s[i + 4] != '-' || !digits(i + 5, 2) || s[i + 7] != '-' || !digits(i + 8, 2)) continue;
        std::size_t j = i + 10;
        while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
        if (j == i + 10) continue;
        if (digits(j, 2) && j + 2 < s.size() && s[j + 2] == ':' && digits(j + 3, 2) && j + 5 < s.size() &&
            s[j + 5] == ':' && digits(j + 6, 2))
            return true;
    }
    return false;
}

std::size_t characterCountOf(std::string_view s) {
    if (!m3u::isASCII(s)) return foundation::characterCount(s);
    std::size_t count = s.size();
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i] == '\r' && s[i + 1] == '\n') --count;
    return count;
}

}  // namespace

bool M3UParser::looksLikeCatchupEntry(std::string_view name, std::string_view streamURL) {
    if (m3u::containsCharacters(streamURL, "/timeshift/")) return true;
    const bool ascii = m3u::isASCII(name);
    const std::string folded = ascii ? std::string() : m3u::foldForASCIIMatch(name);
    const std::string_view lower = folded.empty() ? name : std::string_view(folded);
    // Which letters an ASCII name holds, either case: a word whose letters are not all there is not
    // searched for.
    std::uint64_t letters = 0;
    if (ascii) {
        for (char c : name) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            if (c >= 'a' && c <= 'z') letters |= std::uint64_t{1} << (c - 'a');
        }
    }
    auto mayHold = [&](std::string_view word) {
        if (!ascii) return true;
        for (char c : word)
            if (!(letters >> (c - 'a') & 1)) return false;
        return true;
    };
    if (mayHold("catchup") && m3u::containsCharactersIgnoringASCIICase(lower, "catchup")) return true;
    if (mayHold("timeshift") && m3u::containsCharactersIgnoringASCIICase(lower, "timeshift")) return true;
    if (m3u::containsCharacters(name, "(D+")) return true;
    if (name.size() < 19 || !holdsDateAndTime(name)) return false;
    if (!m3u::containsCharacters(name, "-") || !m3u::containsCharacters(name, ":")) return false;
    return characterCountOf(name) >= 19;
}

foundation::UUID M3UParser::stableChannelID(std::string_view name, std::string_view streamURL,
                                            const std::optional<std::string>& epgID) {
    if (epgID && !epgID->empty())
        return uuidFromDigest({*epgID, "|", looksLikeCatchupEntry(name, streamURL) ? streamURL : name});
    return uuidFromDigest({name, "|", streamURL});
}

namespace {
constexpr std::uint32_t kFree = UINT32_MAX;
}

ChannelIDRegistry::ChannelIDRegistry(std::vector<Channel>& channels) : channels_(channels) {
    // Open addressing at most half full; ids are digests, so their first bytes hash well.
    std::size_t capacity = 16;
    while (capacity < channels.size() * 2) capacity <<= 1;
    mask_ = capacity - 1;
    slots_.assign(capacity, kFree);
}

bool ChannelIDRegistry::insert(const foundation::UUID& id, std::uint32_t index) {
    std::uint64_t h;
    std::memcpy(&h, id.bytes().data(), sizeof h);
    for (std::size_t slot = h & mask_;; slot = (slot + 1) & mask_) {
        if (slots_[slot] == kFree) {
            slots_[slot] = index;
            return true;
        }
        if (channels_[slots_[slot]].id == id) return false;
    }
}

void ChannelIDRegistry::claim(std::size_t index) {
    Channel& channel = channels_[index];
    const auto place = static_cast<std::uint32_t>(index);
    if (insert(channel.id, place)) return;
    const std::string base = channel.id.uuidString();
    for (int occurrence = 2;; ++occurrence) {
        const std::string count = std::to_string(occurrence);
        foundation::UUID candidate = uuidFromDigest({base, "#", count});
        if (insert(candidate, place)) {
            channel.id = candidate;
            return;
        }
    }
}

void M3UParser::makeChannelIDsUnique(std::vector<Channel>& channels) {
    ChannelIDRegistry registry(channels);
    for (std::size_t i = 0; i < channels.size(); ++i) registry.claim(i);
}

}  // namespace orvane
