/*
 * Opens a SQLite store, creates the tables it lacks, stamps it with the schema version, and then
 * answers questions about its contents. The constructor does all the writing, in order:
 * connection, metadata table, model tables, version row. The readers pass a SELECT and a row
 * callback to query, which runs the statement on the connection that Database owns.
 */
#include "platform/data/model_container.h"

#include <sqlite3.h>

#include <algorithm>

namespace data {

namespace {

// Model names come from code, but are still quoted as identifiers so no name can change a statement.
std::string quoted(const std::string& identifier) {
    // An embedded quote is doubled, as SQL requires: a"b becomes "a""b".
    std::string out = "\"";
    for (char c : identifier) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

struct ModelContainer::Database {
    sqlite3* handle = nullptr;
    ~Database() {
        if (handle) sqlite3_close_v2(handle);
    }

    // SQLite allocates the message, so the text is copied before sqlite3_free releases it.
    void exec(const std::string& sql) const {
        char* message = nullptr;
        if (sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : sqlite3_errmsg(handle);
            sqlite3_free(message);
            throw ModelContainerError("The record store could not be prepared: " + text);
        }
    }

    // Text that row reads from SQLite lasts only until the next step, so a callback must copy what
    // it keeps.
    template <class Bind, class Row>
    void query(const std::string& sql, Bind bind, Row row) const {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw ModelContainerError(std::string("The record store could not be read: ") + sqlite3_errmsg(handle));
        bind(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) row(stmt);
        sqlite3_finalize(stmt);
    }
};

ModelContainer::ModelContainer(Schema schema, ModelConfiguration configuration)
    : schema_(std::move(schema)), configuration_(std::move(configuration)), db_(std::make_unique<Database>()) {
    std::string target = configuration_.isStoredInMemoryOnly ? std::string(":memory:") : configuration_.url.string();
    if (!configuration_.isStoredInMemoryOnly) {
        std::error_code ec;
        // An error here is left to the open below, which fails when the directory is missing.
        std::filesystem::create_directories(configuration_.url.parent_path(), ec);
    }
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
    // SQLite usually sets the handle even when opening fails. db_ is already constructed, so the
    // throw still runs ~Database, which closes it.
    if (sqlite3_open_v2(target.c_str(), &db_->handle, flags, nullptr) != SQLITE_OK) {
        std::string text = db_->handle ? sqlite3_errmsg(db_->handle) : "out of memory";
        throw ModelContainerError("The record store could not be opened: " + text);
    }
    sqlite3_extended_result_codes(db_->handle, 1);
    if (!configuration_.isStoredInMemoryOnly) db_->exec("PRAGMA journal_mode=WAL");
    db_->exec("CREATE TABLE IF NOT EXISTS store_metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    // An existing table keeps its rows, and the table of a model that has left the schema stays,
    // so storedModelNames can list more than schema_ does.
    for (const auto& model : schema_.modelNames) {
        db_->exec("CREATE TABLE IF NOT EXISTS " + quoted("model_" + model) +
                  " (id TEXT PRIMARY KEY, body BLOB NOT NULL, modified REAL NOT NULL)");
    }
    // The key column is the primary key, so each open replaces the single version row.
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db_->handle, "INSERT OR REPLACE INTO store_metadata (key, value) VALUES ('schema_version', ?1)",
                       -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, schema_.version.c_str(), -1, SQLITE_TRANSIENT);
    int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        throw ModelContainerError(std::string("The record store could not be prepared: ") +
                                  sqlite3_errmsg(db_->handle));
}

ModelContainer::~ModelContainer() = default;

std::vector<std::string> ModelContainer::storedModelNames() const {
    std::vector<std::string> names;
    // The underscore is escaped because LIKE treats a bare one as a wildcard. The offset 6 skips
    // the prefix: model_Note gives Note.
    db_->query(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'model\\_%' ESCAPE '\\' ORDER BY rowid",
        [](sqlite3_stmt*) {},
        [&](sqlite3_stmt* s) { names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) + 6); });
    return names;
}

// Throws ModelContainerError for a model without a table, because the SELECT then fails to
// prepare.
std::size_t ModelContainer::recordCount(const std::string& modelName) const {
    std::size_t n = 0;
    db_->query(
        "SELECT COUNT(*) FROM " + quoted("model_" + modelName), [](sqlite3_stmt*) {},
        [&](sqlite3_stmt* s) { n = static_cast<std::size_t>(sqlite3_column_int64(s, 0)); });
    return n;
}

std::string ModelContainer::storedSchemaVersion() const {
    std::string version;
    db_->query(
        "SELECT value FROM store_metadata WHERE key = 'schema_version'", [](sqlite3_stmt*) {},
        [&](sqlite3_stmt* s) { version = reinterpret_cast<const char*>(sqlite3_column_text(s, 0)); });
    return version;
}

}  // namespace data
