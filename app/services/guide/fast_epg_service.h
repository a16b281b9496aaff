#pragma once

// The read side of the guide: the one object the screens ask for programmes. It opens the store
// before the first query (retrying briefly while SQLite reports the file locked), announces when it
// has become ready, and never fails towards its callers: failures are logged and become empty
// results. It keeps no cache; every call reads the store.
//
// An actor: all state lives on its executor.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/playlist/epg_program.h"
#include "app/services/foundation/epg_collaborators.h"
#include "app/services/guide/epg_database.h"
#include "platform/dispatch/actor.h"
#include "platform/dispatch/task.h"
#include "platform/oslog/logger.h"

namespace orvane {

struct CurrentAndNext {
    std::optional<EPGProgram> current;
    std::optional<EPGProgram> next;
    bool operator==(const CurrentAndNext&) const = default;
};

inline constexpr const char* epgServiceReadyNotification = "com.Orvane.epgServiceReady";

class FastEPGService : public dispatch::Actor, public FastEPGServicing {
public:
    // `sources` (optional) is the guide-source registry, read to skip disabled sources.
    explicit FastEPGService(std::shared_ptr<EPGDatabase> database = nullptr,
                            std::shared_ptr<EPGSourceManaging> sources = nullptr);

    static FastEPGService& shared();

    dispatch::Task<void> awaitReady();
    dispatch::Task<void> initialize(foundation::URL source) override;
    dispatch::Task<void> ensureInitialized();
    dispatch::Task<bool> isInitialized();

    dispatch::Task<CurrentAndNext> currentAndNext(std::string channelId,
                                                  std::vector<foundation::UUID> sourcePriority = {});
    dispatch::Task<std::map<std::string, CurrentAndNext>> batchCurrentAndNext(
        std::vector<std::string> channelIds, std::vector<foundation::UUID> sourcePriority = {});
    dispatch::Task<std::map<std::string, std::vector<EPGProgram>>> batchPrograms(
        std::vector<std::string> channelIds, foundation::Date from, foundation::Date to,
        std::vector<foundation::UUID> sourcePriority = {});
    dispatch::Task<std::map<std::string, std::vector<EPGProgram>>> rangePrograms(std::vector<std::string> channelIds,
                                                                                 foundation::Date from,
                                                                                 foundation::Date to);

    // A stored programme as the app sees it. Its id comes from the stored row, so the same
    // programme reads back under the same id (reminders and selections recognise it).
    static EPGProgram makeEPGProgram(const XMLTVProgram& program);

private:
    dispatch::Task<void> performInitialization();
    dispatch::Task<std::map<std::string, std::vector<XMLTVProgram>>> fetchRangeInChunks(std::vector<std::string> ids,
                                                                                        std::size_t chunkSize,
                                                                                        foundation::Date from,
                                                                                        foundation::Date to);
    std::shared_ptr<EPGDatabase> database();

    std::shared_ptr<EPGDatabase> database_;
    std::shared_ptr<EPGSourceManaging> sources_;
    oslog::Logger logger_{"com.Orvane.epg", "FastEPGService"};
    bool isInitialized_ = false;
    std::optional<dispatch::TaskHandle<void>> initializationTask_;
};

}  // namespace orvane
