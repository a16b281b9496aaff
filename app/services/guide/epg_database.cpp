#include "app/services/guide/epg_database.h"

#include <malloc.h>

#include <cstdio>
#include "platform/oslog/logger.h"

#include "app/services/guide/sqlite_statement.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/file_locations.h"

namespace orvane {

using sqlite::Statement;
using Case = EPGDatabaseError::Case;

namespace {

// One line on standard output, through the log's print so secrets are redacted.
void say(const std::string& line) { oslog::print(line); }

std::int64_t seconds(foundation::Date d) { return static_cast<std::int64_t>(d.timeIntervalSince1970()); }
std::int64_t nowSeconds() { return seconds(dispatch::clock().wallNow()); }

constexpr std::size_t batchSize = 2000;

const char* const createStatements[] = {
    "CREATE TABLE IF NOT EXISTS channels (id TEXT PRIMARY KEY, display_name TEXT NOT NULL, icon_url TEXT, url TEXT, "
    "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS programs (id TEXT PRIMARY KEY, channel_id TEXT NOT NULL, title TEXT NOT NULL, "
    "sub_title TEXT, description TEXT, start_time INTEGER NOT NULL, end_time INTEGER NOT NULL, category TEXT, "
    "rating TEXT, credits TEXT, images TEXT, episode_info TEXT, is_live INTEGER NOT NULL DEFAULT 0, "
    "is_new INTEGER NOT NULL DEFAULT 0, source_id TEXT, catchup_id TEXT, created_at INTEGER NOT NULL, "
    "updated_at INTEGER NOT NULL, FOREIGN KEY (channel_id) REFERENCES channels(id))",
    "CREATE TABLE IF NOT EXISTS epg_sources (id TEXT PRIMARY KEY, name TEXT NOT NULL, url TEXT NOT NULL, "
    "is_enabled INTEGER NOT NULL DEFAULT 1, priority INTEGER NOT NULL DEFAULT 0, last_updated INTEGER, "
    "last_error TEXT, created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY)",
};

// The secondary indexes of the programmes table. Replacing a source drops them inside its
// transaction and builds them again before the commit: one table scan and sort per index is cheaper
// than keeping each index in order row by row, and readers keep the committed indexes meanwhile.
struct ProgramIndex {
    const char* name;
    const char* create;
};
const ProgramIndex programIndexes[] = {
    {"idx_programs_channel_lower_time",
     "CREATE INDEX IF NOT EXISTS idx_programs_channel_lower_time ON programs(LOWER(channel_id), start_time, end_time)"},
    {"idx_programs_start_time", "CREATE INDEX IF NOT EXISTS idx_programs_start_time ON programs(start_time)"},
    {"idx_programs_end_time", "CREATE INDEX IF NOT EXISTS idx_programs_end_time ON programs(end_time)"},
    {"idx_programs_source", "CREATE INDEX IF NOT EXISTS idx_programs_source ON programs(source_id)"},
};

const char* const indexStatements[] = {
    "DROP INDEX IF EXISTS idx_programs_channel_time",
    programIndexes[0].create,
    programIndexes[1].create,
    programIndexes[2].create,
    "DROP INDEX IF EXISTS idx_programs_title",
    programIndexes[3].create,
    "CREATE INDEX IF NOT EXISTS idx_channels_display_name ON channels(display_name)",
    "CREATE INDEX IF NOT EXISTS idx_epg_sources_priority ON epg_sources(priority, is_enabled)",
};
const char* const sourceURLIndex = "CREATE UNIQUE INDEX IF NOT EXISTS idx_epg_sources_url ON epg_sources(url)";

}  // namespace

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

EPGDatabaseError::EPGDatabaseError(Case c, std::string message, int sqliteCode)
    : case_(c), message_(std::move(message)), sqliteCode_(sqliteCode), description_(localizedDescription()) {}

bool EPGDatabaseError::isCorruption() const {
    int primary = sqliteCode_ & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string EPGDatabaseError::localizedDescription() const {
    switch (case_) {
        case Case::connectionFailed:
            return "Database connection failed: " + message_;
        case Case::queryFailed:
            return "Database query failed: " + message_;
        case Case::executionFailed:
            return "Database execution failed: " + message_;
        case Case::bindingFailed:
            return "Database binding failed: " + message_;
        case Case::invalidData:
            return "Invalid data: " + message_;
        case Case::notFound:
            return "Not found: " + message_;
        case Case::preparationFailed:
            return "Statement preparation failed: " + message_;
    }
    return message_;
}

EPGDatabase::EPGDatabase(std::optional<std::filesystem::path> path)
    : Actor("com.orvane.epg.db", dispatch::SerialExecutor::Options{dispatch::Priority::utility, true, 0}),
      readQueue_("com.orvane.epg.read") {
    if (path) {
        dbPath_ = *path;
    } else {
        dbPath_ = foundation::FileLocations::dataDirectory() / "epg_database.sqlite";
        say("[EPG] 📂 EPG Database path: " + dbPath_.string());
    }
}

EPGDatabase::~EPGDatabase() {
    closeRead();
    closeWrite();
}

std::shared_ptr<EPGDatabase> EPGDatabase::shared() {
    static std::shared_ptr<EPGDatabase> instance = std::make_shared<EPGDatabase>();
    return instance;
}

std::string EPGDatabase::journalMode() const {
    std::lock_guard lock(journalMutex_);
    return journalMode_;
}

bool EPGDatabase::isOpen() const {
    std::lock_guard lock(openState_->lock);
    return openState_->open;
}

void EPGDatabase::closeWrite() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void EPGDatabase::closeRead() {
    std::lock_guard lock(readMutex_);
    if (auto* r = readDb_.exchange(nullptr)) sqlite3_close_v2(r);
}

void EPGDatabase::exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw sqlite::failure(Case::executionFailed, db_);
}

dispatch::Task<void> EPGDatabase::openDatabase() {
    co_await isolated();
    openSync();
}

void EPGDatabase::openSync() {
    if (db_) return;
    auto dir = dbPath_.parent_path();
    if (!dir.empty() && !std::filesystem::exists(dir)) {
        say("[EPG] 📁 Creating EPG database directory: " + dir.string());
        std::filesystem::create_directories(dir);
        say("[EPG] ✅ EPG database directory created");
    }
    say("[EPG] 📂 Opening EPG database at: " + dbPath_.string());
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(dbPath_.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = sqlite::errorText(db_);
        bool reopened = false;
        if (std::filesystem::exists(dbPath_)) {
            say("[EPG] ⚠️ Failed to open existing database: " + message);
            say("[EPG] 🗑️ Attempting to remove corrupted/inaccessible database file...");
            closeWrite();
            std::error_code ec;
            if (std::filesystem::remove(dbPath_, ec)) {
                say("[EPG] ✅ Removed problematic database file");
                for (const char* side : {"-wal", "-shm", "-journal"})
                    std::filesystem::remove(dbPath_.string() + side, ec);
                rc = sqlite3_open_v2(dbPath_.c_str(), &db_, flags, nullptr);
                reopened = rc == SQLITE_OK;
                if (!reopened) message = sqlite::errorText(db_);
            } else {
                say("[EPG] ❌ Could not remove database file: " + ec.message());
            }
        }
        if (!reopened) {
            say("[EPG] ❌ Failed to open database: " + message);
            int code = sqlite::errorCode(db_);
            closeWrite();
            throw EPGDatabaseError(Case::connectionFailed, message, code);
        }
    }
    try {
        say("[EPG] ✅ EPG database opened successfully");
        sqlite3_busy_timeout(db_, 5000);
        exec("PRAGMA foreign_keys = ON");
        // Larger pages for a new file: a guide's rows are long and are written and scanned in bulk.
        exec("PRAGMA page_size = 16384");
        exec("PRAGMA auto_vacuum = INCREMENTAL");
        if (sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) == SQLITE_OK) {
            std::lock_guard lock(journalMutex_);
            journalMode_ = "WAL";
        } else {
            EPGDatabaseError e = sqlite::failure(Case::executionFailed, db_);
            say("[EPG] ⚠️ WAL journal mode unavailable (" + e.localizedDescription() +
                ") — falling back to DELETE journal mode");
            {
                std::lock_guard lock(journalMutex_);
                journalMode_ = "DELETE (WAL fallback)";
            }
            sqlite3_exec(db_, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
        }
        exec("PRAGMA synchronous = NORMAL");
        // A larger page cache keeps index pages of a long import in memory (48 MiB at most).
        exec("PRAGMA cache_size = -49152");
        say("[EPG] ✅ Database performance optimizations enabled (" + journalMode() +
            ", NORMAL sync, incremental auto-vacuum)");
        createTablesAndMigrate();
        for (const char* sql : indexStatements) exec(sql);
        ensureSourceURLIndex();
        say("[EPG] ✅ EPG database initialized with all tables and indexes");
        openReadConnection();
    } catch (...) {
        closeWrite();
        throw;
    }
    std::lock_guard lock(openState_->lock);
    openState_->open = true;
}

void EPGDatabase::createTablesAndMigrate() {
    for (const char* sql : createStatements) exec(sql);
    std::int64_t version = 0;
    {
        Statement s(db_, "SELECT version FROM schema_version ORDER BY version DESC LIMIT 1");
        if (s.step()) {
            version = s.integer(0);
        } else {
            exec("INSERT INTO schema_version (version) VALUES (4)");
            version = currentSchemaVersion;
        }
    }
    if (version >= currentSchemaVersion) return;
    if (version <= 1 && !programsColumnExists("source_id")) {
        exec("ALTER TABLE programs ADD COLUMN source_id TEXT");
        say("[EPG] ✅ EPG DB migration v2: added programs.source_id column");
    }
    if (version <= 2) {
        if (!programsColumnExists("is_live")) {
            exec("ALTER TABLE programs ADD COLUMN is_live INTEGER NOT NULL DEFAULT 0");
            say("[EPG] ✅ EPG DB migration v3: added programs.is_live column");
        }
        if (!programsColumnExists("is_new")) {
            exec("ALTER TABLE programs ADD COLUMN is_new INTEGER NOT NULL DEFAULT 0");
            say("[EPG] ✅ EPG DB migration v3: added programs.is_new column");
        }
    }
    if (version <= 3 && !programsColumnExists("catchup_id")) {
        exec("ALTER TABLE programs ADD COLUMN catchup_id TEXT");
        say("[EPG] ✅ EPG DB migration v4: added programs.catchup_id column");
    }
    exec("INSERT OR REPLACE INTO schema_version (version) VALUES (4)");
}

bool EPGDatabase::programsColumnExists(const char* name) {
    try {
        Statement s(db_, "PRAGMA table_info(programs)");
        while (s.step())
            if (s.text(1) == name) return true;
    } catch (const EPGDatabaseError&) {
    }
    return false;
}

void EPGDatabase::ensureSourceURLIndex() {
    if (sqlite3_exec(db_, sourceURLIndex, nullptr, nullptr, nullptr) == SQLITE_OK) return;
    collapseDuplicateSources();
    exec(sourceURLIndex);
}

void EPGDatabase::collapseDuplicateSources() {
    exec("DROP TABLE IF EXISTS epg_source_dupes");
    try {
        exec(
            "CREATE TEMP TABLE epg_source_dupes AS SELECT d.id AS loser, (SELECT w.id FROM epg_sources w "
            "WHERE w.url = d.url ORDER BY COALESCE(w.last_updated, 0) DESC, w.created_at DESC, w.rowid DESC LIMIT 1) "
            "AS winner FROM epg_sources d");
        exec("DELETE FROM epg_source_dupes WHERE winner IS NULL OR winner = loser");
        std::int64_t count = 0;
        {
            Statement s(db_, "SELECT COUNT(*) FROM epg_source_dupes");
            if (s.step()) count = static_cast<std::int32_t>(s.integer(0));
        }
        if (count > 0) {
            exec(
                "UPDATE programs SET source_id = (SELECT winner FROM epg_source_dupes WHERE loser = "
                "programs.source_id) "
                "WHERE source_id IN (SELECT loser FROM epg_source_dupes)");
            exec("DELETE FROM epg_sources WHERE id IN (SELECT loser FROM epg_source_dupes)");
            say("[EPG] ✅ Collapsed " + std::to_string(count) + " duplicate EPG source row(s) sharing a url");
        }
    } catch (...) {
        sqlite3_exec(db_, "DROP TABLE IF EXISTS epg_source_dupes", nullptr, nullptr, nullptr);
        throw;
    }
    sqlite3_exec(db_, "DROP TABLE IF EXISTS epg_source_dupes", nullptr, nullptr, nullptr);
}

void EPGDatabase::openReadConnection() {
    std::lock_guard lock(readMutex_);
    if (readDb_.load()) return;
    sqlite3* r = nullptr;
    if (sqlite3_open_v2(dbPath_.c_str(), &r, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        std::string message = sqlite::errorText(r);
        int code = sqlite::errorCode(r);
        if (r) sqlite3_close_v2(r);
        throw EPGDatabaseError(Case::connectionFailed, "Failed to open read connection: " + message, code);
    }
    sqlite3_busy_timeout(r, 5000);
    // Guide screens read the same index pages again and again: keep them (32 MiB at most).
    sqlite3_exec(r, "PRAGMA cache_size = -32768", nullptr, nullptr, nullptr);
    readDb_.store(r);
    say("[EPG] ✅ EPG read connection opened");
}

dispatch::Task<void> EPGDatabase::resetDatabase() {
    co_await isolated();
    say("[EPG] 🗑️ Resetting corrupted EPG database...");
    {
        std::lock_guard lock(openState_->lock);
        openState_->open = false;
    }
    // Under the read lock: a read that holds the connection finishes before it is closed.
    closeRead();
    closeWrite();
    maxDuration_.store(-1);
    bumpGeneration();
    if (std::filesystem::exists(dbPath_)) {
        std::filesystem::remove(dbPath_);
        say("[EPG] ✅ Deleted corrupted database file");
    }
    std::error_code ec;
    for (const char* side : {"-wal", "-shm", "-journal"}) std::filesystem::remove(dbPath_.string() + side, ec);
    openSync();
    say("[EPG] ✅ Database reset and reinitialized successfully");
}

// ---- inserts ------------------------------------------------------------------------------------

void EPGDatabase::runBatch(const std::function<void()>& body) {
    exec("BEGIN IMMEDIATE TRANSACTION");
    try {
        body();
        exec("COMMIT");
    } catch (...) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void EPGDatabase::writeChannels(const std::vector<XMLTVChannel>& channels) {
    Statement s(
        db_,
        "INSERT INTO channels (id, display_name, icon_url, url, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(id) DO UPDATE SET display_name = excluded.display_name, icon_url = excluded.icon_url, "
        "url = excluded.url, updated_at = excluded.updated_at");
    std::int64_t now = nowSeconds();
    for (const auto& c : channels) {
        s.bind(1, std::string_view(c.id));
        s.bind(2, std::string_view(c.displayName));
        if (c.iconURL)
            s.bind(3, std::string_view(c.iconURL->absoluteString()));
        else
            s.bindNull(3);
        if (c.url)
            s.bind(4, std::string_view(c.url->absoluteString()));
        else
            s.bindNull(4);
        s.bindInt(5, now);
        s.bindInt(6, now);
        s.stepDone();
        s.reset();
    }
}

void EPGDatabase::writePrograms(const std::vector<XMLTVProgram>& programs, const std::string& sourceText,
                                std::int64_t& maxDuration) {
    Statement s(db_,
                "INSERT OR REPLACE INTO programs (id, channel_id, title, sub_title, description, start_time, end_time, "
                "category, rating, credits, images, episode_info, is_live, is_new, source_id, created_at, updated_at, "
                "catchup_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::int64_t now = nowSeconds();
    std::string rowId, credits, images, episode;
    for (const auto& p : programs) {
        rowId = p.id;
        if (!sourceText.empty()) {
            rowId += '_';
            rowId += sourceText;
        }
        std::int64_t start = seconds(p.startTime), end = seconds(p.endTime);
        if (end - start > maxDuration) maxDuration = end - start;
        s.bindStatic(1, std::string_view(rowId));
        s.bindStatic(2, std::string_view(p.channelId));
        s.bindStatic(3, std::string_view(p.title));
        s.bindStatic(4, p.subTitle);
        s.bindStatic(5, p.description);
        s.bindInt(6, start);
        s.bindInt(7, end);
        s.bindStatic(8, p.category);
        s.bindStatic(9, p.rating);
        const auto& c = p.credits;
        if (c && (!c->directors.empty() || !c->actors.empty() || !c->writers.empty() || !c->producers.empty() ||
                  !c->presenters.empty() || !c->guests.empty())) {
            credits = creditsJSON(*c);
            s.bindStatic(10, std::string_view(credits));
        } else {
            s.bindNull(10);
        }
        if (!p.images.empty()) {
            images = imagesJSON(p.images);
            s.bindStatic(11, std::string_view(images));
        } else {
            s.bindNull(11);
        }
        const auto& e = p.episodeInfo;
        if (e && (e->seriesTitle || e->seasonNumber || e->episodeNumber)) {
            episode = episodeInfoJSON(*e);
            s.bindStatic(12, std::string_view(episode));
        } else {
            s.bindNull(12);
        }
        s.bindInt(13, p.isLive ? 1 : 0);
        s.bindInt(14, p.isNew ? 1 : 0);
        if (sourceText.empty())
            s.bindNull(15);
        else
            s.bindStatic(15, std::string_view(sourceText));
        s.bindInt(16, now);
        s.bindInt(17, now);
        s.bindStatic(18, p.catchupId);
        s.stepDone();
        s.reset();
    }
}

void EPGDatabase::noteMaxDuration(std::int64_t value) {
    std::int64_t seen = maxDuration_.load();
    while (seen >= 0 && value > seen && !maxDuration_.compare_exchange_weak(seen, value)) {
    }
}

dispatch::Task<void> EPGDatabase::insertChannels(std::vector<XMLTVChannel> channels) {
    co_await isolated();
    if (channels.empty()) co_return;
    std::size_t batches = (channels.size() + batchSize - 1) / batchSize;
    say("[EPG] 📺 Inserting " + std::to_string(channels.size()) + " channels in batches to prevent corruption...");
    for (std::size_t i = 0; i < batches; ++i) {
        auto first = channels.begin() + static_cast<std::ptrdiff_t>(i * batchSize);
        auto last = channels.begin() + static_cast<std::ptrdiff_t>(std::min(channels.size(), (i + 1) * batchSize));
        std::vector<XMLTVChannel> batch(first, last);
        if (i % 10 == 0)
            say("[EPG] 📊 Processing channel batch " + std::to_string(i + 1) + "/" + std::to_string(batches) + " (" +
                std::to_string(batch.size()) + " channels)");
        runBatch([&] { writeChannels(batch); });
        bumpGeneration();
        if (i % 10 == 9) co_await dispatch::yield();
    }
    say("[EPG] ✅ Successfully inserted all " + std::to_string(channels.size()) + " channels in " +
        std::to_string(batches) + " batches");
}

dispatch::Task<void> EPGDatabase::insertPrograms(std::vector<XMLTVProgram> programs,
                                                 std::optional<foundation::UUID> sourceId) {
    co_await isolated();
    if (programs.empty()) co_return;
    std::string sourceText = sourceId ? sourceId->uuidString() : std::string();
    std::size_t batches = (programs.size() + batchSize - 1) / batchSize;
    for (std::size_t i = 0; i < batches; ++i) {
        std::vector<XMLTVProgram> batch(
            programs.begin() + static_cast<std::ptrdiff_t>(i * batchSize),
            programs.begin() + static_cast<std::ptrdiff_t>(std::min(programs.size(), (i + 1) * batchSize)));
        std::int64_t maxDuration = 0;
        runBatch([&] { writePrograms(batch, sourceText, maxDuration); });
        bumpGeneration();
        noteMaxDuration(maxDuration);
        if (i % 3 == 2) co_await dispatch::yield();
    }
}

// ---- replacing one source ----------------------------------------------------------------------

std::unique_ptr<EPGDatabase::SourceReplace> EPGDatabase::beginSourceReplace(foundation::UUID sourceId) {
    if (!db_) throw EPGDatabaseError(Case::connectionFailed, "database is not open");
    return std::unique_ptr<SourceReplace>(new SourceReplace(*this, sourceId));
}

EPGDatabase::SourceReplace::SourceReplace(EPGDatabase& db, foundation::UUID sourceId)
    : db_(db), sourceId_(sourceId), sourceText_(sourceId.uuidString()) {
    // Referential integrity is checked once at the end (see commit) rather than per row: channels
    // may come after the programmes that name them.
    db_.exec("PRAGMA foreign_keys = OFF");
    try {
        db_.exec("BEGIN IMMEDIATE TRANSACTION");
        for (const auto& index : programIndexes) db_.exec(("DROP INDEX IF EXISTS " + std::string(index.name)).c_str());
        Statement s(db_.db_, "DELETE FROM programs WHERE source_id = ?");
        s.bind(1, std::string_view(sourceText_));
        s.stepDone();
    } catch (...) {
        sqlite3_exec(db_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_exec(db_.db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
        throw;
    }
}

EPGDatabase::SourceReplace::~SourceReplace() {
    if (!done_) rollback();
}

void EPGDatabase::SourceReplace::upsertChannels(const std::vector<XMLTVChannel>& channels) {
    if (channels.empty()) return;
    db_.writeChannels(channels);
    for (const auto& c : channels)
        if (channelIds_.size() < nowNextRefreshLimit) channelIds_.push_back(c.id);
}

void EPGDatabase::SourceReplace::insertPrograms(const std::vector<XMLTVProgram>& programs) {
    if (!programs.empty()) db_.writePrograms(programs, sourceText_, maxDuration_);
}

std::int64_t EPGDatabase::SourceReplace::commit(bool checkChannels) {
    std::int64_t dropped = 0;
    try {
        if (checkChannels) {
            Statement s(db_.db_,
                        "DELETE FROM programs WHERE source_id = ? AND channel_id NOT IN (SELECT id FROM channels)");
            s.bind(1, std::string_view(sourceText_));
            s.stepDone();
            dropped = sqlite3_changes(db_.db_);
        }
        // The batches of the import are gone by now: hand their memory back before the index
        // sorts take theirs, so the two do not add up.
        malloc_trim(0);
        for (const auto& index : programIndexes) db_.exec(index.create);
        // With no other source's rows stored, the longest airing is this source's: known without
        // scanning the whole table on the first read.
        bool onlySource = false;
        if (db_.maxDuration_.load() < 0) {
            Statement only(
                db_.db_,
                "SELECT (SELECT MIN(source_id) FROM programs) = ?1 AND (SELECT MAX(source_id) FROM programs) = ?1 "
                "AND NOT EXISTS (SELECT 1 FROM programs WHERE source_id IS NULL)");
            only.bind(1, std::string_view(sourceText_));
            onlySource = only.step() && only.integer(0) == 1;
        }
        db_.exec("COMMIT");
        if (onlySource) {
            std::int64_t unknown = -1;
            db_.maxDuration_.compare_exchange_strong(unknown, maxDuration_);
        }
    } catch (...) {
        rollback();
        throw;
    }
    done_ = true;
    sqlite3_exec(db_.db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    db_.noteMaxDuration(maxDuration_);
    db_.refreshNowNextAfterCommit(channelIds_);
    return dropped;
}

void EPGDatabase::SourceReplace::rollback() {
    if (done_) return;
    done_ = true;
    sqlite3_exec(db_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_exec(db_.db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
}

// ---- sources and upkeep --------------------------------------------------------------------------

std::optional<foundation::UUID> EPGDatabase::sourceIdForURLSync(const std::string& url) {
    Statement s(db_, "SELECT id FROM epg_sources WHERE url = ? LIMIT 1");
    s.bind(1, std::string_view(url));
    if (!s.step()) return std::nullopt;
    return foundation::UUID::fromString(s.text(0));
}

dispatch::Task<std::optional<foundation::UUID>> EPGDatabase::sourceIdForURL(std::string url) {
    co_await isolated();
    co_return sourceIdForURLSync(url);
}

void EPGDatabase::deleteWhereId(const char* sql, const foundation::UUID& id) {
    Statement s(db_, sql);
    s.bind(1, std::string_view(id.uuidString()));
    s.stepDone();
    bumpGeneration();
}

dispatch::Task<void> EPGDatabase::saveSource(EPGSourceConfig source) {
    co_await isolated();
    std::string url = source.url.absoluteString();
    if (auto existing = sourceIdForURLSync(url); existing && *existing != source.id) {
        Statement move(db_, "UPDATE programs SET source_id = ? WHERE source_id = ?");
        move.bind(1, std::string_view(source.id.uuidString()));
        move.bind(2, std::string_view(existing->uuidString()));
        move.stepDone();
        deleteWhereId("DELETE FROM epg_sources WHERE id = ?", *existing);
    }
    Statement s(db_,
                "INSERT OR REPLACE INTO epg_sources (id, name, url, is_enabled, priority, last_updated, last_error, "
                "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    s.bind(1, std::string_view(source.id.uuidString()));
    s.bind(2, std::string_view(source.name));
    s.bind(3, std::string_view(url));
    s.bindInt(4, source.isEnabled ? 1 : 0);
    // A priority outside 32 bits is clamped rather than wrapped.
    s.bindInt(5, std::clamp<std::int64_t>(source.priority, INT32_MIN, INT32_MAX));
    if (source.lastUpdated)
        s.bindInt(6, seconds(*source.lastUpdated));
    else
        s.bindNull(6);
    s.bind(7, source.lastError);
    s.bindInt(8, nowSeconds());
    s.stepDone();
}

dispatch::Task<void> EPGDatabase::deleteSource(foundation::UUID id) {
    co_await isolated();
    deleteWhereId("DELETE FROM epg_sources WHERE id = ?", id);
}

dispatch::Task<void> EPGDatabase::deleteSourcePrograms(foundation::UUID id) {
    co_await isolated();
    deleteWhereId("DELETE FROM programs WHERE source_id = ?", id);
}

dispatch::Task<void> EPGDatabase::deleteProgramsEndedBefore(foundation::Date date) {
    co_await isolated();
    Statement s(db_, "DELETE FROM programs WHERE end_time < ?");
    s.bindInt(1, seconds(date));
    s.stepDone();
    // Programmes that ended before now are never anyone's now or next: the picks stay valid.
    if (seconds(date) > nowSeconds()) bumpGeneration();
}

dispatch::Task<std::int64_t> EPGDatabase::deleteOrphanChannels() {
    co_await isolated();
    exec("PRAGMA foreign_keys = OFF");
    std::int64_t count = 0;
    try {
        Statement s(db_,
                    "DELETE FROM channels WHERE LOWER(id) NOT IN (SELECT DISTINCT LOWER(channel_id) FROM programs)");
        s.stepDone();
        count = sqlite3_changes(db_);
    } catch (...) {
        sqlite3_exec(db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
        throw;
    }
    sqlite3_exec(db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    co_return count;
}

std::int64_t EPGDatabase::pragmaIntegerSync(const std::string& name) {
    static const char* const allowed[] = {"auto_vacuum", "page_count", "freelist_count", "page_size", "schema_version"};
    bool known = false;
    for (const char* a : allowed) known = known || name == a;
    // Only names of this file: a pragma name is written into the statement.
    if (!known) throw EPGDatabaseError(Case::queryFailed, "unknown pragma " + name);
    Statement s(db_, "PRAGMA " + name);
    if (!s.step()) throw sqlite::failure(Case::queryFailed, db_);
    return s.integer(0);
}

dispatch::Task<std::int64_t> EPGDatabase::pragmaInteger(std::string name) {
    co_await isolated();
    co_return pragmaIntegerSync(name);
}

dispatch::Task<void> EPGDatabase::reclaimSpace() {
    co_await isolated();
    try {
        if (pragmaIntegerSync("auto_vacuum") == 2) {
            exec("PRAGMA incremental_vacuum");
        } else {
            std::int64_t pages = pragmaIntegerSync("page_count");
            std::int64_t free = pragmaIntegerSync("freelist_count");
            if (pages >= 1 && free * 4 > pages) {
                say("[EPG] 🧹 Converting to incremental auto-vacuum (" + std::to_string(free) + "/" +
                    std::to_string(pages) + " pages free)...");
                exec("PRAGMA auto_vacuum = INCREMENTAL");
                exec("VACUUM");
                say("[EPG] ✅ Database compacted");
            }
        }
    } catch (const EPGDatabaseError& e) {
        say("[EPG] ⚠️ Space reclaim skipped: " + e.localizedDescription());
    }
    if (journalMode() == "WAL") sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
}

}  // namespace orvane
