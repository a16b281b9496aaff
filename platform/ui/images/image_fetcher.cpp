/*
 * Fetches picture bytes for an address and reports data or an error through one completion. Data
 * addresses and unsupported schemes are answered inside fetch itself; http and https go through
 * one shared session. For those, a Fetch record registered under the task's identifier gathers the
 * body as delegate calls arrive, and is removed when the task completes. When a limit or a bad
 * status stops a transfer, the reason is stored in the record first, so the completion reports
 * that reason and not the cancellation it causes.
 */
#include "platform/ui/images/image_fetcher.h"

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "platform/dispatch/executor.h"
#include "platform/network/url_session.h"

namespace ui::images {

foundation::Error imageURLError(int code, const foundation::URL& url, const std::string& description) {
    return foundation::Error(foundation::URLError::errorDomain, code,
                             {{foundation::Error::localizedDescriptionKey, description},
                              {foundation::Error::failingURLStringKey, url.string()}});
}

// Splits at the first comma: what comes before describes the data, what follows is the body,
// either percent-encoded or base64. So "data:,a%20b" has an empty description and yields the three
// bytes of "a b".
std::optional<foundation::Data> decodeDataURL(const std::string& text) {
    // data:[<mediatype>][;base64],<data>
    if (text.size() < 5 || text.compare(0, 5, "data:") != 0) return std::nullopt;
    auto comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    std::string meta = text.substr(5, comma - 5);
    bool base64 = meta.size() >= 7 && meta.compare(meta.size() - 7, 7, ";base64") == 0;
    std::string body = text.substr(comma + 1);
    std::vector<std::uint8_t> out;
    if (!base64) {
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '%') {
                // Both hex digits must be present: in "%4" the index i + 2 is 2, equal to the
                // length, so the address is rejected.
                if (i + 2 >= body.size()) return std::nullopt;
                auto hex = [](char c) -> int {
                    if (c >= '0' && c <= '9') return c - '0';
                    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                    return -1;
                };
                int hi = hex(body[i + 1]), lo = hex(body[i + 2]);
                if (hi < 0 || lo < 0) return std::nullopt;
                out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
                i += 2;
            } else {
                out.push_back(static_cast<std::uint8_t>(body[i]));
            }
        }
        return foundation::Data(std::move(out));
    }
    // acc collects six bits per character, and bits counts those not yet written out. For "TQ==",
    // T is 19 and Q is 16, so acc is 1232 with 12 bits; shifting right by 4 gives 77, the letter
    // M. The 4 leftover bits are dropped, so missing padding is accepted as well.
    std::uint32_t acc = 0;
    int bits = 0, pad = 0;
    for (char c : body) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+' || c == '-')
            v = 62;
        else if (c == '/' || c == '_')
            v = 63;
        else if (c == '=') {
            ++pad;
            continue;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        else
            return std::nullopt;
        if (pad) return std::nullopt;  // data after padding
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    return foundation::Data(std::move(out));
}

namespace {

// Routes the session's delegate calls to the fetch they belong to.
class Router final : public network::URLSessionDelegate {
public:
    struct Fetch {
        foundation::URL url;
        std::size_t maxBytes;
        ImageFetcher::Completion done;
        std::vector<std::uint8_t> body;
        std::optional<foundation::Error> error;
    };
    // Must run before the task is resumed, or its first delegate calls would find no record.
    void add(std::uint64_t id, std::shared_ptr<Fetch> f) {
        std::lock_guard lock(mutex_);
        fetches_[id] = std::move(f);
    }
    // Returns shared ownership, so the record stays alive after the lock is released. The mutex
    // guards the map, not the contents of a record.
    std::shared_ptr<Fetch> find(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        auto it = fetches_.find(id);
        return it == fetches_.end() ? nullptr : it->second;
    }
    // Finds and removes under one lock, so a second completion for the same task gets nothing and
    // done can't run twice.
    std::shared_ptr<Fetch> take(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        auto it = fetches_.find(id);
        if (it == fetches_.end()) return nullptr;
        auto f = it->second;
        fetches_.erase(it);
        return f;
    }

    void didReceiveResponse(network::URLSessionDataTask& task, const network::HTTPURLResponse& response,
                            std::function<void(network::URLSessionResponseDisposition)> completion) override {
        auto f = find(task.taskIdentifier());
        if (f && response.statusCode() >= 400) {
            f->error = imageURLError(foundation::URLError::badServerResponse, f->url,
                                     "The server answered " + std::to_string(response.statusCode()));
            return completion(network::URLSessionResponseDisposition::cancel);
        }
        // Refuses early when the server announces too large a body. A length of zero or less says
        // nothing useful, and a negative one would turn huge in the cast, so those cases are left
        // to the running count in didReceiveData.
        if (f && response.expectedContentLength() > 0 &&
            static_cast<std::size_t>(response.expectedContentLength()) > f->maxBytes) {
            f->error = imageURLError(foundation::URLError::dataLengthExceedsMaximum, f->url,
                                     "The picture is larger than allowed");
            return completion(network::URLSessionResponseDisposition::cancel);
        }
        completion(network::URLSessionResponseDisposition::allow);
    }
    void didReceiveData(network::URLSessionDataTask& task, const foundation::Data& data) override {
        auto f = find(task.taskIdentifier());
        // Chunks that still arrive after a failure are ignored.
        if (!f || f->error) return;
        // Checked before appending, so the body never grows beyond maxBytes; a body of exactly
        // maxBytes passes.
        if (f->body.size() + data.size() > f->maxBytes) {
            f->error = imageURLError(foundation::URLError::dataLengthExceedsMaximum, f->url,
                                     "The picture is larger than allowed");
            f->body.clear();
            task.cancel();
            return;
        }
        f->body.insert(f->body.end(), data.bytes().begin(), data.bytes().end());
    }
    void didCompleteWithError(network::URLSessionTask& task, const std::optional<foundation::Error>& error) override {
        auto f = take(task.taskIdentifier());
        if (!f) return;
        // The stored error comes first, because the session's own error may merely say that the
        // task was cancelled.
        if (f->error) return f->done(std::nullopt, f->error);
        if (error) return f->done(std::nullopt, error);
        f->done(foundation::Data(std::move(f->body)), std::nullopt);
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<Fetch>> fetches_;
};

// Holds the task weakly: keeping the handle doesn't keep the task alive, and cancelling after the
// task is gone does nothing.
class TaskHandle final : public FetchHandle {
public:
    explicit TaskHandle(std::weak_ptr<network::URLSessionDataTask> t) : task_(std::move(t)) {}
    void cancel() override {
        if (auto t = task_.lock()) t->cancel();
    }

private:
    std::weak_ptr<network::URLSessionDataTask> task_;
};

// Returned when done has already run inside fetch, leaving nothing to cancel.
class NoHandle final : public FetchHandle {
public:
    void cancel() override {}
};

struct SessionBundle {
    std::shared_ptr<Router> router = std::make_shared<Router>();
    dispatch::SerialExecutor queue{"orvane.images.network"};
    std::unique_ptr<network::URLSession> session;
};

// Built on first use; the language makes that initialization thread-safe. The bundle is never
// deleted, so the router and the queue, which the session holds by raw pointer, stay valid until
// the process ends.
SessionBundle& sharedBundle() {
    static SessionBundle* b = [] {
        auto* s = new SessionBundle;
        s->session = std::make_unique<network::URLSession>(network::URLSessionConfiguration::defaultConfiguration(),
                                                           s->router, &s->queue);
        return s;
    }();
    return *b;
}

}  // namespace

std::shared_ptr<FetchHandle> NetworkImageFetcher::fetch(const foundation::URL& url, std::size_t maxBytes,
                                                        Completion done) {
    std::string scheme = url.scheme().value_or("");
    // Schemes are case-insensitive, so "HTTPS" must match too. The cast to unsigned char is needed
    // because tolower is undefined for negative values.
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // On this path done runs before fetch returns, so a caller must not hold a lock that done
    // needs, nor expect to have the handle yet.
    if (scheme == "data") {
        auto data = decodeDataURL(url.string());
        if (!data)
            done(std::nullopt, imageURLError(foundation::URLError::badURL, url, "The data address is malformed"));
        else if (data->size() > maxBytes)
            done(std::nullopt, imageURLError(foundation::URLError::dataLengthExceedsMaximum, url,
                                             "The picture is larger than allowed"));
        else
            done(std::move(data), std::nullopt);
        return std::make_shared<NoHandle>();
    }
    if (scheme != "http" && scheme != "https") {
        done(std::nullopt, imageURLError(foundation::URLError::unsupportedURL, url,
                                         "Pictures load only from http, https and data addresses"));
        return std::make_shared<NoHandle>();
    }
    auto& b = sharedBundle();
    auto task = b.session->dataTask(network::URLRequest(url));
    auto f = std::make_shared<Router::Fetch>();
    f->url = url;
    f->maxBytes = maxBytes;
    f->done = std::move(done);
    // The record is complete and registered before resume, since delegate calls may start on
    // another thread straight away.
    b.router->add(task->taskIdentifier(), f);
    task->resume();
    return std::make_shared<TaskHandle>(task);
}

}  // namespace ui::images
