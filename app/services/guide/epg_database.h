#pragma once

// The guide store: channels, programmes and guide source records in one SQLite file.
//
// Writes run on the database's own serial executor ("com.orvane.epg.db", a thread of its own) with
// the write connection. Reads run on the serial queue "com.orvane.epg.read" with a second,
// read-only connection, so a reader never waits behind an import: with the WAL journal a read sees
// the last committed state while a source is being replaced.
//
// SQLite's headers stay out of this header; the connection handle is only named.

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/services/guide/xmltv_model.h"
#include "platform/dispatch/actor.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"

struct sqlite3;

namespace orvane {

class EPGDatabaseError : public std::exception {
public:
    enum class Case {
        connectionFailed,
        queryFailed,
        executionFailed,
        bindingFailed,
        invalidData,
        notFound,
        preparationFailed
    };

    EPGDatabaseError(Case c, std::string message, int sqliteCode = 0);
    Case kind() const { return case_; }
    const std::string& message() const { return message_; }
    // SQLite's extended result code of the failure, 0 when the failure was not SQLite's.
    int sqliteCode() const { return sqliteCode_; }
    // The file is damaged (SQLite reported corruption or "not a database"). Decided on the result
    // code only, never on message text.
    bool isCorruption() const;
    std::string localizedDescription() const;
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Case case_;
    std::string message_;
    int sqliteCode_;
    std::string description_;
};

// The programme on air and the next one, per requested channel id.
// Programmes are shared, immutable snapshots: a read for thousands of channels copies no programme.
using SharedProgram = std::shared_ptr<const XMLTVProgram>;
using CurrentAndNextPrograms = std::map<std::string, std::pair<SharedProgram, SharedProgram>>;

// ASCII lower-casing: the same fold as SQLite's LOWER, so keys built here and rows matched there
// always agree.
std::string asciiLower(std::string_view s);

class EPGDatabase : public dispatch::Actor, public std::enable_shared_from_this<EPGDatabase> {
public:
    static constexpr std::int64_t currentSchemaVersion = 4;

    // Without a path: "epg_database.sqlite" in the program's data folder.
    explicit EPGDatabase(std::optional<std::filesystem::path> path = std::nullopt);
    ~EPGDatabase();
    EPGDatabase(const EPGDatabase&) = delete;
    EPGDatabase& operator=(const EPGDatabase&) = delete;

    static std::shared_ptr<EPGDatabase> shared();

    const std::filesystem::path& dbPath() const { return dbPath_; }
    // "WAL", or "DELETE (WAL fallback)" when the journal could not be switched.
    std::string journalMode() const;

    // ---- executor operations -------------------------------------------------------------------
    dispatch::Task<void> openDatabase();
    // Any thread, without the executor.
    bool isOpen() const;
    // Deletes the file and opens a new one. The read connection is closed under the read lock, so
    // a read in progress finishes first; the open flag is cleared until the new file is open.
    dispatch::Task<void> resetDatabase();

    dispatch::Task<void> insertChannels(std::vector<XMLTVChannel> channels);
    dispatch::Task<void> insertPrograms(std::vector<XMLTVProgram> programs, std::optional<foundation::UUID> sourceId);

    dispatch::Task<void> saveSource(EPGSourceConfig source);
    dispatch::Task<std::optional<foundation::UUID>> sourceIdForURL(std::string url);
    dispatch::Task<void> deleteSource(foundation::UUID id);
    dispatch::Task<void> deleteSourcePrograms(foundation::UUID id);
    dispatch::Task<void> deleteProgramsEndedBefore(foundation::Date date);
    dispatch::Task<std::int64_t> deleteOrphanChannels();
    dispatch::Task<void> reclaimSpace();
    dispatch::Task<std::int64_t> pragmaInteger(std::string name);

    // Replacing one source's rows in one transaction. Only on the executor (isIsolated()), in this
    // order: begin, any number of channel and programme writes, then commit or rollback. Until the
    // commit, readers see the source's earlier rows; a rollback leaves them as they were.
    class SourceReplace {
    public:
        ~SourceReplace();  // rolls back when neither commit nor rollback ran
        SourceReplace(const SourceReplace&) = delete;
        SourceReplace& operator=(const SourceReplace&) = delete;
        void upsertChannels(const std::vector<XMLTVChannel>& channels);
        void insertPrograms(const std::vector<XMLTVProgram>& programs);
        // With `checkChannels`, first drops the source's programmes whose channel id names no
        // stored channel (returns how many); then commits.
        std::int64_t commit(bool checkChannels = true);
        void rollback();

    private:
        friend class EPGDatabase;
        SourceReplace(EPGDatabase& db, foundation::UUID sourceId);
        EPGDatabase& db_;
        foundation::UUID sourceId_;
        std::string sourceText_;
        bool done_ = false;
        std::int64_t maxDuration_ = 0;
        std::vector<std::string> channelIds_;
    };
    std::unique_ptr<SourceReplace> beginSourceReplace(foundation::UUID sourceId);

    // ---- reads, on the read queue ---------------------------------------------------------------
    // Runs `body` with the read connection (nullptr before the first open) on the read queue.
    template <class F>
    auto readSync(F body) -> dispatch::Task<decltype(body(static_cast<sqlite3*>(nullptr)))> {
        co_await dispatch::hop(readQueue_);
        std::lock_guard lock(readMutex_);
        co_return body(readDb_.load());
    }

    dispatch::Task<CurrentAndNextPrograms> currentAndNextPrograms(std::vector<std::string> channelIds,
                                                                  std::vector<foundation::UUID> sourcePriority = {});
    // Programmes overlapping [start, end) keyed by the stored channel id lower-cased. Reads on the
    // read connection, so an import does not hold it up.
    dispatch::Task<std::map<std::string, std::vector<XMLTVProgram>>> programsInRange(
        std::vector<std::string> channelIds, foundation::Date start, foundation::Date end);

    std::vector<XMLTVProgram> channelPrograms(sqlite3* db, const std::string& channelId, foundation::Date start,
                                              foundation::Date end,
                                              const std::vector<foundation::UUID>& sourcePriority = {}) const;
    static std::optional<foundation::Date> latestSourceUpdate(sqlite3* db);
    static std::int64_t airingChannelCount(sqlite3* db, foundation::Date now);
    static std::int64_t channelCount(sqlite3* db);
    static std::unordered_set<std::string> allChannelIds(sqlite3* db);
    static bool hasAnyPrograms(sqlite3* db);
    static std::int64_t programCount(sqlite3* db);

    // Compact JSON of the three JSON columns, in the form the coders of the model read back.
    static std::string creditsJSON(const ProgramCredits& credits);
    static std::string imagesJSON(const std::vector<ProgramImage>& images);
    static std::string episodeInfoJSON(const EpisodeInfo& info);

    // Test seam: how many statements a read ran (to show that an empty request runs none).
    std::int64_t readStatementCount() const { return readStatements_.load(); }

private:
    friend class SourceReplace;
    void openSync();
    void openReadConnection();
    void closeWrite();
    void closeRead();
    void exec(const char* sql);
    void createTablesAndMigrate();
    void ensureSourceURLIndex();
    void collapseDuplicateSources();
    bool programsColumnExists(const char* name);
    void runBatch(const std::function<void()>& body);
    void writeChannels(const std::vector<XMLTVChannel>& channels);
    void writePrograms(const std::vector<XMLTVProgram>& programs, const std::string& sourceText,
                       std::int64_t& maxDuration);
    std::optional<foundation::UUID> sourceIdForURLSync(const std::string& url);
    void deleteWhereId(const char* sql, const foundation::UUID& id);
    std::int64_t pragmaIntegerSync(const std::string& name);
    void noteMaxDuration(std::int64_t seconds);
    std::int64_t maxDurationHint(sqlite3* db) const;
    std::unordered_map<std::int64_t, SharedProgram> programsByRowid(sqlite3* db,
                                                                    const std::vector<std::int64_t>& rowids) const;

    std::filesystem::path dbPath_;
    sqlite3* db_ = nullptr;
    std::atomic<sqlite3*> readDb_{nullptr};
    mutable std::mutex readMutex_;
    mutable dispatch::SerialExecutor readQueue_;
    struct OpenState {
        mutable std::mutex lock;
        bool open = false;
    };
    std::shared_ptr<OpenState> openState_ = std::make_shared<OpenState>();
    mutable std::mutex journalMutex_;
    std::string journalMode_ = "WAL";
    // Longest airing stored, in seconds: lets now/next reads bound their index range from below.
    // -1 until known.
    mutable std::atomic<std::int64_t> maxDuration_{-1};
    mutable std::atomic<std::int64_t> readStatements_{0};
    // Bumped by every committed write; a now/next pick made before a bump is not reused.
    std::atomic<std::uint64_t> generation_{0};
    // The now/next picks of recent reads, per lower-cased channel id, each valid until the moment
    // its answer can change (the current airing ends or the next one starts). A source's commit
    // builds them anew on the executor (for the channels asked before and the source's own), so
    // the read after an import does not look up every channel. Guarded by nowNextMutex_, held
    // only to look up and to swap, never during a query.
    struct NowNextPick {
        SharedProgram current, next;
        std::int64_t validFrom = 0, validUntil = 0;
    };
    mutable std::mutex nowNextMutex_;
    std::unordered_map<std::string, NowNextPick> nowNextCache_;
    std::uint64_t nowNextGeneration_ = 0;
    // At most this many channels are looked up after a commit (a few megabytes of programmes).
    static constexpr std::size_t nowNextRefreshLimit = 20000;
    std::unordered_map<std::string, NowNextPick> pickNowNext(sqlite3* db, const std::vector<std::string>& lowerIds,
                                                             const std::vector<foundation::UUID>& sourcePriority,
                                                             foundation::Date now) const;
    void refreshNowNextAfterCommit(const std::vector<std::string>& sourceChannels);
    void bumpGeneration() { generation_.fetch_add(1); }
    bool inSourceReplace_ = false;
};

}  // namespace orvane
