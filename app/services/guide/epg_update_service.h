#pragma once

// Refreshes the guide store from XMLTV guide sources, one source after another: download, read and
// store each, then trim and compact the store.
//
// An import keeps memory flat whatever the guide's size: a parse thread reads the file (gzip as it
// streams) and hands batches of programmes through a bounded queue to the store's executor, which
// writes them as they come, all inside one transaction per source. Until that transaction commits,
// readers see the source's earlier guide; a failure leaves it untouched.
//
// An actor: every member runs on its executor; the progress handler is called from the store's
// executor and from the HTTP client's threads as well.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/services/guide/epg_database.h"
#include "app/services/guide/epg_update_values.h"
#include "app/services/guide/xmltv_model.h"
#include "app/services/guide/xmltv_parser.h"
#include "platform/dispatch/actor.h"
#include "platform/network/url_session.h"

namespace orvane {

// Answers server-trust challenges of one guide download by accepting the certificate, but only for
// the host (and port) the source names: a redirect to another host keeps normal checks.
class EPGSSLBypassDelegate : public network::URLSessionDelegate {
public:
    EPGSSLBypassDelegate(std::string host, int port) : host_(std::move(host)), port_(port) {}
    void didReceiveChallenge(const network::URLAuthenticationChallenge& challenge,
                             ChallengeCompletion completion) override;

private:
    std::string host_;
    int port_;
};

class EPGUpdateService : public dispatch::Actor {
public:
    using ProgressHandler = std::function<void(const UpdateProgress&)>;

    // `strictValidation` absent: readers without strict validation.
    explicit EPGUpdateService(std::shared_ptr<EPGDatabase> database,
                              std::optional<bool> strictValidation = std::nullopt);

    dispatch::Task<UpdateResult> performFullUpdate(std::vector<EPGSourceConfig> sources,
                                                   ProgressHandler progressHandler);

    // One source: returns (channels stored, programmes stored).
    dispatch::Task<std::pair<std::int64_t, std::int64_t>> importSource(EPGSourceConfig source);

    // The store's side of an import, from a local guide file (plain or gzip) that stays the caller's.
    dispatch::Task<std::pair<std::int64_t, std::int64_t>> importFile(EPGSourceConfig source,
                                                                     std::filesystem::path file);

    // The guide as a local file (plain or gzip; the reader decodes gzip as it reads). The caller
    // owns the file.
    dispatch::Task<std::filesystem::path> downloadGuideFile(foundation::URL url, bool allowInsecureSSL,
                                                            std::optional<std::string> userAgent);
    // A decompressed copy of a gzip file (the gzip file is then removed), or the file itself.
    static std::filesystem::path decompressIfNeeded(const std::filesystem::path& file);
    static std::optional<std::string> httpErrorDetail(const std::filesystem::path& body);

    // Download retries: attempts, and the first wait (doubling after each attempt).
    int maxRetryAttempts = 3;
    double baseRetryDelay = 2.0;
    // Programmes per batch from the reader, and batches that may wait in the queue at once.
    std::int64_t parseBatchSize = 10000;
    std::size_t queueCapacity = 4;

    std::optional<UpdateResult> lastUpdateResult() const;
    bool isUpdating() const;

private:
    void report(UpdateProgress progress);
    static UpdateProgress record(const EPGSourceConfig& source, UpdateStep step, double progress);

    std::shared_ptr<EPGDatabase> database_;
    std::function<std::unique_ptr<XMLTVParser>()> parserFactory_;
    XMLTVModelValidator quickValidator_;
    network::URLSession urlSession_;
    // Guarded: read by the store's executor and the HTTP client's threads too.
    mutable std::mutex mutex_;
    bool isUpdating_ = false;
    std::optional<UpdateProgress> currentProgress_;
    ProgressHandler progressHandler_;
    std::optional<UpdateResult> lastUpdateResult_;
};

}  // namespace orvane
