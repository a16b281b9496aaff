/*
 * Answers the guide's queries over the programs table, above all which programme is on now and
 * which follows for a set of channels. A now/next request looks first in a cache guarded by
 * nowNextMutex_, then scans a few columns per channel to pick rowids, and reads whole rows just
 * for the picks. A generation number ties the cache to the stored data, so picks made from older
 * data are dropped. The JSON writers produce column text in the shape that the row reader decodes
 * again.
 */
#include <algorithm>
#include <charconv>

#include "app/services/guide/epg_database.h"
#include "app/services/guide/guide_json.h"
#include "app/services/guide/sqlite_statement.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/json_coder.h"

namespace orvane {

using sqlite::Statement;
using Case = EPGDatabaseError::Case;

namespace {

// The cast drops the fraction, so 100.9 becomes 100; query bounds are whole seconds.
std::int64_t seconds(foundation::Date d) { return static_cast<std::int64_t>(d.timeIntervalSince1970()); }
foundation::Date fromSeconds(std::int64_t s) {
    return foundation::Date::fromTimeIntervalSince1970(static_cast<double>(s));
}

// The order is a contract with programFromRow, which reads these 17 columns by index 0 to 16. A
// query that needs more appends it after the list, so its first extra column is index 17, as with
// rowid in programsByRowid.
constexpr const char* programColumns =
    "id, channel_id, title, sub_title, description, start_time, end_time, category, rating, credits, images, "
    "episode_info, is_live, is_new, created_at, updated_at, catchup_id";

void appendString(std::string& out, std::string_view s) {
    out.push_back('"');
    // The bytes are read as unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be
    // negative, pass the test for values under 0x20 and be escaped.
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (c < 0x20) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

// The caller keeps one first flag per JSON object, starting true. The first key written clears it,
// so commas stay right even when optional fields were left out.
void appendKey(std::string& out, bool& first, std::string_view key) {
    if (!first) out.push_back(',');
    first = false;
    appendString(out, key);
    out.push_back(':');
}

void appendList(std::string& out, bool& first, std::string_view key, const std::vector<std::string>& list) {
    appendKey(out, first, key);
    out.push_back('[');
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out.push_back(',');
        appendString(out, list[i]);
    }
    out.push_back(']');
}

void appendInt(std::string& out, std::int64_t v) { out += std::to_string(v); }

// Tries the quick reader first and the general decoder only when that yields nothing. NULL, empty
// text and text that neither can read come back as nullopt, so a bad column costs its field and
// not the row.
template <class T, class Fast>
std::optional<T> decodeColumn(const Statement& s, int col, Fast fast) {
    if (s.isNull(col)) return std::nullopt;
    std::string text = s.text(col);
    if (text.empty()) return std::nullopt;
    if (auto v = fast(text)) return v;
    try {
        return foundation::JSONDecoder().decode<T>(text);
    } catch (...) {
        return std::nullopt;
    }
}

XMLTVProgram programFromRow(const Statement& s) {
    XMLTVProgram p;
    p.id = s.text(0);
    p.channelId = s.text(1);
    p.title = s.text(2);
    p.subTitle = s.optionalText(3);
    p.description = s.optionalText(4);
    p.startTime = fromSeconds(s.integer(5));
    p.endTime = fromSeconds(s.integer(6));
    p.category = s.optionalText(7);
    p.rating = s.optionalText(8);
    p.credits = decodeColumn<ProgramCredits>(s, 9, guidejson::readCredits);
    p.images =
        decodeColumn<std::vector<ProgramImage>>(s, 10, guidejson::readImages).value_or(std::vector<ProgramImage>{});
    p.episodeInfo = decodeColumn<EpisodeInfo>(s, 11, guidejson::readEpisodeInfo);
    p.isLive = s.integer(12) != 0;
    p.isNew = s.integer(13) != 0;
    p.createdAt = fromSeconds(s.integer(14));
    p.updatedAt = fromSeconds(s.integer(15));
    p.catchupId = s.optionalText(16);
    return p;
}

// Builds an ORDER BY term that ranks rows by their source's place in the caller's list. With n = 2
// and firstParam = 5 it gives CASE WHEN source_id = ?5 THEN 0 WHEN source_id = ?6 THEN 1 ELSE 2
// END ASC. Unlisted sources and a NULL source_id take the ELSE and sort last. The caller must bind
// the ids from firstParam upward in list order.
std::string priorityCase(std::size_t n, int firstParam) {
    std::string sql = "CASE";
    for (std::size_t i = 0; i < n; ++i)
        sql += " WHEN source_id = ?" + std::to_string(firstParam + static_cast<int>(i)) + " THEN " + std::to_string(i);
    sql += " ELSE " + std::to_string(n) + " END ASC";
    return sql;
}

}  // namespace

std::string EPGDatabase::creditsJSON(const ProgramCredits& c) {
    std::string out = "{";
    bool first = true;
    appendList(out, first, "directors", c.directors);
    appendList(out, first, "actors", c.actors);
    appendList(out, first, "writers", c.writers);
    appendList(out, first, "producers", c.producers);
    appendList(out, first, "presenters", c.presenters);
    appendList(out, first, "guests", c.guests);
    out.push_back('}');
    return out;
}

std::string EPGDatabase::imagesJSON(const std::vector<ProgramImage>& images) {
    std::string out = "[";
    for (std::size_t i = 0; i < images.size(); ++i) {
        const auto& im = images[i];
        if (i) out.push_back(',');
        out.push_back('{');
        bool first = true;
        appendKey(out, first, "id");
        appendString(out, im.id.uuidString());
        appendKey(out, first, "type");
        appendString(out, toRaw(im.type));
        appendKey(out, first, "url");
        appendString(out, im.url.absoluteString());
        // The comma operator keeps both calls under the one if, so an absent value leaves out its
        // key as well.
        if (im.width) appendKey(out, first, "width"), appendInt(out, *im.width);
        if (im.height) appendKey(out, first, "height"), appendInt(out, *im.height);
        if (im.cachedPath) appendKey(out, first, "cachedPath"), appendString(out, *im.cachedPath);
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

std::string EPGDatabase::episodeInfoJSON(const EpisodeInfo& e) {
    std::string out = "{";
    bool first = true;
    if (e.seriesTitle) appendKey(out, first, "seriesTitle"), appendString(out, *e.seriesTitle);
    if (e.seasonNumber) appendKey(out, first, "seasonNumber"), appendInt(out, *e.seasonNumber);
    if (e.episodeNumber) appendKey(out, first, "episodeNumber"), appendInt(out, *e.episodeNumber);
    if (e.totalEpisodes) appendKey(out, first, "totalEpisodes"), appendInt(out, *e.totalEpisodes);
    if (e.originalAirDate) {
        appendKey(out, first, "originalAirDate");
        char buf[64];
        // Without a format, to_chars writes the shortest decimal that reads back as the same
        // double, whatever the locale, and that always fits in 64 characters.
        auto r = std::to_chars(buf, buf + sizeof buf, e.originalAirDate->timeIntervalSinceReferenceDate());
        out.append(buf, r.ptr);
    }
    if (e.productionYear) appendKey(out, first, "productionYear"), appendInt(out, *e.productionYear);
    out.push_back('}');
    return out;
}

// Returns the longest stored airing in seconds, computed once and kept in maxDuration_, where a
// negative value means not yet known. Callers subtract it from a time to bound start_time from
// below: a row starting before that has already ended. This holds only while the value is no
// shorter than the longest airing in the table.
std::int64_t EPGDatabase::maxDurationHint(sqlite3* db) const {
    std::int64_t known = maxDuration_.load();
    if (known >= 0) return known;
    Statement s(db, "SELECT MAX(end_time - start_time) FROM programs");
    std::int64_t value = s.step() && !s.isNull(0) ? s.integer(0) : 0;
    std::int64_t expected = -1;
    // The exchange succeeds only from -1, so a value another thread stored while the query ran is
    // kept, and the load returns that one.
    maxDuration_.compare_exchange_strong(expected, value);
    return maxDuration_.load();
}

// SQLite limits the bound parameters of a statement, so the ids go in chunks: 9000 of them take
// three statements of 4000, 4000 and 1000. An empty list runs none, and a rowid without a row is
// absent from the map.
std::unordered_map<std::int64_t, SharedProgram> EPGDatabase::programsByRowid(
    sqlite3* db, const std::vector<std::int64_t>& rowids) const {
    std::unordered_map<std::int64_t, SharedProgram> out;
    out.reserve(rowids.size());
    constexpr std::size_t chunk = 4000;
    for (std::size_t at = 0; at < rowids.size(); at += chunk) {
        std::size_t n = std::min(chunk, rowids.size() - at);
        std::string sql = std::string("SELECT ") + programColumns + ", rowid FROM programs WHERE rowid IN (";
        for (std::size_t i = 0; i < n; ++i) sql += i ? ",?" : "?";
        sql += ")";
        Statement s(db, sql);
        ++readStatements_;
        for (std::size_t i = 0; i < n; ++i) s.bindInt(static_cast<int>(i + 1), rowids[at + i]);
        while (s.step()) out.emplace(s.integer(17), std::make_shared<const XMLTVProgram>(programFromRow(s)));
    }
    return out;
}

// Runs one prepared statement once per channel to pick rowids, then loads the picked rows
// together. The ids must be lower-cased already, since they become the result's keys. A channel
// with nothing on gets an entry with both slots null, so that answer can be cached too.
std::unordered_map<std::string, EPGDatabase::NowNextPick> EPGDatabase::pickNowNext(
    sqlite3* db, const std::vector<std::string>& lowerIds, const std::vector<foundation::UUID>& sourcePriority,
    foundation::Date nowDate) const {
    std::unordered_map<std::string, NowNextPick> out;
    if (lowerIds.empty()) return out;
    const std::int64_t now = seconds(nowDate);
    // Bounding the start from below by the longest stored airing keeps every lookup to the
    // channel's current day instead of its whole stored past.
    const std::int64_t lowest = now - maxDurationHint(db);
    std::string sql = "SELECT rowid, start_time, end_time";
    if (!sourcePriority.empty()) sql += ", source_id";
    sql +=
        " FROM programs WHERE LOWER(channel_id) = LOWER(?1) AND end_time > ?2 AND start_time < ?3 AND start_time >= ?4 "
        "ORDER BY start_time ASC";
    if (!sourcePriority.empty()) sql += ", " + priorityCase(sourcePriority.size(), 5);
    Statement s(db, sql);
    ++readStatements_;
    for (std::size_t i = 0; i < sourcePriority.size(); ++i)
        s.bind(5 + static_cast<int>(i), std::string_view(sourcePriority[i].uuidString()));

    struct Pick {
        std::optional<std::int64_t> current, next;
        std::int64_t validUntil = 0;
    };
    std::unordered_map<std::string, Pick> picks;
    std::vector<std::int64_t> wanted;
    const double nowExact = nowDate.timeIntervalSince1970();
    for (const auto& lower : lowerIds) {
        if (picks.count(lower)) continue;
        s.bind(1, std::string_view(lower));
        s.bindInt(2, now);
        s.bindInt(3, now + 86400);
        s.bindInt(4, lowest);
        Pick pick;
        std::optional<std::int64_t> lastStart, nextStart, currentEnd;
        while (s.step()) {
            std::int64_t start = s.integer(1), end = s.integer(2);
            if (!sourcePriority.empty()) {
                // Rows with equal start come best source first, so the ones after the first are
                // dropped.
                if (lastStart && *lastStart == start) continue;
                lastStart = start;
            }
            // Rows come by rising start, so when several airings overlap now, the one that began
            // first becomes current.
            if (!pick.current && start <= nowExact && end > nowExact) {
                pick.current = s.integer(0);
                currentEnd = end;
            } else if (!pick.next && start > nowExact) {
                pick.next = s.integer(0);
                nextStart = start;
            }
            // next is set only by a row that starts after now, and later rows start no earlier, so
            // none of them can still be current.
            if (pick.next && (pick.current || start > nowExact)) break;
        }
        // The loop may have stopped midway, and SQLite refuses new bindings on a running
        // statement. The reset keeps the source ids bound before the loop.
        sqlite3_reset(s.get());
        // The answer holds until the current airing ends or the next one starts; without a
        // next one, a programme may enter the 24-hour window at any time: a minute then.
        std::int64_t until = now + 60;
        // With the current airing ending at now + 600 and the next starting at now + 900, the
        // answer holds until now + 600.
        if (nextStart) until = *nextStart;
        if (currentEnd) until = std::min(until, *currentEnd);
        pick.validUntil = until;
        if (pick.current) wanted.push_back(*pick.current);
        if (pick.next) wanted.push_back(*pick.next);
        picks.emplace(lower, pick);
    }
    // The scan read only rowids, times and source ids; the long text columns are fetched here, for
    // the chosen rows alone.
    std::unordered_map<std::int64_t, SharedProgram> rows = programsByRowid(db, wanted);
    out.reserve(picks.size());
    for (auto& [lower, pick] : picks) {
        NowNextPick& entry = out[lower];
        entry.validFrom = now;
        entry.validUntil = pick.validUntil;
        if (pick.current)
            if (auto it = rows.find(*pick.current); it != rows.end()) entry.current = it->second;
        if (pick.next)
            if (auto it = rows.find(*pick.next); it != rows.end()) entry.next = it->second;
    }
    return out;
}

// Looks up again the channels already cached plus those of the stored source, and swaps the result
// in. The limit holds back only the added channels.
void EPGDatabase::refreshNowNextAfterCommit(const std::vector<std::string>& sourceChannels) {
    // Runs on the executor with the write connection right after a source's commit, so the first
    // read after an import finds its answers ready instead of looking up every channel itself.
    std::vector<std::string> keys;
    {
        std::lock_guard lock(nowNextMutex_);
        keys.reserve(nowNextCache_.size() + sourceChannels.size());
        for (const auto& [lower, pick] : nowNextCache_) keys.push_back(lower);
    }
    for (const auto& id : sourceChannels) {
        if (keys.size() >= nowNextRefreshLimit) break;
        keys.push_back(asciiLower(id));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::unordered_map<std::string, NowNextPick> fresh;
    try {
        // No source priority is passed because the cache holds only answers to requests without
        // one.
        fresh = pickNowNext(db_, keys, {}, dispatch::clock().wallNow());
    } catch (...) {
        // The commit stands; reads then look the channels up themselves.
        fresh.clear();
    }
    {
        std::lock_guard lock(nowNextMutex_);
        // Swap and generation change share one lock. A read that began earlier then finds another
        // generation and does not store its older picks, while the next read finds both numbers
        // equal and uses the fresh ones. After a failed lookup the swap just empties the cache.
        nowNextCache_.swap(fresh);
        bumpGeneration();
        nowNextGeneration_ = generation_.load();
    }
    // The earlier picks are let go here, outside the lock a read may be waiting for.
}

// Each requested id gets an entry under its own spelling, with null slots when nothing is found. A
// request with a source priority bypasses the cache, whose key is the channel alone. The database
// lookup runs without holding nowNextMutex_.
dispatch::Task<CurrentAndNextPrograms> EPGDatabase::currentAndNextPrograms(
    std::vector<std::string> channelIds, std::vector<foundation::UUID> sourcePriority) {
    if (channelIds.empty()) co_return CurrentAndNextPrograms{};
    co_return co_await readSync([&, this](sqlite3* db) {
        const foundation::Date nowDate = dispatch::clock().wallNow();
        const std::int64_t now = seconds(nowDate);
        const bool cacheable = sourcePriority.empty();
        CurrentAndNextPrograms out;
        // Requested ids (as asked) whose answer is looked up now, by lower-cased id.
        std::unordered_map<std::string, std::vector<const std::string*>> misses;
        std::vector<std::string> missKeys;
        std::uint64_t generation = 0;
        {
            std::unique_lock<std::mutex> lock(nowNextMutex_, std::defer_lock);
            if (cacheable) {
                lock.lock();
                if (nowNextGeneration_ != generation_.load()) {
                    nowNextCache_.clear();
                    nowNextGeneration_ = generation_.load();
                }
                generation = nowNextGeneration_;
            }
            for (const auto& id : channelIds) {
                auto [slot, added] = out.try_emplace(id);
                if (!added) continue;
                std::string lower = asciiLower(id);
                if (cacheable) {
                    auto hit = nowNextCache_.find(lower);
                    if (hit != nowNextCache_.end() && now >= hit->second.validFrom && now < hit->second.validUntil) {
                        slot->second = {hit->second.current, hit->second.next};
                        continue;
                    }
                }
                // Spellings that differ only in ASCII case share one lookup: News.One and NEWS.ONE
                // both go under news.one, which enters missKeys once. The pointers refer to
                // elements of channelIds, which must not change meanwhile.
                auto& list = misses[lower];
                if (list.empty()) missKeys.push_back(lower);
                list.push_back(&id);
            }
        }
        if (missKeys.empty()) return out;
        auto picks = pickNowNext(db, missKeys, sourcePriority, nowDate);
        for (auto& [lower, ids] : misses) {
            auto it = picks.find(lower);
            if (it == picks.end()) continue;
            for (const std::string* id : ids) out[*id] = {it->second.current, it->second.next};
        }
        // Storing comes last because it moves the picks, which the loop above still reads.
        if (cacheable) {
            std::lock_guard lock(nowNextMutex_);
            // Picks made before another commit came in are not kept.
            if (nowNextGeneration_ == generation && generation_.load() == generation)
                for (auto& [lower, pick] : picks) nowNextCache_[lower] = std::move(pick);
        }
        return out;
    });
}

// Lists one channel's airings that overlap the range, by rising start. One that ends exactly at
// start or begins exactly at end is left out; one already running at start is included.
std::vector<XMLTVProgram> EPGDatabase::channelPrograms(sqlite3* db, const std::string& channelId,
                                                       foundation::Date start, foundation::Date end,
                                                       const std::vector<foundation::UUID>& sourcePriority) const {
    std::string sql = std::string("SELECT ") + programColumns;
    if (!sourcePriority.empty()) sql += ", source_id";
    sql +=
        " FROM programs WHERE LOWER(channel_id) = LOWER(?1) AND start_time < ?2 AND end_time > ?3 AND start_time >= ?4 "
        "ORDER BY start_time ASC";
    if (!sourcePriority.empty()) sql += ", " + priorityCase(sourcePriority.size(), 5);
    Statement s(db, sql);
    ++readStatements_;
    s.bind(1, std::string_view(channelId));
    s.bindInt(2, seconds(end));
    s.bindInt(3, seconds(start));
    s.bindInt(4, seconds(start) - maxDurationHint(db));
    for (std::size_t i = 0; i < sourcePriority.size(); ++i)
        s.bind(5 + static_cast<int>(i), std::string_view(sourcePriority[i].uuidString()));
    std::vector<XMLTVProgram> out;
    std::optional<std::int64_t> lastStart;
    while (s.step()) {
        std::int64_t st = s.integer(5);
        if (!sourcePriority.empty()) {
            // If sources a and b both have an airing at 1000 and a is listed first, b's row is
            // dropped. Overlapping airings with different starts are both kept.
            if (lastStart && *lastStart == st) continue;
            lastStart = st;
        }
        out.push_back(programFromRow(s));
    }
    return out;
}

// The result's keys are lower-cased ids, whatever spelling was asked for, and a channel without
// airings in the range has no key. Airings of several sources at the same start all appear.
dispatch::Task<std::map<std::string, std::vector<XMLTVProgram>>> EPGDatabase::programsInRange(
    std::vector<std::string> channelIds, foundation::Date start, foundation::Date end) {
    if (channelIds.empty()) co_return std::map<std::string, std::vector<XMLTVProgram>>{};
    co_return co_await readSync([&, this](sqlite3* db) {
        std::string sql = std::string("SELECT ") + programColumns + " FROM programs WHERE LOWER(channel_id) IN (";
        for (std::size_t i = 0; i < channelIds.size(); ++i) sql += i ? ",LOWER(?)" : "LOWER(?)";
        sql += ") AND end_time > ? AND start_time < ? ORDER BY LOWER(channel_id), start_time ASC";
        Statement s(db, sql);
        ++readStatements_;
        int n = static_cast<int>(channelIds.size());
        for (int i = 0; i < n; ++i) s.bind(i + 1, std::string_view(channelIds[static_cast<std::size_t>(i)]));
        s.bindInt(n + 1, seconds(start));
        s.bindInt(n + 2, seconds(end));
        std::map<std::string, std::vector<XMLTVProgram>> out;
        while (s.step()) {
            XMLTVProgram p = programFromRow(s);
            // std::move is just a cast here; the programme is emptied inside push_back, after the
            // key was made from its channelId.
            out[asciiLower(p.channelId)].push_back(std::move(p));
        }
        return out;
    });
}

// MAX over no rows still gives a row, holding NULL, so the NULL check is what detects that no
// update is recorded.
std::optional<foundation::Date> EPGDatabase::latestSourceUpdate(sqlite3* db) {
    Statement s(db, "SELECT MAX(last_updated) FROM epg_sources WHERE last_updated IS NOT NULL");
    if (s.step() && !s.isNull(0)) return fromSeconds(s.integer(0));
    return std::nullopt;
}

std::int64_t EPGDatabase::airingChannelCount(sqlite3* db, foundation::Date nowDate) {
    Statement s(db, "SELECT COUNT(DISTINCT channel_id) FROM programs WHERE start_time <= ? AND end_time > ?");
    std::int64_t now = seconds(nowDate);
    s.bindInt(1, now);
    s.bindInt(2, now);
    return s.step() ? s.integer(0) : 0;
}

std::int64_t EPGDatabase::channelCount(sqlite3* db) {
    Statement s(db, "SELECT COUNT(*) FROM channels");
    return s.step() ? s.integer(0) : 0;
}

std::int64_t EPGDatabase::programCount(sqlite3* db) {
    Statement s(db, "SELECT COUNT(*) FROM programs");
    return s.step() ? s.integer(0) : 0;
}

std::unordered_set<std::string> EPGDatabase::allChannelIds(sqlite3* db) {
    Statement s(db, "SELECT id FROM channels");
    std::unordered_set<std::string> out;
    while (s.step())
        if (!s.isNull(0)) out.insert(s.text(0));
    return out;
}

// LIMIT 1 stops at the first row, while programCount has to count them all.
bool EPGDatabase::hasAnyPrograms(sqlite3* db) {
    Statement s(db, "SELECT 1 FROM programs LIMIT 1");
    return s.step();
}

}  // namespace orvane
