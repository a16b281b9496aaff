/*
 * Answers guide queries from the programme database and turns stored rows into the app's programme
 * values. The query methods first go through ensureInitialized(), where concurrent callers share
 * one opening task, and they return empty results if the database still is not open. After waiting
 * on outside work they come back with isolated() before touching members, because isInitialized_,
 * initializationTask_ and database_ belong to the actor's executor. rangePrograms() and
 * batchCurrentAndNext() can make a second pass for channels without programmes, asking under the
 * ids that fallbackChannelIds() derives and filing the answers under the ids that were requested.
 */
#include "app/services/guide/fast_epg_service.h"

#include <chrono>
#include <unordered_map>

#include "app/services/guide/channel_id_fallback.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/sleep.h"
#include "platform/foundation/notification_center.h"

namespace orvane {
namespace {

// Formats a date for log lines. gmtime_r gives UTC whatever the device's time zone, which is what
// makes the fixed +0000 true; the cast drops fractions of a second.
std::string dateText(foundation::Date d) {
    std::time_t t = static_cast<std::time_t>(d.timeIntervalSince1970());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

}  // namespace

FastEPGService::FastEPGService(std::shared_ptr<EPGDatabase> database, std::shared_ptr<EPGSourceManaging> sources)
    : Actor("com.orvane.epg.fast"), database_(std::move(database)), sources_(std::move(sources)) {}

// Built on first use with the default arguments, so its store is whatever database() resolves.
FastEPGService& FastEPGService::shared() {
    static FastEPGService instance;
    return instance;
}

// Falls back to the shared database on first need, so constructing a service does not touch it.
// This writes database_, so call it on the actor's executor.
std::shared_ptr<EPGDatabase> FastEPGService::database() {
    if (!database_) database_ = EPGDatabase::shared();
    return database_;
}

// The id is computed from the stored id alone, so editing a title or a time does not change it. A
// missing description becomes an empty string.
EPGProgram FastEPGService::makeEPGProgram(const XMLTVProgram& p) {
    EPGProgram e;
    e.id = stableProgramID(p.id);
    e.title = p.title;
    e.subtitle = p.subTitle;
    e.description = p.description.value_or("");
    e.startTime = p.startTime;
    e.endTime = p.endTime;
    e.category = p.category;
    // The rating arrives as a bare string and is labelled tvRating whatever it says: "PG" becomes
    // tvRating with the value "PG".
    if (p.rating) e.rating = ContentRating{ContentRating::RatingSystem::tvRating, *p.rating, std::nullopt};
    e.credits = p.credits;
    e.images = p.images;
    e.episodeInfo = p.episodeInfo;
    e.isLive = p.isLive;
    e.isNew = p.isNew;
    e.catchupId = p.catchupId;
    return e;
}

dispatch::Task<bool> FastEPGService::isInitialized() {
    co_await isolated();
    co_return isInitialized_;
}

// Waits for an initialization that someone else starts; it does not start one. It returns nothing
// and can end without the store being ready, so a caller that needs to know must ask
// isInitialized() afterwards.
dispatch::Task<void> FastEPGService::awaitReady() {
    co_await isolated();
    if (isInitialized_) co_return;
    auto start = dispatch::clock().now();
    while (true) {
        // The two seconds limit only the wait for a task to appear, in polls of 50 ms. Once a task
        // is found, the wait for it has no limit of its own.
        if (isInitialized_ || dispatch::clock().now() - start >= std::chrono::seconds(2)) co_return;
        if (initializationTask_) {
            auto task = *initializationTask_;
            co_await task.value();
            co_return;
        }
        co_await dispatch::yield();
        co_await dispatch::sleep(std::chrono::milliseconds(50));
        co_await isolated();
    }
}

// The URL serves only to look up whether its source is disabled; it does not choose a database. A
// URL that the registry does not know goes on to open the store like an enabled one.
dispatch::Task<void> FastEPGService::initialize(foundation::URL source) {
    co_await isolated();
    if (sources_) {
        std::vector<EPGSourceConfiguration> list;
        {
            // The lock covers just the call that copies the list and is released before the
            // coroutine can suspend again.
            std::lock_guard lock(sources_->cacheLock());
            list = sources_->loadSources();
        }
        for (const auto& s : list) {
            // The first entry with this URL decides; later ones with the same URL are not looked
            // at.
            if (s.url != source.absoluteString()) continue;
            if (!s.isEnabled) {
                logger_.info("[EPG] EPG source at %s is disabled. Skipping initialization.", source.absoluteString());
                co_return;
            }
            break;
        }
    }
    if (isInitialized_) {
        logger_.debug("[EPG] FastEPGService already initialized");
        co_return;
    }
    if (initializationTask_) logger_.debug("[EPG] FastEPGService initialization already in progress, waiting...");
    co_await ensureInitialized();
}

// Returns when an attempt has finished, not when it has succeeded, so callers check isInitialized_
// again afterwards. Database errors do not come out of here, because performInitialization() logs
// them.
dispatch::Task<void> FastEPGService::ensureInitialized() {
    co_await isolated();
    if (isInitialized_) co_return;
    if (initializationTask_) {
        // Wait on a copy of the handle: the caller that started the task resets the member when it
        // resumes.
        auto task = *initializationTask_;
        co_await task.value();
        co_return;
    }
    auto task = dispatch::spawn(executor(), [this]() -> dispatch::Task<void> { co_await performInitialization(); });
    // Stored before the wait, so that a caller arriving during the opening joins this task and
    // does not open the store a second time.
    initializationTask_ = task;
    co_await task.value();
    co_await isolated();
    // Clearing the handle lets a later call try again after a failure; otherwise it would join the
    // finished task for good.
    initializationTask_.reset();
}

dispatch::Task<void> FastEPGService::performInitialization() {
    co_await isolated();
    auto db = database();
    // A store that is already open needs no opening, and this path posts no notification.
    if (db->isOpen()) {
        isInitialized_ = true;
        logger_.info("✅ FastEPGService initialized (database already open)");
        co_return;
    }
    // The count starts at 5 and a locked store is retried while it is at least 2. Failures at 5,
    // 4, 3 and 2 each wait 100 ms, and the one at 1 gives up: five attempts and four waits.
    for (long attempts = 5;; --attempts) {
        std::string description;
        try {
            co_await db->openDatabase();
            co_await isolated();
            isInitialized_ = true;
            logger_.info("[EPG] ✅ FastEPGService initialized - using existing EPG database");
            // Posted from the main executor, so observers run there. The task captures nothing and
            // so does not depend on this service staying alive.
            dispatch::spawn(dispatch::mainExecutor(), []() -> dispatch::Task<void> {
                foundation::NotificationCenter::defaultCenter().post(epgServiceReadyNotification);
                co_return;
            });
            co_return;
        } catch (const std::exception& e) {
            // The text is copied out because a handler may not contain co_await, and the retry
            // below has to wait.
            description = e.what();
        }
        co_await isolated();
        // Only the message text tells a lock from other errors. Any other failure ends the loop at
        // once.
        if (description.find("locked") != std::string::npos && attempts >= 2) {
            logger_.debug("[EPG] Database locked, retrying... (%ld attempts left)", attempts);
            co_await dispatch::sleep(std::chrono::milliseconds(100));
            co_await isolated();
            continue;
        }
        logger_.error("[EPG] ❌ Failed to initialize EPG database after retries: %s", description);
        isInitialized_ = false;
        co_return;
    }
}

// Finds what is on now and what follows, from a window of one hour back to four hours ahead. A
// closed store or a failed read gives an empty pair.
dispatch::Task<CurrentAndNext> FastEPGService::currentAndNext(std::string channelId,
                                                              std::vector<foundation::UUID> sourcePriority) {
    co_await isolated();
    if (!isInitialized_) co_await ensureInitialized();
    co_await isolated();
    if (!isInitialized_) co_return CurrentAndNext{};
    auto db = database();
    const foundation::Date now = dispatch::clock().wallNow();
    std::vector<XMLTVProgram> list;
    try {
        // The lambda refers to locals of this coroutine, which stay alive because the read is
        // awaited here.
        list = co_await db->readSync(
            [&](sqlite3* c) { return db->channelPrograms(c, channelId, now - 3600.0, now + 14400.0, sourcePriority); });
    } catch (const std::exception& e) {
        logger_.error("[EPG] ❌ Database error for channel '%s': %s", channelId, std::string(e.what()));
        co_return CurrentAndNext{};
    }
    co_await isolated();
    // These point into list, which must stay unchanged until both programmes are converted below.
    const XMLTVProgram* current = nullptr;
    const XMLTVProgram* next = nullptr;
    for (const auto& p : list)
        if (p.startTime <= now && p.endTime > now) {
            current = &p;
            break;
        }
    for (const auto& p : list) {
        // After a current programme, next is the first in the list to start at or after its end,
        // so entries overlapping it are passed over. If 20:00 to 21:00 is current, one starting at
        // 20:30 is skipped and one at 21:00 is taken. In a gap, the first later start is used.
        if (current ? p.startTime >= current->endTime : p.startTime > now) {
            next = &p;
            break;
        }
    }
    CurrentAndNext out;
    if (current) out.current = makeEPGProgram(*current);
    if (next) out.next = makeEPGProgram(*next);
    co_return out;
}

// Reads channel by channel, so one failing read leaves the others intact. Once the store is open,
// every requested id gets an entry, empty if its read failed or found nothing. There is no
// fallback to derived ids here.
dispatch::Task<std::map<std::string, std::vector<EPGProgram>>> FastEPGService::batchPrograms(
    std::vector<std::string> channelIds, foundation::Date from, foundation::Date to,
    std::vector<foundation::UUID> sourcePriority) {
    co_await isolated();
    std::map<std::string, std::vector<EPGProgram>> result;
    if (!isInitialized_) co_await ensureInitialized();
    co_await isolated();
    if (!isInitialized_) {
        logger_.debug("[EPG] ⏸️ EPG database not yet initialized, skipping batch query");
        co_return result;
    }
    logger_.debug("[EPG] 📦 Batch loading EPG for %ld channels from %s to %s", static_cast<long>(channelIds.size()),
                  dateText(from), dateText(to));
    auto db = database();
    for (const auto& id : channelIds) {
        std::vector<EPGProgram> converted;
        try {
            auto list =
                co_await db->readSync([&](sqlite3* c) { return db->channelPrograms(c, id, from, to, sourcePriority); });
            converted.reserve(list.size());
            for (const auto& p : list) converted.push_back(makeEPGProgram(p));
        } catch (...) {
        }
        co_await isolated();
        result[id] = std::move(converted);
    }
    logger_.debug("[EPG] ✅ Batch loaded EPG for %ld/%ld channels", static_cast<long>(result.size()),
                  static_cast<long>(channelIds.size()));
    co_return result;
}

// Splits the ids into blocks of chunkSize, which must not be zero or the loop would not advance. A
// failed block is logged and its channels are simply absent from the result.
dispatch::Task<std::map<std::string, std::vector<XMLTVProgram>>> FastEPGService::fetchRangeInChunks(
    std::vector<std::string> ids, std::size_t chunkSize, foundation::Date from, foundation::Date to) {
    co_await isolated();
    std::map<std::string, std::vector<XMLTVProgram>> out;
    auto db = database();
    // With 900 ids and blocks of 400, the ranges are 0 to 399, 400 to 799 and 800 to 899; std::min
    // cuts the last one short.
    for (std::size_t at = 0; at < ids.size(); at += chunkSize) {
        std::vector<std::string> block(ids.begin() + static_cast<std::ptrdiff_t>(at),
                                       ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), at + chunkSize)));
        try {
            auto part = co_await db->programsInRange(block, from, to);
            for (auto& [k, v] : part) out[k] = std::move(v);
        } catch (const std::exception& e) {
            logger_.error("[EPG] ❌ Range fetch failed: %s", std::string(e.what()));
        }
        co_await isolated();
    }
    co_return out;
}

// Channels for which neither pass finds anything are left out of the result, unlike in
// batchPrograms(), which gives them an empty list.
dispatch::Task<std::map<std::string, std::vector<EPGProgram>>> FastEPGService::rangePrograms(
    std::vector<std::string> channelIds, foundation::Date from, foundation::Date to) {
    co_await isolated();
    std::map<std::string, std::vector<EPGProgram>> result;
    if (!isInitialized_) co_await ensureInitialized();
    co_await isolated();
    if (!isInitialized_ || channelIds.empty()) co_return result;
    auto raw = co_await fetchRangeInChunks(channelIds, 400, from, to);
    co_await isolated();
    std::vector<std::string> missing;
    for (const auto& id : channelIds) {
        // The same ASCII fold as the store's LOWER, so keys always meet.
        auto it = raw.find(asciiLower(id));
        if (it == raw.end()) {
            // An id whose block failed also lands here, so it gets a second chance through its
            // derived ids.
            missing.push_back(id);
            continue;
        }
        auto& list = result[id];
        for (const auto& p : it->second) list.push_back(makeEPGProgram(p));
    }
    // Fallback: each candidate serves every requested id that produced it.
    std::map<std::string, std::vector<std::string>> fallbackMap;
    for (const auto& id : missing)
        for (const auto& candidate : fallbackChannelIds(id))
            if (candidate != id) fallbackMap[asciiLower(candidate)].push_back(id);
    // Nothing to ask a second time, for example when the missing ids have no quality suffix to
    // strip.
    if (fallbackMap.empty()) co_return result;
    std::vector<std::string> keys;
    for (const auto& [k, v] : fallbackMap) keys.push_back(k);
    auto second = co_await fetchRangeInChunks(keys, 400, from, to);
    co_await isolated();
    for (const auto& [key, programs] : second) {
        auto it = fallbackMap.find(key);
        if (it == fallbackMap.end()) continue;
        for (const auto& id : it->second) {
            // The first key to supply an id keeps it. Without this check, programmes from two
            // candidates would be mixed in one list.
            if (result.count(id)) continue;
            auto& list = result[id];
            for (const auto& p : programs) list.push_back(makeEPGProgram(p));
        }
    }
    co_return result;
}

// Asks for all channels in one query, then retries those with neither a current nor a next
// programme under derived ids. A failed first query returns an empty map; a failed second one
// keeps what the first found.
dispatch::Task<std::map<std::string, CurrentAndNext>> FastEPGService::batchCurrentAndNext(
    std::vector<std::string> channelIds, std::vector<foundation::UUID> sourcePriority) {
    co_await isolated();
    std::map<std::string, CurrentAndNext> result;
    if (!isInitialized_) co_await ensureInitialized();
    co_await isolated();
    if (!isInitialized_) co_return result;
    auto db = database();
    CurrentAndNextPrograms answer;
    std::optional<std::string> failure;
    try {
        answer = co_await db->currentAndNextPrograms(channelIds, sourcePriority);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    co_await isolated();
    if (failure) {
        logger_.error("[EPG] ❌ Batch current/next fetch failed: %s", *failure);
        co_return result;
    }
    auto empty = [](const CurrentAndNextPrograms::mapped_type& pair) { return !pair.first && !pair.second; };
    std::vector<std::string> missing;
    for (const auto& id : channelIds) {
        auto it = answer.find(id);
        if (it == answer.end() || empty(it->second)) missing.push_back(id);
    }
    bool runFallback = !missing.empty();
    // When every channel came back empty, the store itself may be empty, and then a second query
    // could find nothing either. If some were answered, the store plainly has programmes and the
    // check is skipped.
    if (!channelIds.empty() && missing.size() == channelIds.size()) {
        try {
            runFallback = co_await db->readSync(&EPGDatabase::hasAnyPrograms);
        } catch (...) {
            // If the check itself fails, the fallback is still tried.
            runFallback = true;
        }
        co_await isolated();
    }
    if (runFallback) {
        // Each candidate serves every requested id that produced it: "News HD" and "News FHD" both
        // get "News".
        std::map<std::string, std::vector<std::string>> fallbackMap;
        for (const auto& id : missing)
            for (const auto& candidate : fallbackChannelIds(id))
                if (candidate != id) fallbackMap[candidate].push_back(id);
        // Keys keep the candidate's own spelling here, whereas rangePrograms() folds them to lower
        // case, because each must match the keys of its own query.
        if (!fallbackMap.empty()) {
            std::vector<std::string> keys;
            for (const auto& [k, v] : fallbackMap) keys.push_back(k);
            try {
                auto second = co_await db->currentAndNextPrograms(keys, sourcePriority);
                co_await isolated();
                for (const auto& [key, pair] : second) {
                    if (empty(pair)) continue;
                    auto it = fallbackMap.find(key);
                    if (it == fallbackMap.end()) continue;
                    for (const auto& id : it->second) {
                        auto& entry = answer[id];
                        // An earlier candidate may have filled this channel already; it is not
                        // overwritten.
                        if (!empty(entry)) continue;
                        entry = pair;
                        logger_.info("[EPG] 🪄 EPG fallback matched '%s' → '%s' (stripped quality suffix)", id,
                                     key);
                    }
                }
            } catch (...) {
            }
            co_await isolated();
        }
    }
    for (const auto& [id, pair] : answer) {
        CurrentAndNext c;
        if (pair.first) c.current = makeEPGProgram(*pair.first);
        if (pair.second) c.next = makeEPGProgram(*pair.second);
        result[id] = std::move(c);
    }
    co_return result;
}

}  // namespace orvane
