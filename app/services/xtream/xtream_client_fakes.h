/*
 * Each class implements one interface of the client environment and appends the arguments of its
 * calls to a vector under its own mutex. Tests read a copy taken under the same lock, so a call
 * from another thread cannot disturb the list they are checking. Entries stay in order of arrival
 * and are not cleared, so a test that needs an empty record makes a new object.
 */
#pragma once

// Recording stand-ins for the services the portal client calls, for tests of the client and of
// code built on it.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/services/xtream/xtream_client_environment.h"

namespace orvane {

class RecordingServerAddressWarning final : public InvalidServerAddressWarning {
public:
    void warnInvalidServerAddress(const std::string& address) override {
        std::lock_guard lock(mutex_);
        addresses_.push_back(address);
    }
    std::vector<std::string> addresses() const {
        std::lock_guard lock(mutex_);
        return addresses_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> addresses_;
};

class RecordingFavouriteMigration final : public FavouriteChannelIdMigration {
public:
    void migrateFavouriteChannelIds(const std::map<foundation::UUID, foundation::UUID>& map) override {
        std::lock_guard lock(mutex_);
        // Each call stays a separate map, even an empty one, so a test can tell one migration from
        // two.
        calls_.push_back(map);
    }
    std::vector<std::map<foundation::UUID, foundation::UUID>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::map<foundation::UUID, foundation::UUID>> calls_;
};

class RecordingServerClock final : public XtreamServerClockRecording {
public:
    struct Entry {
        std::optional<std::string> timezone;
        std::optional<std::string> timeNow;
        std::optional<std::int64_t> timestampNow;
        std::string serverURL;
        // Compares all four fields, so a test can check a whole list of entries at once.
        bool operator==(const Entry&) const = default;
    };
    void record(const std::optional<std::string>& timezone, const std::optional<std::string>& timeNow,
                std::optional<std::int64_t> timestampNow, const std::string& serverURL) override {
        std::lock_guard lock(mutex_);
        entries_.push_back({timezone, timeNow, timestampNow, serverURL});
    }
    std::vector<Entry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

class RecordingJobTracker final : public XtreamJobTracking {
public:
    struct Job {
        std::string name;
        std::map<std::string, std::string> metadata;
        foundation::UUID token;
        bool ended = false;
    };
    dispatch::Task<foundation::UUID> startProcess(std::string name,
                                                  std::map<std::string, std::string> metadata) override {
        foundation::UUID token;
        // The coroutine does not suspend while it holds this lock. A co_await added below could
        // resume on another thread, which must not unlock the mutex.
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(name), std::move(metadata), token, false});
        co_return token;
    }
    dispatch::Task<void> endProcess(foundation::UUID token) override {
        std::lock_guard lock(mutex_);
        // A job is marked rather than removed, so tests see both finished and running jobs. An
        // unknown token changes nothing, and ending a job twice leaves it ended.
        for (auto& job : jobs_)
            if (job.token == token) job.ended = true;
        co_return;
    }
    std::vector<Job> jobs() const {
        std::lock_guard lock(mutex_);
        return jobs_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Job> jobs_;
};

}  // namespace orvane
