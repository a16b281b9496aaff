/*
 * Wraps one prepared statement in an object that finalizes it and turns SQLite result codes into
 * EPGDatabaseError. A caller binds parameters, calls step until it returns false, or stepDone
 * where no row is expected, and reads columns while a row is current. To run the statement again
 * it calls reset and binds anew. The connection is borrowed and has to outlive the statement.
 */
#pragma once

// Small RAII helpers over SQLite's C interface for the guide store. Private to this folder's
// sources; public headers never include SQLite.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/guide/epg_database.h"

namespace orvane::sqlite {

inline std::string errorText(sqlite3* db) { return db ? sqlite3_errmsg(db) : "no database connection"; }
inline int errorCode(sqlite3* db) { return db ? sqlite3_extended_errcode(db) : SQLITE_MISUSE; }

// Reads the connection's latest error, so it has to run before another SQLite call on that
// connection replaces it.
inline EPGDatabaseError failure(EPGDatabaseError::Case c, sqlite3* db) {
    return EPGDatabaseError(c, errorText(db), errorCode(db));
}

// A prepared statement, finalized on every path.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql) : db_(db) {
        if (!db || sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
            // A constructor that throws gets no destructor call, so the cleanup is done here.
            if (stmt_) sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            throw failure(EPGDatabaseError::Case::queryFailed, db);
        }
    }
    ~Statement() {
        if (stmt_) sqlite3_finalize(stmt_);
    }
    // A copy would finalize the same handle twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return stmt_; }

    void bind(int i, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the caller may drop it at once.
        // Parameter numbers start at 1.
        check(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
    }
    // For text that outlives the next step (the bulk inserts): SQLite reads it in place.
    void bindStatic(int i, std::string_view text) {
        check(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
    }
    // Binds a view into the optional's own string, so the optional has to live as long as the
    // binding.
    void bindStatic(int i, const std::optional<std::string>& text) {
        if (text)
            bindStatic(i, std::string_view(*text));
        else
            check(sqlite3_bind_null(stmt_, i));
    }
    void bind(int i, const std::optional<std::string>& text) {
        if (text)
            bind(i, std::string_view(*text));
        else
            check(sqlite3_bind_null(stmt_, i));
    }
    void bindInt(int i, std::int64_t v) { check(sqlite3_bind_int64(stmt_, i, v)); }
    void bindNull(int i) { check(sqlite3_bind_null(stmt_, i)); }

    // True for a row, false when done; anything else throws executionFailed.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw failure(EPGDatabaseError::Case::executionFailed, db_);
    }
    void stepDone() {
        if (step()) throw EPGDatabaseError(EPGDatabaseError::Case::executionFailed, "unexpected row");
    }
    void reset() {
        // The result is ignored because it repeats the error of the last step, which step has
        // already thrown.
        sqlite3_reset(stmt_);
        // Without this a parameter not bound in the next round would keep its old value.
        sqlite3_clear_bindings(stmt_);
    }

    std::int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
    bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::string text(int col) const {
        // The text is fetched before its byte count, because the fetch may convert the value and
        // so change its length.
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }
    std::optional<std::string> optionalText(int col) const {
        if (isNull(col)) return std::nullopt;
        return text(col);
    }

private:
    void check(int rc) {
        if (rc != SQLITE_OK) throw failure(EPGDatabaseError::Case::bindingFailed, db_);
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace orvane::sqlite
