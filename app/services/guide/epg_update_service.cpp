/*
 * Downloads guide files, parses them on a separate thread and replaces a source's channels and
 * programmes in the database. performFullUpdate takes the enabled sources one after another
 * through importSource, which downloads to a temporary file and passes it to importFile; there a
 * bounded queue carries parsed batches to the database's executor. Progress goes out through one
 * handler, and mutex_ guards that handler along with the running flag, the current progress and
 * the last result. A failed source is noted and the next one tried, while database corruption or a
 * failed save of that note ends the update.
 */
#include "app/services/guide/epg_update_service.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "app/services/foundation/background_process_tracker.h"
#include "app/services/guide/gzip_reader.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/sleep.h"
#include "platform/dispatch/thread.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/json_value.h"
#include "platform/oslog/logger.h"

namespace orvane {
namespace {

void say(const std::string& line) { oslog::print(line); }

// Changes ASCII letters only. The bytes of multi-byte UTF-8 characters lie above 0x7F and pass
// through unchanged.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Removes a file when the import ends, however it ends.
struct FileGuard {
    // Clearing the path disarms the guard, for a file that has been moved elsewhere. The
    // error_code overload of remove keeps a failed deletion from throwing out of the destructor.
    std::filesystem::path path;
    ~FileGuard() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove(path, ec);
    }
};

// Batches travel from the parse thread to the store through this queue; a full queue makes the
// parser wait, so at most `capacity` batches are in memory besides the two being worked on.
template <class T>
class BoundedQueue {
public:
    // A capacity of 0 is raised to 1, since with 0 the first push would wait until the queue was
    // closed.
    explicit BoundedQueue(std::size_t capacity) : capacity_(std::max<std::size_t>(1, capacity)) {}
    struct Closed {};
    void push(T value) {
        std::unique_lock lock(mutex_);
        // close() must also end this wait, or a producer blocked on a full queue would never
        // notice that the consumer has stopped.
        notFull_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
        if (closed_) throw Closed{};
        items_.push_back(std::move(value));
        notEmpty_.notify_one();
    }
    T pop() {
        std::unique_lock lock(mutex_);
        // Waits for an item and does not look at closed_. The producer therefore has to finish
        // with an EndItem, and the consumer must not pop after calling close().
        notEmpty_.wait(lock, [&] { return !items_.empty(); });
        T v = std::move(items_.front());
        items_.pop_front();
        notFull_.notify_one();
        return v;
    }
    // The consumer gave up: the producer's next push throws Closed.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Batches still waiting are thrown away, as nobody will store them.
        items_.clear();
        notFull_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable notFull_, notEmpty_;
    std::deque<T> items_;
    std::size_t capacity_;
    bool closed_ = false;
};

struct ChannelsItem {
    std::vector<XMLTVChannel> channels;
};
struct ProgramsItem {
    std::vector<XMLTVProgram> programs;
};
// Last item of a parse. A null error means the whole file was read; otherwise the consumer
// rethrows the error on its own side.
struct EndItem {
    std::exception_ptr error;
    std::int64_t droppedPrograms = 0;
};
using Item = std::variant<ChannelsItem, ProgramsItem, EndItem>;

// What the store's side of an import counted.
struct ImportCounts {
    // channelsSeen includes the invalid channels and keptChannels does not. A channel listed twice
    // in the guide counts twice in both.
    std::int64_t channelsSeen = 0, keptChannels = 0, invalidChannels = 0;
    std::int64_t invalidPrograms = 0, unknownChannel = 0, recased = 0, stored = 0, batches = 0, parsed = 0;
    std::int64_t droppedStarts = 0;
    // Programmes whose channel was unknown when their batch was handled. Above zero, it makes the
    // commit check programmes against the channels table.
    std::int64_t unknownAtArrival = 0;
};

// An unreadable or missing file gives 0, so the download code treats it like an empty response.
std::int64_t fileSize(const std::filesystem::path& p) {
    std::error_code ec;
    auto s = std::filesystem::file_size(p, ec);
    return ec ? 0 : static_cast<std::int64_t>(s);
}

// Passes on at most one download report per 500 ms. With writes at 0, 200 and 600 ms, those at 0
// and 600 are reported; one that comes too early is dropped, not delayed, even if it is the last.
class ProgressDelegate : public network::URLSessionDelegate {
public:
    explicit ProgressDelegate(std::function<void(std::int64_t, std::optional<std::int64_t>)> report)
        : report_(std::move(report)) {}
    void didWriteData(network::URLSessionDownloadTask&, std::int64_t, std::int64_t total,
                      std::int64_t expected) override {
        auto now = dispatch::clock().now();
        {
            // The lock covers only the time check, so report_ runs without it and a slow handler
            // does not hold the mutex.
            std::lock_guard lock(mutex_);
            if (last_ && now - *last_ < std::chrono::milliseconds(500)) return;
            last_ = now;
        }
        // An expected size of zero or less is taken as unknown and passed on as nullopt.
        report_(total, expected > 0 ? std::optional<std::int64_t>(expected) : std::nullopt);
    }

private:
    std::function<void(std::int64_t, std::optional<std::int64_t>)> report_;
    std::mutex mutex_;
    std::optional<dispatch::Instant> last_;
};

// Shared by the long-lived session and the one built for a single insecure download, so both run
// with the same time limits.
network::URLSessionConfiguration sessionConfiguration() {
    auto c = network::URLSessionConfiguration::defaultConfiguration();
    c.timeoutIntervalForRequest = 90;
    c.timeoutIntervalForResource = 900;
    return c;
}

std::string readHead(const std::filesystem::path& p, std::size_t n) {
    std::ifstream in(p, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    // Cuts the buffer to the bytes really read: a shorter file gives a shorter string, and one
    // that cannot be opened gives an empty one.
    s.resize(static_cast<std::size_t>(in.gcount()));
    return s;
}

}  // namespace

void EPGSSLBypassDelegate::didReceiveChallenge(const network::URLAuthenticationChallenge& challenge,
                                               ChallengeCompletion completion) {
    const auto& space = challenge.protectionSpace;
    // The server's certificate is accepted without further checks only for the configured host,
    // compared without ASCII case, and the exact port. A challenge from another host, for instance
    // after a redirect, falls through to the default handling.
    if (space.authenticationMethod == network::URLProtectionSpace::authenticationMethodServerTrust &&
        space.serverTrust && lower(space.host) == lower(host_) && space.port == port_) {
        completion(network::URLSessionAuthChallengeDisposition::useCredential,
                   network::URLCredential::forTrust(*space.serverTrust));
        return;
    }
    completion(network::URLSessionAuthChallengeDisposition::performDefaultHandling, std::nullopt);
}

EPGUpdateService::EPGUpdateService(std::shared_ptr<EPGDatabase> database, std::optional<bool> strictValidation)
    : Actor("com.orvane.epg.update"), database_(std::move(database)), urlSession_(sessionConfiguration()) {
    // The parser and the channel validator must share the same strictness, so one value feeds
    // both. The factory captures it by value because it runs long after the constructor has
    // returned.
    bool strict = strictValidation.value_or(false);
    parserFactory_ = [strict] { return std::make_unique<XMLTVParser>(strict); };
    quickValidator_ = XMLTVModelValidator{strict};
}

std::optional<UpdateResult> EPGUpdateService::lastUpdateResult() const {
    std::lock_guard lock(mutex_);
    return lastUpdateResult_;
}

bool EPGUpdateService::isUpdating() const {
    std::lock_guard lock(mutex_);
    return isUpdating_;
}

// Fills in the fields every step has in common; byte and item counts keep their defaults until the
// caller sets them.
UpdateProgress EPGUpdateService::record(const EPGSourceConfig& source, UpdateStep step, double progress) {
    UpdateProgress p;
    p.sourceId = source.id;
    p.sourceName = source.name;
    p.currentStep = step;
    p.progress = progress;
    p.startTime = dispatch::clock().wallNow();
    return p;
}

void EPGUpdateService::report(UpdateProgress progress) {
    ProgressHandler handler;
    {
        std::lock_guard lock(mutex_);
        currentProgress_ = progress;
        // The handler is copied under the lock and called after it is released, so it may call
        // isUpdating() or lastUpdateResult() without blocking on mutex_.
        handler = progressHandler_;
    }
    if (handler) handler(progress);
}

// ---- download ------------------------------------------------------------------------------------

std::optional<std::string> EPGUpdateService::httpErrorDetail(const std::filesystem::path& body) {
    // Looks at the first 4096 bytes only. A JSON field is preferred, then plain text; an empty
    // body, an HTML page or binary data gives nullopt, and the error then carries just the status.
    std::string bytes = readHead(body, 4096);
    if (bytes.empty()) return std::nullopt;
    auto first300 = [](const std::string& s) {
        // 300 characters, cut at a UTF-8 boundary.
        std::size_t chars = 0, i = 0;
        // Counts the bytes that begin a character, so a two-byte letter counts once. The loop can
        // stop right after the 300th lead byte, and the next one takes in the rest of that
        // character.
        for (; i < s.size() && chars < 300; ++i)
            if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++chars;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        return s.substr(0, i);
    };
    // A parse failure is not an error here: the body, perhaps JSON cut off at 4096 bytes, is then
    // tried as plain text.
    try {
        auto json = foundation::JSONValue::parseIfValid(bytes);
        if (json && json->isObject()) {
            // The order is the priority. With both "error" and "message" holding text, "message"
            // wins; fields that are empty or not strings are passed over.
            for (const char* key : {"detail", "message", "error", "error_description", "reason"}) {
                const auto* v = json->objectValue()->find(key);
                if (v && v->isString() && !v->stringValue()->empty()) return first300(*v->stringValue());
            }
        }
    } catch (...) {
    }
    auto b = bytes.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::nullopt;
    auto e = bytes.find_last_not_of(" \t\r\n");
    std::string text = bytes.substr(b, e - b + 1);
    std::string l = lower(text);
    if (l.find("<html") != std::string::npos || l.find("<!doctype") != std::string::npos) return std::nullopt;
    // Walks the text as UTF-8 and counts the bytes that do not fit. The lead byte gives the
    // length: 0xC3 starts two bytes, 0xE2 three, 0xF0 four, while a stray continuation byte gives
    // 0 and counts as bad.
    int bad = 0;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + len <= text.size();
        for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (!ok) {
            ++bad;
            ++i;
        } else {
            i += len;
        }
    }
    // Up to two bad bytes are tolerated: a three-byte character cut at the 4096-byte limit leaves
    // one or two. More than that is taken as not being text.
    if (bad > 2) return std::nullopt;
    return first300(text);
}

// Returns the input path unchanged when the file is not gzip. Otherwise the compressed file is
// deleted and the new one belongs to the caller, who must go on with the returned path.
std::filesystem::path EPGUpdateService::decompressIfNeeded(const std::filesystem::path& file) {
    if (!GuideFileReader::hasGzipMagic(file)) return file;
    auto s = fileSize(file);
    say("[EPG] 📦 EPG file is gzip-compressed (" + std::to_string(s) + " bytes), streaming decompression to disk...");
    auto out = foundation::FileLocations::temporaryDirectory() /
               ("epg_decompressed_" + foundation::UUID::random().uuidString() + ".xml");
    gunzipFile(file, out);
    std::error_code ec;
    // Runs only once gunzipFile has returned, so an exception there leaves the compressed file in
    // place. A failed removal is ignored.
    std::filesystem::remove(file, ec);
    say("[EPG] 📦 Decompressed EPG: " + std::to_string(s) + " → " + std::to_string(fileSize(out)) +
        " bytes (streamed to disk)");
    return out;
}

// Returns a temporary file that the caller must delete. A failed attempt is repeated with growing
// pauses, except where a repeat is ruled out below; when no repeat is left, the last error is
// thrown.
dispatch::Task<std::filesystem::path> EPGUpdateService::downloadGuideFile(foundation::URL url, bool allowInsecureSSL,
                                                                          std::optional<std::string> userAgent) {
    co_await isolated();
    std::unique_ptr<network::URLSession> insecure;
    // Points to the shared session unless the insecure one replaces it. That one is owned by this
    // coroutine, so it lives through the retries and goes away with the call.
    network::URLSession* session = &urlSession_;
    if (allowInsecureSSL) {
        // The delegate compares port numbers, so a URL without one needs its scheme's default: 80
        // for http, otherwise 443.
        int port = url.port().value_or(url.scheme() == std::optional<std::string>("http") ? 80 : 443);
        insecure = std::make_unique<network::URLSession>(
            sessionConfiguration(), std::make_shared<EPGSSLBypassDelegate>(url.host().value_or(""), port));
        session = insecure.get();
    }
    std::shared_ptr<network::URLSessionDelegate> taskDelegate;
    bool hasHandler;
    {
        std::lock_guard lock(mutex_);
        // Without a handler no delegate is created and the download runs without progress
        // callbacks.
        hasHandler = static_cast<bool>(progressHandler_);
    }
    if (hasHandler) {
        std::string host = url.host().value_or("");
        taskDelegate = std::make_shared<ProgressDelegate>([this, host](std::int64_t r, std::optional<std::int64_t> x) {
            UpdateProgress p;
            p.sourceName = host;
            p.currentStep = UpdateStep::downloading;
            // The download fills the first 0.3 of the scale: 25 MB of 100 MB gives 0.075. Extra
            // bytes are capped at 0.3, and with an unknown size the value stays 0 while
            // bytesReceived still grows.
            p.progress =
                x ? 0.3 * std::min(static_cast<double>(r) / static_cast<double>(std::max<std::int64_t>(*x, 1)), 1.0)
                  : 0;
            p.startTime = dispatch::clock().wallNow();
            p.bytesReceived = r;
            p.bytesExpected = x;
            ProgressHandler handler;
            {
                std::lock_guard lock(mutex_);
                // The handler is read again for each report, so one that arrives after the update
                // has cleared it is dropped.
                handler = progressHandler_;
            }
            if (handler) handler(p);
        });
    }
    network::URLRequest request(url, network::URLRequestCachePolicy::reloadIgnoringLocalCacheData, 60);
    request.setValue(userAgent.value_or("orvane"), "User-Agent");

    for (int attempt = 1;; ++attempt) {
        // C++ does not allow co_await inside a catch handler, so the exception is kept here and
        // the pause before the next attempt happens outside.
        std::exception_ptr failure;
        try {
            auto [file, response] = co_await session->download(request, taskDelegate);
            // Deletes the downloaded body when a check below throws, so failed attempts leave no
            // files behind. The body must still exist when httpErrorDetail reads it.
            FileGuard guard{file};
            say("[EPG] 📡 EPG download response: status=" + std::to_string(response.statusCode()) +
                ", contentType=" + response.value("Content-Type").value_or("unknown") +
                ", finalURL=" + (response.url() ? response.url()->absoluteString() : url.absoluteString()));
            int status = response.statusCode();
            if (status < 200 || status > 299) throw EPGUpdateError::httpError(status, httpErrorDetail(file));
            if (fileSize(file) <= 0) throw EPGUpdateError::emptyResponse();
            // A gzip file, recognised by its first bytes 0x1F 0x8B, skips the HTML test, which
            // would be meaningless on compressed data. Other content is searched for HTML markers
            // in its first 512 bytes only.
            std::string head = readHead(file, 512);
            if (!(head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1F &&
                  static_cast<unsigned char>(head[1]) == 0x8B)) {
                std::string l = lower(head);
                if (l.find("<!doctype html") != std::string::npos || l.find("<html") != std::string::npos) {
                    say("[EPG] ⚠️ EPG download returned HTML instead of XML/gzip (likely a redirect landing page)");
                    throw EPGUpdateError::downloadFailed(
                        "Server returned an HTML page instead of EPG data. The EPG provider may be redirecting to a "
                        "download page that requires a browser.");
                }
            }
            // The random name keeps downloads apart. The ending is .xml even when the content is
            // still gzip, so later code must go by the content and not the name.
            auto target = foundation::FileLocations::temporaryDirectory() /
                          ("epg_" + foundation::UUID::random().uuidString() + ".xml");
            std::filesystem::rename(file, target);
            // The file now belongs to the caller under its new name, and the guard has nothing
            // left to delete.
            guard.path.clear();
            co_return target;
        } catch (...) {
            failure = std::current_exception();
        }
        // Attempts count from 1, so maxRetryAttempts is the total number of tries, not the number
        // of repeats after the first.
        bool retry = attempt < maxRetryAttempts;
        try {
            std::rethrow_exception(failure);
        } catch (const foundation::Error& e) {
            using foundation::URLError;
            // These three network errors end the download at once, without using up the remaining
            // attempts.
            if (foundation::isURLError(e, URLError::cannotConnectToHost) ||
                foundation::isURLError(e, URLError::notConnectedToInternet) ||
                foundation::isURLError(e, URLError::timedOut))
                retry = false;
        } catch (const EPGUpdateError& e) {
            // A 404 is final, while a 503 is tried again. An empty response or an HTML page is
            // also repeated, as neither is an httpError.
            if (e.kind() == EPGUpdateError::Case::httpError && e.statusCode() >= 400 && e.statusCode() <= 499)
                retry = false;
        } catch (...) {
        }
        if (!retry) std::rethrow_exception(failure);
        // The pause doubles with each attempt: baseRetryDelay times 1, 2, 4. A base of zero
        // repeats without pausing.
        double wait = baseRetryDelay * static_cast<double>(1 << (attempt - 1));
        if (wait > 0)
            co_await dispatch::sleep(
                std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(wait)));
    }
}

// ---- import --------------------------------------------------------------------------------------

dispatch::Task<std::pair<std::int64_t, std::int64_t>> EPGUpdateService::importSource(EPGSourceConfig source) {
    co_await isolated();
    report(record(source, UpdateStep::downloading, 0));
    auto file = co_await downloadGuideFile(source.url, source.allowInsecureSSL, source.userAgent);
    // Keeps the file until importFile is done and deletes it on success and failure alike.
    // importFile joins its parse thread before it ends, so nothing is still reading by then.
    FileGuard guard{file};
    co_return co_await importFile(source, file);
}

// Returns the numbers of channels kept and programmes stored. The file stays the caller's to
// delete.
dispatch::Task<std::pair<std::int64_t, std::int64_t>> EPGUpdateService::importFile(EPGSourceConfig source,
                                                                                   std::filesystem::path file) {
    co_await isolated();
    std::int64_t size = fileSize(file);
    say("[EPG] 📥 Downloaded " + std::to_string(size) + " bytes of EPG data to disk");
    co_await dispatch::yield();

    // Channel ids already in the database supply the spelling for programmes that come before
    // their channel. If they cannot be read the import goes on, with only the guide's own channels
    // to match against.
    std::unordered_set<std::string> stored;
    try {
        stored = co_await database_->readSync(&EPGDatabase::allChannelIds);
    } catch (...) {
    }
    {
        auto p = record(source, UpdateStep::parsing, 0.3);
        p.bytesReceived = size;
        p.bytesExpected = size;
        report(p);
    }

    auto queue = std::make_shared<BoundedQueue<Item>>(queueCapacity);
    // The parse thread uses this object through a raw pointer, so it must outlive the join below.
    auto parser = parserFactory_();
    std::int64_t batchSize = parseBatchSize;
    // The parse thread: reads the file and hands channels and batches over as they complete.
    dispatch::Thread parseThread("com.orvane.epg.parse", [queue, file, batchSize, p = parser.get()] {
        EndItem end;
        try {
            // Number of channels already sent by the callback. Whatever the parser has collected
            // beyond it is sent after parsing: 40 delivered out of 42 leaves the last two.
            std::size_t delivered = 0;
            XMLTVData data = p->parse(
                file, batchSize,
                [&](const std::vector<XMLTVChannel>& channels) {
                    delivered = channels.size();
                    queue->push(ChannelsItem{channels});
                },
                [&](std::vector<XMLTVProgram>& batch) {
                    queue->push(ProgramsItem{std::move(batch)});
                    // A moved-from vector has no guaranteed content, so it is cleared before the
                    // parser fills it again.
                    batch.clear();
                });
            // Channels listed after the first programme.
            if (data.channels.size() > delivered)
                queue->push(ChannelsItem{std::vector<XMLTVChannel>(
                    data.channels.begin() + static_cast<std::ptrdiff_t>(delivered), data.channels.end())});
            end.droppedPrograms = p->droppedProgramCount();
        } catch (const BoundedQueue<Item>::Closed&) {
            // The consumer closed the queue because it had failed itself, so it no longer waits
            // for an EndItem.
            return;
        } catch (...) {
            // An exception cannot cross threads by itself; it travels in the EndItem and is
            // rethrown on the store's side.
            end.error = std::current_exception();
        }
        // The queue may be closed at this point too, and an exception leaving the thread function
        // would end the process.
        try {
            queue->push(std::move(end));
        } catch (const BoundedQueue<Item>::Closed&) {
        }
    });

    // The store's side, on its executor, which owns the write connection.
    co_await dispatch::hop(database_->executor());
    ImportCounts counts;
    std::exception_ptr failure;
    std::unordered_set<std::string> known;
    std::unordered_map<std::string, std::string> canonical;
    // Maps the lower-case id to the stored spelling. If two stored ids differ only by case,
    // emplace keeps whichever comes first in the set.
    for (const auto& id : stored) {
        std::string l = asciiLower(id);
        known.insert(l);
        canonical.emplace(l, id);
    }
    try {
        auto replace = database_->beginSourceReplace(source.id);
        // Declared outside the loop so that its memory is reused from batch to batch.
        std::vector<XMLTVProgram> kept;
        while (true) {
            Item item = queue->pop();
            if (auto* c = std::get_if<ChannelsItem>(&item)) {
                std::vector<XMLTVChannel> valid;
                for (auto& ch : c->channels) {
                    ++counts.channelsSeen;
                    auto issues = quickValidator_.validateChannel(ch);
                    // Only an issue of severity error rejects a channel; a channel with lesser
                    // issues is kept.
                    auto error = std::find_if(issues.begin(), issues.end(), [](const ValidationIssue& i) {
                        return i.severity == ValidationSeverity::error;
                    });
                    if (error != issues.end()) {
                        // Rejected channels are all counted but only the first ten are logged, so
                        // a broken guide does not flood the log.
                        if (++counts.invalidChannels <= 10)
                            say("[EPG] ⚠️ Skipping invalid channel (ID: '" + ch.id + "', Name: '" +
                                (ch.displayName.empty() ? std::string("No Display Name") : ch.displayName) +
                                "'): " + issues.front().message);
                        continue;
                    }
                    std::string l = asciiLower(ch.id);
                    known.insert(l);
                    // The guide's spelling replaces an older one from the database, because this
                    // is the id being upserted. Programmes handled from here on follow it.
                    canonical[l] = ch.id;
                    valid.push_back(std::move(ch));
                }
                counts.keptChannels += static_cast<std::int64_t>(valid.size());
                replace->upsertChannels(valid);
            } else if (auto* b = std::get_if<ProgramsItem>(&item)) {
                ++counts.batches;
                counts.parsed += static_cast<std::int64_t>(b->programs.size());
                kept.clear();
                for (auto& p : b->programs) {
                    std::string l = asciiLower(p.channelId);
                    // The first rule broken gives the logged reason. A programme whose end equals
                    // its start is rejected as well, since the end must lie strictly later.
                    const char* reason = nullptr;
                    if (p.channelId.empty())
                        reason = "Program channel ID is empty";
                    else if (p.title.empty())
                        reason = "Program title is empty";
                    else if (!(p.endTime > p.startTime))
                        reason = "Program end time is not after start time";
                    if (reason) {
                        if (++counts.invalidPrograms <= 10)
                            say("[EPG] ⚠️ Skipping invalid program (Title: '" +
                                (p.title.empty() ? std::string("No Title") : p.title) + "', ChannelID: '" +
                                p.channelId + "'): " + reason);
                        continue;
                    }
                    // A channel the guide lists later is not known yet: the programme is stored
                    // as it stands and the commit drops it when no channel of that id came.
                    auto it = canonical.find(l);
                    if (it == canonical.end())
                        ++counts.unknownAtArrival;
                    else if (it->second != p.channelId) {
                        // Rewrites the id to the channel's spelling: with channel "News.uk" known,
                        // a programme for "news.UK" is stored under "News.uk".
                        p.channelId = it->second;
                        ++counts.recased;
                    }
                    kept.push_back(std::move(p));
                }
                if (!kept.empty()) {
                    // Stored in the guide's own order: the secondary indexes are built once at the
                    // commit, and a guide listed channel by channel extends the id index at its end.
                    replace->insertPrograms(kept);
                    counts.stored += static_cast<std::int64_t>(kept.size());
                }
                // Storing moves from 0.5 towards 0.9 without reaching it, as the number of batches
                // is not known beforehand: 0.7 after the first batch, 0.8 after the third.
                auto p = record(source, UpdateStep::storing,
                                0.5 + 0.4 * (1.0 - 1.0 / static_cast<double>(counts.batches + 1)));
                p.channelsProcessed = counts.keptChannels;
                p.programsProcessed = counts.stored;
                report(p);
            } else {
                auto& end = std::get<EndItem>(item);
                // Thrown inside the try, so a parse error takes the same way out as a database
                // error and the commit is not reached.
                if (end.error) std::rethrow_exception(end.error);
                counts.droppedStarts = end.droppedPrograms;
                break;
            }
        }
        // Both checks come before the commit, so a guide without a usable channel is not committed
        // in place of the source's data.
        if (counts.channelsSeen == 0) throw EPGUpdateError::validationFailed("No channels found in XMLTV data");
        if (counts.keptChannels == 0) throw EPGUpdateError::validationFailed("No valid channels after validation");
        // Only programmes that came before their channel need the check against the channels table.
        counts.unknownChannel = replace->commit(counts.unknownAtArrival > 0);
        // commit returns how many programmes it dropped for lack of a channel; they were counted
        // when inserted. With 1000 inserted and 20 dropped, 980 remain.
        counts.stored -= counts.unknownChannel;
    } catch (...) {
        failure = std::current_exception();
        // Must come before the join: a parse thread waiting on a full queue would otherwise never
        // end, and the join would wait for it forever.
        queue->close();
    }
    // Reached on success and failure alike, because the thread still uses the parser owned by this
    // coroutine.
    parseThread.join();
    co_await isolated();
    // Rethrown only after the thread has ended and the coroutine is back on its own executor.
    if (failure) std::rethrow_exception(failure);

    say("[EPG] 📺 Parsed " + std::to_string(counts.channelsSeen) + " channels, " + std::to_string(counts.batches) +
        " program batches (Total programs: " + std::to_string(counts.parsed) + ")");
    if (counts.invalidChannels > 0)
        say("[EPG] ⚠️ Filtered out " + std::to_string(counts.invalidChannels) + " invalid channels");
    say("[EPG] 📺 Inserted " + std::to_string(counts.keptChannels) + " validated channels from " + source.name);
    if (counts.batches >= 1) {
        if (counts.invalidPrograms > 0)
            say("[EPG] ⚠️ Filtered out " + std::to_string(counts.invalidPrograms) + " invalid programs from " +
                source.name);
        if (counts.unknownChannel > 0)
            say("[EPG] ⚠️ Filtered out " + std::to_string(counts.unknownChannel) +
                " programs with invalid channel references from " + source.name);
        if (counts.recased > 0)
            say("[EPG] ℹ️ Canonicalized channel_id case on " + std::to_string(counts.recased) + " programs from " +
                source.name + " to match the channels table");
    }
    if (counts.droppedStarts > 0)
        say("[EPG] ⚠️ Dropped " + std::to_string(counts.droppedStarts) +
            " programs without a readable start time from " + source.name);
    say("[EPG] ✅ EPG processing complete for " + source.name + ": " + std::to_string(counts.keptChannels) +
        " channels, " + std::to_string(counts.stored) + " programs");
    co_return std::make_pair(counts.keptChannels, counts.stored);
}

// ---- full update ---------------------------------------------------------------------------------

dispatch::Task<UpdateResult> EPGUpdateService::performFullUpdate(std::vector<EPGSourceConfig> sources,
                                                                 ProgressHandler progressHandler) {
    co_await isolated();
    {
        std::lock_guard lock(mutex_);
        // The flag is tested and set under one lock, so of two simultaneous calls only one goes
        // on. The other throws before touching the handler or progress of the running update.
        if (isUpdating_) throw EPGUpdateError::updateInProgress();
        isUpdating_ = true;
        UpdateProgress start;
        start.sourceName = "Initializing";
        start.startTime = dispatch::clock().wallNow();
        currentProgress_ = start;
        progressHandler_ = std::move(progressHandler);
    }
    std::vector<EPGSourceConfig> enabled;
    for (auto& s : sources)
        if (s.isEnabled) enabled.push_back(s);
    // Named values: g++ 12 cannot build initializer lists inside a coroutine.
    std::map<std::string, std::string> metadata;
    metadata["source_count"] = std::to_string(enabled.size());
    auto token = co_await BackgroundProcessTracker::shared().startProcess(
        "EPG Full Update (Service)", BackgroundProcessTracker::Category::epg, metadata);
    co_await isolated();

    std::int64_t channels = 0, programs = 0;
    std::map<foundation::UUID, std::string> sourceErrors;
    std::exception_ptr lastError, finalError;
    const std::size_t n = enabled.size();
    // Having no enabled source is an error, but it does not throw here: the loop and the cleanup
    // are skipped and the common ending still resets the state.
    if (n == 0) finalError = std::make_exception_ptr(EPGUpdateError::noEnabledSources());
    for (std::size_t i = 0; i < n && !finalError; ++i) {
        const auto& source = enabled[i];
        // Holds the source's failure outside the handler, because dealing with it needs co_await.
        std::exception_ptr e;
        try {
            auto [c, p] = co_await importSource(source);
            channels += c;
            programs += p;
            // Works on a copy, so the time of the update and the cleared error are written to the
            // database without changing the list in use.
            auto saved = source;
            saved.lastUpdated = dispatch::clock().wallNow();
            saved.lastError.reset();
            co_await database_->saveSource(saved);
            co_await isolated();
            // The sources share 0.8 of the scale equally, and a finished one reports 85 % of its
            // share. With two sources the values are 0.34 and 0.74.
            double w = 0.8 / static_cast<double>(n);
            auto r = record(source, UpdateStep::storing, std::min(w * 0.85 + w * static_cast<double>(i), 0.8));
            r.channelsProcessed = channels;
            r.programsProcessed = programs;
            r.totalEstimated = programs;
            report(r);
            continue;
        } catch (...) {
            e = std::current_exception();
        }
        // The exception may have come up while another executor was running, so the coroutine
        // returns to its own before going on.
        co_await isolated();
        std::string description = describeError(e);
        say("[EPG] ❌ EPG update failed for " + source.name + ": " + description);
        sourceErrors[source.id] = description;
        lastError = e;
        // Only the store's own result codes say the file is damaged; text from elsewhere (a
        // server's error body) never does.
        bool corrupt = false;
        try {
            std::rethrow_exception(e);
        } catch (const EPGDatabaseError& d) {
            corrupt = d.isCorruption();
        } catch (...) {
        }
        // A damaged database would fail the remaining sources too, so the loop ends here.
        // finalError is set whether or not the reset works, which also skips the cleanup.
        if (corrupt) {
            try {
                co_await database_->resetDatabase();
                finalError = std::make_exception_ptr(EPGUpdateError::databaseCorruption(
                    "Database reset triggered after corruption while storing " + source.name));
            } catch (...) {
                finalError = std::current_exception();
            }
            co_await isolated();
            break;
        }
        try {
            auto saved = source;
            saved.lastError = description;
            co_await database_->saveSource(saved);
        } catch (...) {
            // If even the error text cannot be saved, the database is not usable and the loop
            // condition ends the update.
            finalError = std::current_exception();
        }
        co_await isolated();
    }
    if (!finalError) {
        say("[EPG] 💾 Stored EPG data: " + std::to_string(channels) + " channels, " + std::to_string(programs) +
            " programs");
        UpdateProgress r;
        r.sourceName = "Cleanup";
        r.currentStep = UpdateStep::cleanup;
        r.progress = 0.95;
        r.startTime = dispatch::clock().wallNow();
        r.channelsProcessed = channels;
        r.programsProcessed = programs;
        r.totalEstimated = programs;
        report(r);
        try {
            // 3 * 86400 s is three days: programmes that ended earlier than that are removed. This
            // comes before the orphan search, so channels emptied by it are found as well.
            co_await database_->deleteProgramsEndedBefore(dispatch::clock().wallNow() - 3 * 86400.0);
            // Removing orphan channels is optional: a failure is ignored, whereas one in the
            // deletion above or in reclaimSpace fails the update.
            try {
                auto removed = co_await database_->deleteOrphanChannels();
                if (removed > 0)
                    say("[EPG] 🧹 Removed " + std::to_string(removed) + " orphan channel(s) with no programs");
            } catch (...) {
            }
            say("[EPG] 🧹 Reclaiming storage...");
            co_await database_->reclaimSpace();
            say("[EPG] ✅ Storage reclaimed");
        } catch (...) {
            finalError = std::current_exception();
        }
        co_await isolated();
        // Per-source errors fail the whole update only if nothing was stored by any source. One
        // success out of three is still a success.
        if (!finalError && channels == 0 && programs == 0 && !sourceErrors.empty()) {
            // A single error is passed on as it is and keeps its type; several are joined into one
            // downloadFailed text.
            if (sourceErrors.size() == 1) {
                finalError = lastError;
            } else {
                std::string joined;
                for (const auto& [id, text] : sourceErrors) joined += (joined.empty() ? "" : ", ") + text;
                finalError = std::make_exception_ptr(
                    EPGUpdateError::downloadFailed("No EPG data stored. Source errors: " + joined));
            }
        }
    }
    UpdateResult result;
    result.type = UpdateType::full;
    result.sourceErrors = sourceErrors;
    {
        std::lock_guard lock(mutex_);
        result.duration = currentProgress_ ? dispatch::clock().wallNow() - currentProgress_->startTime : 0;
    }
    if (finalError) {
        result.success = false;
        // The counts are left at their defaults on failure, even if some sources had been stored
        // before it.
        result.error = finalError;
    } else {
        result.success = true;
        result.channelsUpdated = channels;
        result.programsUpdated = programs;
        result.sourcesProcessed = static_cast<std::int64_t>(n);
    }
    co_await BackgroundProcessTracker::shared().endProcess(token);
    co_await isolated();
    {
        std::lock_guard lock(mutex_);
        // Reset after both outcomes, or each later update would be refused as already running.
        // Dropping the handler also releases whatever it captured.
        isUpdating_ = false;
        currentProgress_.reset();
        lastUpdateResult_ = result;
        progressHandler_ = nullptr;
    }
    // The failed result is already kept in lastUpdateResult_, so it can be read there although the
    // caller receives the exception.
    if (finalError) std::rethrow_exception(finalError);
    co_return result;
}

}  // namespace orvane
