/*
 * Runs HTTP transfers with libcurl on one network thread per session and reports to a delegate, a
 * completion handler or a coroutine. Public calls change mutex-guarded task state and post
 * commands; on the network thread startTask, startHop, curl's callbacks, onDone and finish then
 * carry the task along. Redirects are followed here, one curl transfer per hop, so that the
 * delegate can be asked in between. Its answers come back as posted commands. TransferState
 * belongs to the network thread, and a task is completed at most once, by finish or by resume when
 * the session has gone.
 */
#include "platform/network/url_session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include <curl/curl.h>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/thread.h"
#include "platform/foundation/file_locations.h"
#include "platform/network/transfer_error.h"
#include "platform/network/trust_pin.h"
#include "platform/oslog/logger.h"

namespace network {

namespace detail {

using foundation::URLError;

namespace {

// Built on first use, so the order of static initialization between files doesn't matter, and the
// language makes that first construction thread-safe.
const oslog::Logger& log() {
    static const oslog::Logger logger("com.orvane.platform", "URLSession");
    return logger;
}

// curl has to be set up before its other calls. Each SessionCore constructor comes through here,
// and call_once makes a second one wait until the first has done the work.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return headerNameEquals(a, b); }

// The result points into the caller's bytes and is valid only as long as they are. A string of
// nothing but blanks gives an empty view.
std::string_view trimView(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    // Line ends are cut here but not at the front, because a header line carries them only at its
    // end.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// 300 and 304 are left out, so an answer with either is final even if it has a Location field.
bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// False for a URL without a scheme. The task's first URL, a Location target and a request returned
// by the delegate are each tested with this before curl gets them.
bool isHTTPScheme(const foundation::URL& url) {
    const auto& scheme = url.scheme();
    return scheme && (equalsIgnoringCase(*scheme, "http") || equalsIgnoringCase(*scheme, "https"));
}

// The key under which an approved certificate is remembered. The default port is filled in: https
// on host a gives "a:443" and http gives "a:80". The scheme itself is not part of the key, so
// sameOrigin has to compare it separately.
std::string originOf(const foundation::URL& url) {
    bool https = url.scheme() && equalsIgnoringCase(*url.scheme(), "https");
    return url.host().value_or("") + ":" + std::to_string(url.port().value_or(https ? 443 : 80));
}

// Scheme, host and port: credentials given for one origin are never sent to another.
bool sameOrigin(const foundation::URL& a, const foundation::URL& b) {
    auto scheme = [](const foundation::URL& u) {
        std::string s = u.scheme().value_or("");
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    auto host = [](const foundation::URL& u) {
        std::string s = u.host().value_or("");
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // originOf adds the port with its default, so https on host a matches https on a:443, while
    // http on a:443 still differs by scheme.
    return scheme(a) == scheme(b) && host(a) == host(b) && originOf(a) == originOf(b);
}

// Dates in the metrics come from the system's wall clock even when the session was given another
// clock. Timeouts and the task's duration use the session's clock instead.
double wallNow() {
    using namespace std::chrono;
    // Seconds since 2001-01-01 00:00:00 UTC.
    return duration<double>(system_clock::now().time_since_epoch()).count() - 978307200.0;
}

}  // namespace

// What a finished task hands to its completion handler or awaiting coroutine.
struct TaskOutcome {
    // On success either data or file is set, depending on the kind of task. On failure both stay
    // empty, but response can still be there if a final head arrived before the error.
    std::optional<foundation::Data> data;
    std::optional<std::filesystem::path> file;
    std::optional<HTTPURLResponse> response;
    std::optional<foundation::Error> error;
};

// Per-task state touched only by the session's network thread.
struct TransferState {
    // One handle serves the task's hops in turn: startHop resets it and detachEasy frees it.
    CURL* easy = nullptr;
    // curl keeps only the pointer to this list, so it may be freed only once the handle is reset
    // or cleaned up.
    curl_slist* headerList = nullptr;
    // curl writes into this during the transfer, so it has to live as long as the handle uses it.
    // startHop empties it so that an earlier hop's text can't turn up in a later error.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // True from curl_multi_add_handle until the handle is removed. Pausing and the idle timeout
    // apply only in that span.
    bool inMulti = false;
    // Set once, by finish. Delegate answers and cancels that arrive later look at it and do
    // nothing.
    bool finished = false;

    // The head of the hop being read.
    int status = 0;
    std::string version;
    HTTPHeaderFields headers;
    bool sawStatusLine = false;
    std::vector<std::string> setCookieFields;  // each as it arrived: folding would break dates

    // While set, body bytes go to redirectBody rather than to the task, since they matter only if
    // the redirect ends up not being followed.
    bool hopIsRedirect = false;
    std::optional<HTTPURLResponse> hopResponse;
    std::string redirectBody;
    bool waitingForRedirectDecision = false;
    int redirectCount = 0;

    // A transfer that curl calls successful without this having been set is reported as
    // badServerResponse.
    bool finalHeadSeen = false;
    // Set from the final head until the delegate answers didReceiveResponse. Body bytes are held
    // back and completion is put off in that time.
    bool awaitingDisposition = false;
    bool pausedForDisposition = false;
    // The transfer ended while the delegate was still deciding; onDisposition completes the task
    // in its place.
    bool deferredDone = false;
    // The body of a redirect that is not followed, kept until the delegate allows the response.
    std::string deferredBody;
    bool userSuspended = false;
    // The pause state curl is in now. updatePause compares it with the wanted state, so code that
    // pauses by a callback's return value must set it as well.
    bool transferPaused = false;
    bool waitingForDelegate = false;        // paused until the delegate has taken the queued body bytes
    std::optional<std::int64_t> bodyLimit;  // the request's or the session's cap

    // "host:port" the delegate accepted for this task, with the pin of the approved leaf's public
    // key: verification is off for that origin, so the pin is what keeps another server out.
    std::vector<std::pair<std::string, std::string>> trustedOrigins;
    std::vector<std::string> probedChain;  // PEM, leaf first, as the probe saw it
    // Keeps a further verification failure from starting another probe. An approval clears it
    // again.
    bool trustAsked = false;
    bool probing = false;
    CURL* probeEasy = nullptr;  // a handshake-only transfer that collects the server's chain
    bool waitingForChallenge = false;
    // The verdict and text of the real transfer's failure. The probe runs with verification off
    // and can't supply them, yet they are needed if the delegate does not approve.
    long failedVerifyResult = 0;
    std::string failedVerifyText;

    // Why one of our own callbacks stopped the transfer. curl then reports only that a callback
    // refused data, so onDone looks here first.
    std::optional<int> abortCode;
    dispatch::Clock* clock = nullptr;  // the session's
    dispatch::Instant taskStart;
    // Moved forward by headers, body bytes, upload reads and changed progress counts, and when a
    // pause ends. The idle deadline is this plus idleTimeout.
    dispatch::Instant lastActivity;
    double idleTimeout = 60;
    double resourceTimeout = 7 * 24 * 3600.0;

    foundation::Data body;
    // The download's temporary file, -1 when there is none. detachEasy closes it, before finish
    // hands the path on.
    int fd = -1;
    std::filesystem::path file;
    std::FILE* uploadFile = nullptr;
    foundation::Data requestBody;  // the hop's body, alive while curl sends it
    // uploadData and uploadPath stay in TaskImpl for the task's whole life, so this flag is what
    // keeps hops after a switch to GET or HEAD from sending them.
    bool dropUploadBody = false;
    // curl's running totals at the last progress call. They count within one hop, so startHop sets
    // them back to 0.
    curl_off_t lastUploaded = 0;
    curl_off_t lastDownloaded = 0;

    URLSessionTaskMetrics metrics;
    double hopStartWall = 0;
};

// In delegate mode body bytes are passed on as they come; in collect mode they are gathered for
// one outcome. A delegate of a collect task is still told of redirects, sent bytes, download
// writes and metrics, but not asked about the response or told of completion.
enum class DeliveryMode { delegate, collect };

// Progress waiting for the delegate executor. At most one job per kind is queued for a task: later
// events add to what it will hand over, so a fast transfer cannot flood the executor.
struct PendingEvents {
    // Shared by the network thread, which adds, and the delegate executor, which drains. It is
    // separate from TaskImpl::mutex, which guards the task's public state.
    std::mutex mutex;
    foundation::Data data;  // body bytes not yet handed to didReceiveData
    bool dataJobQueued = false;
    bool transferWaits = false;  // the network thread paused the transfer until `data` drains
    // written adds up between jobs and is set to 0 when one takes it, while the two totals just
    // hold the latest values. sentDelta below works the same way.
    std::int64_t written = 0, writtenTotal = 0, writtenExpected = -1;
    bool writeJobQueued = false;
    std::int64_t sentDelta = 0, sentTotal = 0, sentExpected = 0;
    bool sendJobQueued = false;
};

// Body bytes queued for a delegate past which the transfer pauses until the delegate catches up.
constexpr std::size_t kMaximumQueuedBodyBytes = 4 << 20;
// What a known Content-Length reserves up front; the rest grows as bytes really arrive.
constexpr std::int64_t kMaximumBodyReserve = 1 << 20;

// Everything behind a public task. Fields above `mutex` are filled in before the task is handed
// out, except pending, which has its own lock. Those from onFinish to maximumBodyLength need
// `mutex`, the atomics can be read from any thread, and x is for the network thread.
struct TaskImpl {
    std::uint64_t identifier = 0;
    URLSessionTask::Kind kind = URLSessionTask::Kind::data;
    URLRequest originalRequest;
    // Weak, so a task the caller holds on to doesn't keep its session alive; each use has to lock
    // it and cope with null.
    std::weak_ptr<SessionCore> session;
    DeliveryMode mode = DeliveryMode::delegate;
    std::optional<foundation::Data> uploadData;
    std::optional<std::filesystem::path> uploadPath;
    PendingEvents pending;

    mutable std::mutex mutex;
    // Collect mode: runs with the outcome (on the network thread, or in resume() for a task whose
    // session has gone). Guarded by `mutex`.
    std::function<void(TaskOutcome)> onFinish;
    std::optional<std::string> description;
    URLRequest currentRequest;
    std::optional<HTTPURLResponse> response;
    std::optional<foundation::Error> error;
    URLSessionTask::State state = URLSessionTask::State::suspended;
    // Tells the first resume, which starts the task, from later ones, which only lift the pause.
    bool started = false;
    std::shared_ptr<URLSessionDelegate> taskDelegate;
    std::function<void(std::int64_t, std::int64_t)> bytesObserver;
    std::optional<std::int64_t> maximumBodyLength;

    std::atomic<std::int64_t> received{0};
    // -1 means the length is unknown, as with a compressed body.
    std::atomic<std::int64_t> expected{-1};
    std::atomic<std::int64_t> sent{0};
    std::atomic<std::int64_t> expectedSend{0};

    TransferState x;
};

using TaskPtr = std::shared_ptr<URLSessionTask>;

// The engine behind URLSession. It is held by shared_ptr so that tasks, the timer and delegate
// answers can keep weak references and find out when it has gone.
class SessionCore : public std::enable_shared_from_this<SessionCore> {
public:
    SessionCore(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                dispatch::Executor* delegateExecutor)
        : config(std::move(configuration)), delegate(std::move(delegate)) {
        globalInit();
        clock = config.clock ? config.clock : &dispatch::clock();
        if (!config.httpCookieStorage) config.httpCookieStorage = std::make_shared<HTTPCookieStorage>();
        if (delegateExecutor) {
            executor = delegateExecutor;
        } else {
            ownedExecutor = std::make_shared<dispatch::SerialExecutor>("com.orvane.URLSession.delegate");
            executor = ownedExecutor.get();
        }
        multi = curl_multi_init();
        // At least 1, because curl reads 0 as no limit at all.
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS,
                          static_cast<long>(std::max(1, config.httpMaximumConnectionsPerHost)));
        share = curl_share_init();
        // Lets the tasks' handles share resolved names. curl asks for lock callbacks only when
        // several threads use a share, and here just the network thread does.
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }

    // The thread must have ended before the multi handle goes, since its loop uses it. By then run
    // has detached the remaining transfers, so the share has no users left either.
    ~SessionCore() {
        if (thread.joinable()) thread.join();
        curl_multi_cleanup(multi);
        curl_share_cleanup(share);
    }

    // Kept apart from the constructor because the loop calls weak_from_this, which works only once
    // a shared_ptr owns the object.
    void start() {
        thread = dispatch::Thread("com.orvane.URLSession", [this] { run(); });
    }

    // Cancels what is left and stops the network thread.
    void shutdown() {
        // Posted before stopping is set, so the loop is sure to run it. tasks() includes tasks
        // that were never resumed, and being a copy it stays intact while finish erases entries
        // from liveTasks.
        post([this] {
            auto running = tasks();
            for (auto& t : running) finish(t, makeError(*t, URLError::cancelled));
        });
        {
            std::lock_guard lock(commandMutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        // A thread can't join itself, so when the session is released on the network thread this
        // leaves the loop to end on its own.
        if (thread.joinable() && !thread.isCurrent()) thread.join();
    }

    // May be called from any thread. Commands run in the order posted, and the wakeup ends a
    // waiting curl_multi_poll. Once stopped is set there is no loop to run them, so they are
    // dropped without notice.
    void post(std::function<void()> command) {
        {
            std::lock_guard lock(commandMutex);
            if (stopped) return;
            commands.push_back(std::move(command));
        }
        curl_multi_wakeup(multi);
    }

    template <class T>
    std::shared_ptr<T> makeTask(URLSessionTask::Kind kind, URLRequest request, DeliveryMode mode) {
        // The task starts out suspended. liveTasks holds a strong reference until finish, so a
        // running task survives even if the caller drops its own pointer.
        auto impl = std::make_unique<TaskImpl>();
        impl->identifier = nextIdentifier.fetch_add(1);
        impl->kind = kind;
        impl->originalRequest = request;
        impl->currentRequest = std::move(request);
        impl->session = weak_from_this();
        impl->mode = mode;
        auto task = std::make_shared<T>(std::move(impl));
        std::lock_guard lock(tasksMutex);
        liveTasks.emplace(task->taskIdentifier(), task);
        return task;
    }

    // Returns a copy so that callers can cancel or finish tasks while walking it; finish takes
    // tasksMutex and changes the map.
    std::vector<TaskPtr> tasks() const {
        std::lock_guard lock(tasksMutex);
        std::vector<TaskPtr> out;
        for (const auto& [id, t] : liveTasks) out.push_back(t);
        return out;
    }

    static TaskImpl& implOf(URLSessionTask& t) { return *t.impl_; }

    // A task's own delegate replaces the session's; the two are not both called. It is looked up
    // for each event, so setDelegate affects later events only.
    std::shared_ptr<URLSessionDelegate> delegateFor(URLSessionTask& t) {
        std::lock_guard lock(implOf(t).mutex);
        return implOf(t).taskDelegate ? implOf(t).taskDelegate : delegate;
    }

    // Runs `call` with the task's delegate on the delegate executor.
    template <class F>
    void notify(const TaskPtr& task, F call) {
        // The delegate is picked now, not when the job runs, and the job owns both it and the task
        // until then. Without a delegate the event is dropped.
        auto d = delegateFor(*task);
        if (!d) return;
        executor->enqueue([d, task, call = std::move(call)]() mutable { call(*d, *task); });
    }

    // Takes the task's mutex, which is not recursive, so callers must not hold it.
    foundation::Error makeError(URLSessionTask& t, int code, int curlCode = 0, std::string_view detail = {}) {
        std::lock_guard lock(implOf(t).mutex);
        return makeTransferError(code, implOf(t).currentRequest.url, curlCode, detail);
    }

    // --- network thread

    void run();
    void startTask(const TaskPtr& task);
    void startHop(const TaskPtr& task);
    void configureHop(const TaskPtr& task, CURL* easy);
    void onDone(const TaskPtr& task, CURLcode code);
    void onHeadComplete(const TaskPtr& task);
    void setFinalResponse(const TaskPtr& task, const HTTPURLResponse& response);
    bool deliverBody(const TaskPtr& task, const char* bytes, std::size_t count);
    void handleRedirect(const TaskPtr& task);
    void onRedirectDecision(const TaskPtr& task, std::optional<URLRequest> next);
    void deliverRedirectAsFinal(const TaskPtr& task);
    void onDisposition(const TaskPtr& task, URLSessionResponseDisposition disposition);
    void startProbe(const TaskPtr& task);
    void onProbeDone(const TaskPtr& task, CURLcode code);
    void onChallengeDecision(const TaskPtr& task, URLSessionAuthChallengeDisposition disposition,
                             const std::optional<URLCredential>& credential);
    void updatePause(const TaskPtr& task);
    void cancelTask(const TaskPtr& task);
    void finish(const TaskPtr& task, std::optional<foundation::Error> error);
    void detachEasy(TransferState& x);
    void recordHopMetrics(const TaskPtr& task);
    void checkTimeouts();
    void armTimeoutTimer();
    static std::optional<dispatch::Instant> nextDeadline(const TransferState& x);

    // The cap on the task's body: setMaximumResponseBodyLength, else the request's, else the session's.
    static std::optional<std::int64_t> bodyLimitOf(TaskImpl& impl) {
        std::lock_guard lock(impl.mutex);
        // Read again for each chunk, so a limit set during the transfer applies from the next
        // chunk on.
        return impl.maximumBodyLength ? impl.maximumBodyLength : impl.x.bodyLimit;
    }

    static std::size_t headerCallback(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t writeCallback(char* data, std::size_t size, std::size_t count, void* user);
    static std::size_t readCallback(char* data, std::size_t size, std::size_t count, void* user);
    static int progressCallback(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);

    URLSessionConfiguration config;
    std::shared_ptr<URLSessionDelegate> delegate;
    // Either the caller's executor, which is not owned here and must outlive its use, or
    // ownedExecutor.
    dispatch::Executor* executor = nullptr;
    // Shared with completion handlers queued on it, which may outlive the session.
    std::shared_ptr<dispatch::SerialExecutor> ownedExecutor;
    std::atomic<std::uint64_t> nextIdentifier{1};

    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    dispatch::Thread thread;

    // Guards commands, stopping and stopped.
    std::mutex commandMutex;
    std::vector<std::function<void()>> commands;
    // stopping asks the loop to leave. stopped is set only when the queue is found empty under the
    // same lock, so a command that post accepted is also run.
    bool stopping = false;
    bool stopped = false;

    mutable std::mutex tasksMutex;
    std::map<std::uint64_t, TaskPtr> liveTasks;  // made and not completed

    // Timeouts run on this clock (network thread only).
    dispatch::Clock* clock = nullptr;
    dispatch::TimerHandle timeoutTimer;
    dispatch::Instant timerDeadline;

    // Network thread only: tasks with a transfer in progress (or waiting for a delegate answer).
    std::map<std::uint64_t, TaskPtr> running;
};

// Each turn runs the posted commands, lets curl work (which calls the callbacks below), handles
// finished transfers, checks timeouts, and then sleeps until a socket, a wakeup or one second.
// Task state needs no lock against itself because these steps share one thread.
void SessionCore::run() {
    for (;;) {
        std::vector<std::function<void()>> batch;
        bool exiting;
        {
            std::lock_guard lock(commandMutex);
            // Commands are taken out and run without the lock, since they can call post, which
            // needs it.
            batch.swap(commands);
            exiting = stopping;
        }
        for (auto& c : batch) c();
        if (exiting) {
            std::lock_guard lock(commandMutex);
            // A command run while leaving may have posted another, so the loop goes round again
            // until the queue is empty.
            if (commands.empty()) {
                stopped = true;
                break;
            }
            continue;
        }

        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            URLSessionTask* raw = nullptr;
            // The raw pointer set by configureHop or startProbe. `running` owns the task as long
            // as one of its handles is attached, so it can be followed here.
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
            // Read before the handle is removed, because the message is no longer valid after
            // that.
            CURLcode code = msg->data.result;
            CURL* easy = msg->easy_handle;
            if (!raw) continue;
            auto it = running.find(raw->taskIdentifier());
            if (it == running.end()) continue;
            // An owning copy: finish erases the map entry, which could otherwise destroy the task
            // while it is being handled.
            TaskPtr task = it->second;
            // A task can have two handles, its transfer and the trust probe, and both carry the
            // same private pointer.
            if (easy == implOf(*task).x.probeEasy) {
                curl_multi_remove_handle(multi, easy);
                onProbeDone(task, code);
            } else {
                onDone(task, code);
            }
        }
        checkTimeouts();
        // A wakeup that comes before this call is not lost: curl remembers it and the poll returns
        // at once.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    if (timeoutTimer) timeoutTimer.cancel();
    // Whatever is still running was cancelled by shutdown(); free the handles.
    for (auto& [id, t] : running) detachEasy(implOf(*t).x);
    running.clear();
}

namespace {

dispatch::Duration secondsToDuration(double seconds) {
    return std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// Which timeouts run: the whole task always; the idle one while the transfer (or its trust probe)
// could make progress, not while it waits for the delegate or is suspended.
std::optional<dispatch::Instant> SessionCore::nextDeadline(const TransferState& x) {
    dispatch::Instant deadline = x.taskStart + secondsToDuration(x.resourceTimeout);
    // With a 60 s idle timeout and the last byte at 100 s, the deadline is 160 s, well before the
    // default limit of 604800 s for the whole task. While paused, only that whole-task limit
    // counts.
    if ((x.inMulti && !x.transferPaused) || x.probing)
        deadline = std::min(deadline, x.lastActivity + secondsToDuration(x.idleTimeout));
    return deadline;
}

// Gathers the expired tasks before finishing them, because finish erases from `running` and would
// break the loop over it.
void SessionCore::checkTimeouts() {
    auto now = clock->now();
    std::vector<TaskPtr> expired;
    for (auto& [id, t] : running) {
        auto deadline = nextDeadline(implOf(*t).x);
        if (deadline && *deadline <= now) expired.push_back(t);
    }
    // The curl code is added so the error has the same underlying curl error as a timeout reported
    // by curl itself.
    for (auto& t : expired) finish(t, makeError(*t, URLError::timedOut, CURLE_OPERATION_TIMEDOUT));
    armTimeoutTimer();
}

// One timer on the session's clock, at or before the earliest deadline: when it fires the loop
// wakes and checks again. Progress only moves deadlines later, so the timer is moved only when a
// deadline comes earlier than it, or after it fired.
void SessionCore::armTimeoutTimer() {
    std::optional<dispatch::Instant> earliest;
    for (auto& [id, t] : running) {
        auto deadline = nextDeadline(implOf(*t).x);
        if (deadline && (!earliest || *deadline < *earliest)) earliest = deadline;
    }
    bool armed = timeoutTimer && timeoutTimer.isPending();
    if (!earliest) {
        if (armed) timeoutTimer.cancel();
        timeoutTimer = {};
        return;
    }
    // Say the timer is set for 60 s and a byte at 50 s moves the deadline to 110 s. The timer
    // stays, fires at 60, wakes the loop, nothing has expired, and it is set anew for 110. That
    // saves a timer change for each chunk received.
    if (armed && timerDeadline <= *earliest) return;
    if (armed) timeoutTimer.cancel();
    timerDeadline = *earliest;
    // A weak reference, so a pending timer doesn't keep the session alive.
    std::weak_ptr<SessionCore> weak = weak_from_this();
    timeoutTimer = clock->schedule(*earliest, dispatch::globalExecutor(), [weak] {
        if (auto s = weak.lock()) s->post([] {});  // the loop checks the deadlines on every turn
    });
}

// Runs once per task, from the command posted by the first resume. It fixes the timeouts and the
// body cap, opens the files the task needs and starts the first hop. Failures here end through
// finish, like later ones.
void SessionCore::startTask(const TaskPtr& task) {
    TaskImpl& impl = implOf(*task);
    TransferState& x = impl.x;
    // A cancel or shutdown can complete the task before this command gets its turn.
    if (x.finished) return;
    running.emplace(impl.identifier, task);
    x.clock = clock;
    x.taskStart = clock->now();
    x.lastActivity = x.taskStart;
    x.metrics.taskIntervalStart = foundation::Date::fromTimeIntervalSinceReferenceDate(wallNow());

    URLRequest request;
    {
        std::lock_guard lock(impl.mutex);
        request = impl.currentRequest;
        // The task may have been suspended again since resume; startHop then pauses the transfer
        // right after adding it.
        x.userSuspended = impl.state == URLSessionTask::State::suspended;
    }
    // The shorter positive value wins: 30 for the session and 60 for the request give 30. If
    // neither is positive, 60 is used.
    double idle = config.timeoutIntervalForRequest > 0 ? config.timeoutIntervalForRequest : 60.0;
    if (request.timeoutInterval > 0) idle = std::min(idle, request.timeoutInterval);
    x.idleTimeout = idle;
    x.resourceTimeout = config.timeoutIntervalForResource > 0 ? config.timeoutIntervalForResource : 7 * 24 * 3600.0;
    // A request's own cap holds for every kind of task. The session's cap applies only where the
    // body is gathered in memory, so downloads and delegate-mode tasks without a cap of their own
    // are not limited by it.
    if (request.maximumResponseBytes) {
        x.bodyLimit = request.maximumResponseBytes;
    } else if (impl.mode == DeliveryMode::collect && impl.kind != URLSessionTask::Kind::download) {
        x.bodyLimit = config.maximumResponseBytes;
    }

    if (!isHTTPScheme(request.url)) {
        finish(task, makeError(*task, URLError::unsupportedURL));
        return;
    }
    if (!request.url.host()) {
        finish(task, makeError(*task, URLError::badURL));
        return;
    }
    if (impl.uploadPath) {
        // Opened before any network traffic, so a missing file fails early. An open that fails for
        // another reason gives the same error code.
        x.uploadFile = std::fopen(impl.uploadPath->c_str(), "rb");
        if (!x.uploadFile) {
            finish(task, makeError(*task, URLError::fileDoesNotExist));
            return;
        }
        std::error_code ec;
        auto size = std::filesystem::file_size(*impl.uploadPath, ec);
        // A size of -1 tells curl that the length is not known in advance.
        impl.expectedSend = ec ? -1 : static_cast<std::int64_t>(size);
    } else if (impl.uploadData) {
        impl.expectedSend = static_cast<std::int64_t>(impl.uploadData->size());
    } else if (request.httpBody) {
        impl.expectedSend = static_cast<std::int64_t>(request.httpBody->size());
    }
    if (impl.kind == URLSessionTask::Kind::download) {
        std::filesystem::path dir;
        try {
            dir = foundation::FileLocations::temporaryDirectory();
        } catch (const std::exception&) {
            // Used when the app's own temporary directory can't be provided, so the download can
            // still go ahead.
            dir = std::filesystem::temp_directory_path();
        }
        std::string pattern = (dir / "download-XXXXXX.tmp").string();
        // mkstemps replaces the XXXXXX in place, so pattern holds the real name afterwards. The 4
        // is the length of the ".tmp" suffix it must leave alone.
        x.fd = ::mkstemps(pattern.data(), 4);
        if (x.fd < 0) {
            finish(task, makeError(*task, URLError::cannotCreateFile));
            return;
        }
        ::fcntl(x.fd, F_SETFD, FD_CLOEXEC);
        x.file = pattern;
    }
    startHop(task);
}

// Sets up the handle for currentRequest. startHop passes a new or freshly reset handle, so no
// option from the hop before can linger, and whatever a hop needs has to be set here.
void SessionCore::configureHop(const TaskPtr& task, CURL* easy) {
    TaskImpl& impl = implOf(*task);
    TransferState& x = impl.x;
    URLRequest request;
    {
        std::lock_guard lock(impl.mutex);
        request = impl.currentRequest;
    }
    curl_easy_setopt(easy, CURLOPT_URL, request.url.absoluteString().c_str());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, task.get());
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    // Keeps curl from using signals, which are process-wide and don't go well with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, x.errorBuffer);
    // Redirects come back as ordinary answers, which lets handleRedirect ask the delegate, drop
    // credentials and count hops.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Loopback hosts are reached directly even if the environment names a proxy.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &SessionCore::headerCallback);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, task.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &SessionCore::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, task.get());
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &SessionCore::progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, task.get());
    // curl calls the progress function only when this is off.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

    // The loop doesn't stop at a match, so with several approvals for one origin the latest one
    // counts.
    const std::string* pin = nullptr;
    for (const auto& [origin, key] : x.trustedOrigins)
        if (origin == originOf(request.url)) pin = &key;
    // An approved certificate failed normal verification, so verification has to be off for the
    // hop to get through at all. The pin set below then takes over; a request that allows insecure
    // TLS gets no pin.
    bool insecure = request.allowsInsecureTLS || pin;
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, insecure ? 0L : 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, insecure ? 0L : 2L);
    if (pin && !request.allowsInsecureTLS) curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, pin->c_str());

    // Header fields: the session's extra ones first, then the request's (which win). The
    // session's credentials go only to the origin the task was made for.
    HTTPHeaderFields fields = config.httpAdditionalHeaders;
    if (!sameOrigin(request.url, impl.originalRequest.url)) {
        for (const char* name : {"Authorization", "Proxy-Authorization", "Cookie"}) fields.remove(name);
    }
    for (const auto& [name, value] : request.allHTTPHeaderFields) fields.set(name, value);
    // Worked out for each hop, so cookies stored from a redirect are sent with the request that
    // follows it.
    if (request.httpShouldHandleCookies && config.httpShouldSetCookies && !fields.contains("Cookie")) {
        if (auto cookies = config.httpCookieStorage->cookieHeader(request.url)) fields.set("Cookie", *cookies);
    }
    if (!fields.contains("User-Agent")) fields.set("User-Agent", config.defaultUserAgent);
    // An empty string asks for every encoding this curl supports and has curl decode the answer.
    // When the caller sets Accept-Encoding, curl leaves the body as it was sent.
    if (!fields.contains("Accept-Encoding")) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    if (!fields.contains("Expect")) fields.set("Expect", "");
    for (const auto& [name, value] : fields) {
        std::string line = name;
        // A line break would end the field and begin another one, so each CR and LF becomes a
        // blank: "a", CR, LF, "b" is sent as "a", two blanks, "b".
        std::string v(value);
        std::replace(v.begin(), v.end(), '\r', ' ');
        std::replace(v.begin(), v.end(), '\n', ' ');
        if (v.empty() && !equalsIgnoringCase(name, "Expect")) {
            line += ";";  // curl's spelling of a field with an empty value
        } else {
            line += ": " + v;
        }
        if (v.empty() && equalsIgnoringCase(name, "Expect")) line = "Expect:";  // suppresses 100-continue
        // curl copies the text, so the local string may go. The returned head must be stored, as
        // the first append creates the list.
        x.headerList = curl_slist_append(x.headerList, line.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, x.headerList);

    // Binding the temporary "GET" to a const reference keeps it alive to the end of the function.
    const std::string& method = request.httpMethod.empty() ? std::string("GET") : request.httpMethod;
    const foundation::Data* body = nullptr;
    if (!x.dropUploadBody) {
        if (impl.uploadData) {
            body = &*impl.uploadData;
        } else if (request.httpBody) {
            // curl doesn't copy POSTFIELDS data, and the local request is gone when this function
            // returns, so the body moves into the task's state. uploadData needs no move because
            // TaskImpl keeps it, and it wins over httpBody.
            x.requestBody = std::move(*request.httpBody);
            body = &x.requestBody;
        }
    }
    bool fileBody = impl.uploadPath && !x.dropUploadBody;
    // NOBODY makes curl end after the head. With only the method name changed, it would wait for a
    // body that a HEAD answer never has.
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (fileBody) {
        // The file may have been read by an earlier hop, as with a 307 redirect or a repeat after
        // a certificate was approved.
        std::rewind(x.uploadFile);
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &SessionCore::readCallback);
        curl_easy_setopt(easy, CURLOPT_READDATA, task.get());
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(impl.expectedSend.load()));
        // UPLOAD implies PUT, so any other method has to replace the verb. POSTFIELDS below
        // implies POST in the same way.
        if (method != "PUT") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (body) {
        // The explicit size lets the body contain zero bytes. An empty body gets "" because a null
        // pointer would make curl look for a read callback.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->empty() ? "" : reinterpret_cast<const char*>(body->data()));
        if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "POST") {
        // A POST without a body is sent with length 0; curl would otherwise try to read one.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    } else if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        // Other methods without a body, such as DELETE, run as a GET with the verb replaced.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
}

// Starts a transfer for currentRequest: the first one, the next after a redirect, or the same
// again after a certificate was approved. The collected body and received count are left alone, as
// none of these cases comes after delivered body bytes.
void SessionCore::startHop(const TaskPtr& task) {
    TaskImpl& impl = implOf(*task);
    TransferState& x = impl.x;
    if (x.easy) {
        if (x.inMulti) curl_multi_remove_handle(multi, x.easy);
        x.inMulti = false;
        // Clears the options but leaves open connections usable, so a hop to the same host can go
        // over the existing one.
        curl_easy_reset(x.easy);
    } else {
        x.easy = curl_easy_init();
    }
    // Only now, when the handle no longer points at the list, may it be freed.
    if (x.headerList) {
        curl_slist_free_all(x.headerList);
        x.headerList = nullptr;
    }
    x.errorBuffer[0] = 0;
    x.status = 0;
    x.version.clear();
    x.headers = {};
    x.sawStatusLine = false;
    x.hopIsRedirect = false;
    x.hopResponse.reset();
    x.redirectBody.clear();
    x.lastUploaded = 0;
    x.lastDownloaded = 0;
    x.hopStartWall = wallNow();
    configureHop(task, x.easy);
    // Each hop gets a full idle period of its own, while taskStart stays and limits all hops
    // together.
    x.lastActivity = x.clock->now();
    curl_multi_add_handle(multi, x.easy);
    x.inMulti = true;
    x.transferPaused = false;
    // Pausing applies only to a handle that is in the multi handle, so a suspended task is paused
    // after it was added.
    if (x.userSuspended) updatePause(task);
}

// Brings curl's pause state in line with the reasons for pausing. They are independent: if the
// user resumes a task while its delegate is behind, the transfer stays paused until that reason
// goes too.
void SessionCore::updatePause(const TaskPtr& task) {
    TransferState& x = implOf(*task).x;
    if (!x.easy || !x.inMulti) return;
    bool pause = x.userSuspended || x.awaitingDisposition || x.waitingForDelegate;
    if (pause == x.transferPaused) return;
    // Set before curl_easy_pause, because unpausing can call writeCallback at once with the held
    // bytes, and that may pause again and set this to true.
    x.transferPaused = pause;
    // Time spent paused must not count as idle, or a long suspension would time out on resuming.
    if (!pause) x.lastActivity = x.clock->now();
    curl_easy_pause(x.easy, pause ? CURLPAUSE_ALL : CURLPAUSE_CONT);
}

// curl passes one header line at a time, with its line end and without a terminating NUL.
// Returning anything but the full length makes curl fail the transfer.
std::size_t SessionCore::headerCallback(char* data, std::size_t size, std::size_t count, void* user) {
    auto* raw = static_cast<URLSessionTask*>(user);
    TaskImpl& impl = implOf(*raw);
    TransferState& x = impl.x;
    std::size_t length = size * count;
    x.lastActivity = x.clock->now();
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A status line begins a new head, and one transfer can bring several, such as 100 and then
    // 200. What was gathered for the one before is dropped.
    if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
        x.sawStatusLine = true;
        x.headers = {};
        x.setCookieFields.clear();
        auto space = line.find(' ');
        x.version = std::string(line.substr(0, space));
        x.status = 0;
        if (space != std::string_view::npos) {
            std::string_view rest = line.substr(space + 1);
            int status = 0;
            std::size_t i = 0;
            // Takes exactly three digits: "200 OK" gives 200, while "20 OK" stops after two and
            // gives 0, which onHeadComplete rejects.
            for (; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i)
                status = status * 10 + (rest[i] - '0');
            x.status = i == 3 ? status : 0;
        }
        return length;
    }
    if (line.empty()) {
        // Trailer fields after a chunked body come through here too. They have no status line, so
        // their closing blank line must not count as another head.
        if (!x.sawStatusLine) return length;
        x.sawStatusLine = false;
        if (x.status >= 100 && x.status < 200 && x.status != 101) return length;  // interim answer
        auto session = impl.session.lock();
        if (session) session->onHeadComplete(raw->shared_from_this());
        // A callback can't finish the task itself, so the abort goes through curl and ends in
        // onDone.
        return x.abortCode ? 0 : length;
    }
    if (line.front() == ' ' || line.front() == '\t') {
        // An old-style folded line continues the field before it: "a" followed by a line " b"
        // becomes "a b". Without an earlier field it is ignored.
        if (!x.headers.empty()) {
            const auto& last = x.headers.fields().back();
            x.headers.set(last.first, last.second + " " + std::string(trimView(line)));
        }
        return length;
    }
    auto colon = line.find(':');
    // Lines without a colon or with an empty name are skipped rather than failing the answer.
    if (colon == std::string_view::npos || colon == 0) return length;
    x.headers.add(trimView(line.substr(0, colon)), trimView(line.substr(colon + 1)));
    if (equalsIgnoringCase(trimView(line.substr(0, colon)), "Set-Cookie"))
        x.setCookieFields.emplace_back(trimView(line.substr(colon + 1)));
    return length;
}

// Decides what a complete head means: malformed, a redirect, too large, or the final response. It
// runs inside curl's header callback, where the handle can't be freed, so it reports failure by
// abortCode and never calls finish.
void SessionCore::onHeadComplete(const TaskPtr& task) {
    TaskImpl& impl = implOf(*task);
    TransferState& x = impl.x;
    foundation::URL url;
    std::string method;
    bool handleCookies;
    {
        std::lock_guard lock(impl.mutex);
        url = impl.currentRequest.url;
        method = impl.currentRequest.httpMethod;
        handleCookies = impl.currentRequest.httpShouldHandleCookies;
    }
    if (x.status < 100) {
        x.abortCode = URLError::cannotParseResponse;
        return;
    }
    // Cookies set on a redirect count too: the next hop may need them.
    if (handleCookies && config.httpShouldSetCookies && !x.setCookieFields.empty())
        config.httpCookieStorage->storeCookies(x.setCookieFields, url);
    HTTPURLResponse response(url, x.status, x.headers, x.version);
    // A redirect status without Location can't be followed and is treated as the final response.
    if (isRedirectStatus(x.status) && x.headers.contains("Location")) {
        x.hopIsRedirect = true;
        x.hopResponse = std::move(response);
        return;
    }
    // A body announced larger than the cap fails before a byte of it is read.
    std::optional<std::int64_t> limit = bodyLimitOf(impl);
    auto encoding = response.value("Content-Encoding");
    // With a real content encoding, Content-Length counts compressed bytes and can't be compared
    // with a cap on decoded ones. deliverBody then enforces the cap as bytes arrive.
    bool encoded = encoding && !trimView(*encoding).empty() && !equalsIgnoringCase(trimView(*encoding), "identity");
    // These answers may state a length although no body follows, so the length must not fail them.
    bool bodyFollows = method != "HEAD" && x.status != 204 && x.status != 304;
    // With a cap of 1000, an announced 1001 fails here and 1000 passes.
    if (limit && bodyFollows && !encoded && response.expectedContentLength() > *limit) {
        x.abortCode = URLError::dataLengthExceedsMaximum;
        return;
    }
    setFinalResponse(task, response);
}

// Publishes the response and, for delegate-mode data and upload tasks, asks whether to go on. It
// is called for a final head and also for a redirect that is not followed, after that transfer has
// ended.
void SessionCore::setFinalResponse(const TaskPtr& task, const HTTPURLResponse& response) {
    TaskImpl& impl = implOf(*task);
    TransferState& x = impl.x;
    x.finalHeadSeen = true;
    auto encoding = response.value("Content-Encoding");
    bool encoded = encoding && !equalsIgnoringCase(trimView(*encoding), "identity") && !trimView(*encoding).empty();
    // The received count is in decoded bytes, so an encoded length would make a misleading total.
    impl.expected = encoded ? -1 : response.expectedContentLength();
    if (impl.mode == DeliveryMode::collect && impl.kind != URLSessionTask::Kind::download && impl.expected > 0)
        x.body.mutableBytes().reserve(
            static_cast<std::size_t>(std::min<std::int64_t>(impl.expected, kMaximumBodyReserve)));
    {
        std::lock_guard lock(impl.mutex);
        impl.response = response;
    }
    if (impl.mode == DeliveryMode::delegate && impl.kind != URLSessionTask::Kind::download && delegateFor(*task)) {
        // Set before any body byte can arrive, so writeCallback holds the body until the answer is
        // in.
        x.awaitingDisposition = true;
        std::weak_ptr<SessionCore> weak = weak_from_this();
        auto dataTask = std::static_pointer_cast<URLSessionDataTask>(task);
        notify(task, [weak, dataTask, response](URLSessionDelegate& d, URLSessionTask&) {
            // Shared by all copies of the answer function, so only the first call counts, on
            // whichever thread it comes.
            auto answered = std::make_shared<std::atomic<bool>>(false);
            d.didReceiveResponse(
                *dataTask, response, [weak, dataTask, answered](URLSessionResponseDisposition disposition) {
                    if (answered->exchange(true)) return;
                    // The lock shows that the session still exists. The command captures a plain
                    // pointer because a strong one, stored in the core's own queue, would make the
                    // core own itself.
                    if (auto s = weak.lock())
                        s->post([s = s.get(), dataTask, disposition] { s->onDisposition(dataTask, disposition); });
                });
        });
    }
}

// Carries on after the delegate's answer. Held body bytes are delivered before completion, so the
// delegate sees them first.
void SessionCore::onDisposition(const TaskPtr& task, URLSessionResponseDisposition disposition) {
    TransferState& x = implOf(*task).x;
    // The task can have been cancelled or timed out between the question and the answer.
    if (x.finished || !x.awaitingDisposition) return;
    if (disposition != URLSessionResponseDisposition::allow) {
        finish(task, makeError(*task, URLError::cancelled));
        return;
    }
    x.awaitingDisposition = false;
    if (!x.deferredBody.empty()) {
        std::string body = std::move(x.deferredBody);
        x.deferredBody.clear();
        // False means the cap was passed or a write failed, with the reason in abortCode.
        if (!deliverBody(task, body.data(), body.size())) {
            finish(task, makeError(*task, x.abortCode.value_or(URLError::unknown)));
            return;
        }
    }
    // There is no transfer left to unpause: it ended while the question was open.
    if (x.deferredDone) {
        finish(task, std::nullopt);
        return;
    }
    updatePause(task);
}

// Sends body bytes to the redirect buffer, holds them, or delivers them. Returning the length
// means taken, the pause value makes curl keep the bytes and offer them again, and 0 fails the
// transfer.
std::size_t SessionCore::writeCallback(char* data, std::size_t size, std::size_t count, void* user) {
    auto* raw = static_cast<URLSessionTask*>(user);
    TaskImpl& impl = implOf(*raw);
    TransferState& x = impl.x;
    std::size_t length = size * count;
    x.lastActivity = x.clock->now();
    if (x.hopIsRedirect) {
        constexpr std::size_t kRedirectBodyCap = 1 << 20;
        // Past 1048576 bytes the rest is dropped but still reported as taken, so an oversized
        // redirect body doesn't fail the redirect.
        if (x.redirectBody.size() < kRedirectBodyCap)
            x.redirectBody.append(data, std::min(length, kRedirectBodyCap - x.redirectBody.size()));
        return length;
    }
    if (x.awaitingDisposition) {
        // curl pauses itself on the return value, without updatePause, so the state is recorded by
        // hand.
        x.transferPaused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (impl.mode == DeliveryMode::delegate && impl.kind != URLSessionTask::Kind::download) {
        std::lock_guard lock(impl.pending.mutex);
        // The check comes before the append, so the queue can pass 4 MiB by one chunk. A queue
        // this full has a job waiting that hasn't drained it yet, and because both sides use this
        // lock, that job will see transferWaits and lift the pause.
        if (impl.pending.data.size() >= kMaximumQueuedBodyBytes) {
            // The delegate is behind: hold these bytes in the transfer until it catches up.
            impl.pending.transferWaits = true;
            x.waitingForDelegate = true;
            x.transferPaused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
    }
    auto session = impl.session.lock();
    if (!session) return 0;
    return session->deliverBody(raw->shared_from_this(), data, length) ? length : 0;
}

// Counts the bytes and stores or forwards them: to the file, the collected body or the delegate's
// queue. It returns false with abortCode set on failure, and the caller has to end the transfer.
bool SessionCore::deliverBody(const TaskPtr& task, const char* bytes, std::size_t count) {
    TaskImpl& impl = implOf(*task);
    TransferState& x = impl.x;
    if (count == 0) return true;
    std::function<void(std::int64_t, std::int64_t)> observer;
    {
        std::lock_guard lock(impl.mutex);
        // Copied so it can be called at the end without the lock; it may use task methods that
        // take it.
        observer = impl.bytesObserver;
    }
    std::optional<std::int64_t> limit = bodyLimitOf(impl);
    std::int64_t total = impl.received.load() + static_cast<std::int64_t>(count);
    // With a cap of 100 and 90 received, a chunk of 10 is taken, but one of 11 fails whole and
    // none of it is stored.
    if (limit && total > *limit) {
        x.abortCode = URLError::dataLengthExceedsMaximum;
        return false;
    }
    std::int64_t expected = impl.expected.load();
    if (impl.kind == URLSessionTask::Kind::download) {
        std::size_t done = 0;
        while (done < count) {
            // write may take only part of the bytes or be interrupted by a signal, so it repeats
            // until all are out.
            ssize_t n = ::write(x.fd, bytes + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                x.abortCode = URLError::cannotWriteToFile;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        impl.received = total;
        bool queue = false;
        if (delegateFor(*task)) {
            std::lock_guard lock(impl.pending.mutex);
            impl.pending.written += static_cast<std::int64_t>(count);
            impl.pending.writtenTotal = total;
            impl.pending.writtenExpected = expected;
            // A job already waiting will pick up the new numbers. Chunks of 500 and 300 that
            // arrive before it runs make one call with 800.
            queue = !impl.pending.writeJobQueued;
            impl.pending.writeJobQueued = true;
        }
        if (queue) {
            auto downloadTask = std::static_pointer_cast<URLSessionDownloadTask>(task);
            notify(task, [downloadTask](URLSessionDelegate& d, URLSessionTask&) {
                PendingEvents& p = SessionCore::implOf(*downloadTask).pending;
                std::int64_t written, written_total, written_expected;
                {
                    std::lock_guard lock(p.mutex);
                    written = std::exchange(p.written, 0);
                    written_total = p.writtenTotal;
                    written_expected = p.writtenExpected;
                    // Cleared in the same locked step that takes the numbers, so a chunk arriving
                    // right after queues a new job and isn't lost.
                    p.writeJobQueued = false;
                }
                d.didWriteData(*downloadTask, written, written_total, written_expected);
            });
        }
    } else if (impl.mode == DeliveryMode::collect) {
        // Grow in large steps toward the announced length, but never far past what really came.
        auto& buffer = x.body.mutableBytes();
        if (buffer.size() + count > buffer.capacity()) {
            // Growing fourfold keeps copying low. With 1 MiB full and 256 KiB arriving, want is 4
            // MiB; if 3 MiB was announced it is cut to 3 MiB. A body longer than announced grows
            // just to the size needed.
            std::size_t want = std::max(buffer.size() + count, buffer.capacity() * 4);
            if (expected > 0)
                want = std::min(want, std::max(buffer.size() + count, static_cast<std::size_t>(expected)));
            buffer.reserve(want);
        }
        x.body.append(bytes, count);
        impl.received = total;
    } else {
        impl.received = total;
        bool queue = false;
        if (delegateFor(*task)) {
            std::lock_guard lock(impl.pending.mutex);
            impl.pending.data.append(bytes, count);
            queue = !impl.pending.dataJobQueued;
            impl.pending.dataJobQueued = true;
        }
        if (queue) {
            auto dataTask = std::static_pointer_cast<URLSessionDataTask>(task);
            std::weak_ptr<SessionCore> weak = weak_from_this();
            notify(task, [weak, dataTask](URLSessionDelegate& d, URLSessionTask&) {
                PendingEvents& p = SessionCore::implOf(*dataTask).pending;
                foundation::Data chunk;
                bool resumeTransfer;
                {
                    std::lock_guard lock(p.mutex);
                    chunk = std::move(p.data);
                    // A moved-from object may still hold something, so the queue is emptied
                    // explicitly.
                    p.data = {};
                    p.dataJobQueued = false;
                    resumeTransfer = std::exchange(p.transferWaits, false);
                }
                // Called without the lock, so the network thread can go on queueing while the
                // delegate works.
                d.didReceiveData(*dataTask, chunk);
                // Lifting the pause waits until the delegate has returned, which ties the
                // transfer's speed to the delegate's.
                if (!resumeTransfer) return;
                if (auto s = weak.lock())
                    s->post([s = s.get(), dataTask] {
                        SessionCore::implOf(*dataTask).x.waitingForDelegate = false;
                        s->updatePause(dataTask);
                    });
            });
        }
    }
    // Runs on the network thread, so a slow observer holds up the other transfers of the session.
    if (observer) observer(total, expected);
    return true;
}

// Feeds an upload file to curl. Returning 0 marks the end of the body.
std::size_t SessionCore::readCallback(char* data, std::size_t size, std::size_t count, void* user) {
    auto* raw = static_cast<URLSessionTask*>(user);
    TransferState& x = implOf(*raw).x;
    x.lastActivity = x.clock->now();
    if (!x.uploadFile) return 0;
    std::size_t n = std::fread(data, 1, size * count, x.uploadFile);
    // fread gives 0 for an error as well as for the end, and a failed read must not pass for a
    // complete upload.
    if (n == 0 && std::ferror(x.uploadFile)) return CURL_READFUNC_ABORT;
    return n;
}

// curl calls this regularly even when nothing moves, so only changed counts are taken as activity;
// otherwise the idle timeout would never run out.
int SessionCore::progressCallback(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* raw = static_cast<URLSessionTask*>(user);
    TaskImpl& impl = implOf(*raw);
    TransferState& x = impl.x;
    if (dlnow != x.lastDownloaded) {
        x.lastDownloaded = dlnow;
        x.lastActivity = x.clock->now();
    }
    if (ulnow != x.lastUploaded) {
        // curl gives running totals: 1000 before and 1500 now make a step of 500, which is added
        // to what the waiting job will report.
        std::int64_t delta = static_cast<std::int64_t>(ulnow - x.lastUploaded);
        x.lastUploaded = ulnow;
        x.lastActivity = x.clock->now();
        impl.sent = static_cast<std::int64_t>(ulnow);
        std::int64_t total = static_cast<std::int64_t>(ulnow);
        std::int64_t expected = impl.expectedSend.load();
        bool queue;
        {
            std::lock_guard lock(impl.pending.mutex);
            impl.pending.sentDelta += delta;
            impl.pending.sentTotal = total;
            impl.pending.sentExpected = expected;
            queue = !impl.pending.sendJobQueued;
            impl.pending.sendJobQueued = true;
        }
        // The session is needed only to queue a job, so it is not locked when one is already
        // waiting.
        auto session = queue ? impl.session.lock() : nullptr;
        if (session) {
            session->notify(raw->shared_from_this(), [](URLSessionDelegate& d, URLSessionTask& t) {
                PendingEvents& p = SessionCore::implOf(t).pending;
                std::int64_t sentDelta, sentTotal, sentExpected;
                {
                    std::lock_guard lock(p.mutex);
                    sentDelta = std::exchange(p.sentDelta, 0);
                    sentTotal = p.sentTotal;
                    sentExpected = p.sentExpected;
                    p.sendJobQueued = false;
                }
                d.didSendBodyData(t, sentDelta, sentTotal, sentExpected);
            });
        }
    }
    // Anything other than 0 would make curl abort the transfer.
    return 0;
}

// Adds one entry for the hop just ended. The values are read from the handle, so this has to come
// before the next hop resets it or finish frees it.
void SessionCore::recordHopMetrics(const TaskPtr& task) {
    TaskImpl& impl = implOf(*task);
    TransferState& x = impl.x;
    if (!x.easy) return;
    URLSessionTaskTransactionMetrics m;
    {
        std::lock_guard lock(impl.mutex);
        m.requestURL = impl.currentRequest.url;
    }
    long status = 0;
    curl_easy_getinfo(x.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status > 0) m.statusCode = static_cast<int>(status);
    // curl counts microseconds from the start of the transfer: 250000 becomes the hop's start plus
    // 0.25 s. A time of 0 means the phase didn't happen and gives no date.
    auto at = [&](CURLINFO info) -> std::optional<foundation::Date> {
        curl_off_t us = 0;
        if (curl_easy_getinfo(x.easy, info, &us) != CURLE_OK || us <= 0) return std::nullopt;
        return foundation::Date::fromTimeIntervalSinceReferenceDate(x.hopStartWall + static_cast<double>(us) / 1e6);
    };
    m.fetchStartDate = foundation::Date::fromTimeIntervalSinceReferenceDate(x.hopStartWall);
    long connects = 0;
    curl_easy_getinfo(x.easy, CURLINFO_NUM_CONNECTS, &connects);
    // No new connection together with an answer means an existing one was used. The status test
    // keeps a failed connect from looking like reuse.
    m.isReusedConnection = connects == 0 && status > 0;
    if (!m.isReusedConnection) {
        m.domainLookupStartDate = m.fetchStartDate;
        m.domainLookupEndDate = at(CURLINFO_NAMELOOKUP_TIME_T);
        m.connectStartDate = m.domainLookupEndDate;
        m.connectEndDate = at(CURLINFO_CONNECT_TIME_T);
        auto tlsEnd = at(CURLINFO_APPCONNECT_TIME_T);
        if (tlsEnd) {
            // TLS starts when TCP is connected. The connect phase is then extended to include the
            // handshake, so its end moves to the end of TLS.
            m.secureConnectionStartDate = m.connectEndDate;
            m.secureConnectionEndDate = tlsEnd;
            m.connectEndDate = tlsEnd;
        }
    }
    m.requestStartDate = at(CURLINFO_PRETRANSFER_TIME_T);
    m.responseStartDate = at(CURLINFO_STARTTRANSFER_TIME_T);
    m.responseEndDate = at(CURLINFO_TOTAL_TIME_T);
    long version = 0;
    curl_easy_getinfo(x.easy, CURLINFO_HTTP_VERSION, &version);
    if (version == CURL_HTTP_VERSION_2_0)
        m.networkProtocolName = "h2";
    else if (version == CURL_HTTP_VERSION_1_1)
        m.networkProtocolName = "http/1.1";
    else if (version == CURL_HTTP_VERSION_1_0)
        m.networkProtocolName = "http/1.0";
    curl_off_t downloaded = 0;
    curl_easy_getinfo(x.easy, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
    m.countOfResponseBodyBytesReceived = static_cast<std::int64_t>(downloaded);
    x.metrics.transactionMetrics.push_back(std::move(m));
}

// Takes a transfer that has left curl to its next step: a redirect, a certificate question,
// waiting for the delegate, or completion. It runs from the loop, outside curl's callbacks, so it
// may reset or free the handle.
void SessionCore::onDone(const TaskPtr& task, CURLcode code) {
    TaskImpl& impl = implOf(*task);
    TransferState& x = impl.x;
    curl_multi_remove_handle(multi, x.easy);
    x.inMulti = false;
    x.transferPaused = false;
    if (x.finished) return;
    // Comes before curl's code, which would only say that a callback refused the data.
    if (x.abortCode) {
        finish(task, makeError(*task, *x.abortCode));
        return;
    }
    recordHopMetrics(task);
    if (code == CURLE_OK) {
        if (x.hopIsRedirect) {
            handleRedirect(task);
        } else if (!x.finalHeadSeen) {
            finish(task, makeError(*task, URLError::badServerResponse));
        } else if (x.awaitingDisposition) {
            // The handle and state stay until onDisposition finishes the task.
            x.deferredDone = true;
        } else {
            finish(task, std::nullopt);
        }
        return;
    }
    long osErrno = 0;
    curl_easy_getinfo(x.easy, CURLINFO_OS_ERRNO, &osErrno);
    long verify = 0;
    curl_easy_getinfo(x.easy, CURLINFO_SSL_VERIFYRESULT, &verify);
    // The question goes to the session's delegate and not to a task's, so without one the error
    // stands. curl's failed transfer doesn't hand over the chain, hence the separate probe.
    if (code == CURLE_PEER_FAILED_VERIFICATION && !x.trustAsked && delegate) {
        x.failedVerifyResult = verify;
        x.failedVerifyText = x.errorBuffer;
        startProbe(task);
        return;
    }
    int urlCode = urlErrorCodeForTransfer(code, osErrno, verify);
    // The URL was checked before the transfer: an unsupported protocol now is an answer that is
    // not HTTP (curl refuses HTTP/0.9).
    if (code == CURLE_UNSUPPORTED_PROTOCOL) urlCode = URLError::badServerResponse;
    finish(task, makeError(*task, urlCode, code, x.errorBuffer));
}

// Builds the follow-up request from the current one. A target that can't be followed makes the
// redirect itself the result; otherwise the delegate may change or refuse the new request, and
// without a delegate it is followed directly.
void SessionCore::handleRedirect(const TaskPtr& task) {
    TaskImpl& impl = implOf(*task);
    TransferState& x = impl.x;
    HTTPURLResponse response = *x.hopResponse;
    URLRequest next;
    {
        std::lock_guard lock(impl.mutex);
        next = impl.currentRequest;
    }
    // A relative Location is resolved against the URL of the hop that sent it, not the task's
    // first URL.
    auto location = foundation::URL::fromString(trimView(*response.value("Location")), next.url);
    if (!location || !isHTTPScheme(*location) || !location->host()) {
        deliverRedirectAsFinal(task);
        return;
    }
    // With a maximum of 2, the third redirect makes the count 3 and fails.
    if (++x.redirectCount > config.maximumRedirects) {
        finish(task, makeError(*task, URLError::httpTooManyRedirects));
        return;
    }
    // These fields were meant for the old origin. Once removed they stay away for later hops too,
    // since each request is built from the one before.
    if (!sameOrigin(next.url, *location)) {
        next.allHTTPHeaderFields.remove("Authorization");
        next.allHTTPHeaderFields.remove("Proxy-Authorization");
        next.allHTTPHeaderFields.remove("Cookie");
    }
    next.url = *location;
    int status = response.statusCode();
    // 303 turns any method but HEAD into GET, and 301 or 302 does so for POST alone: a PUT with
    // 302 stays a PUT. 307 and 308 keep method and body.
    bool toGET =
        (status == 303 && next.httpMethod != "HEAD") || ((status == 301 || status == 302) && next.httpMethod == "POST");
    if (toGET) {
        next.httpMethod = "GET";
        next.httpBody.reset();
        // These fields describe the body that was just dropped.
        next.allHTTPHeaderFields.remove("Content-Type");
        next.allHTTPHeaderFields.remove("Content-Length");
    }
    auto d = delegateFor(*task);
    if (!d) {
        onRedirectDecision(task, std::move(next));
        return;
    }
    x.waitingForRedirectDecision = true;
    std::weak_ptr<SessionCore> weak = weak_from_this();
    notify(task, [weak, response, next = std::move(next)](URLSessionDelegate& delegate, URLSessionTask& t) mutable {
        auto answered = std::make_shared<std::atomic<bool>>(false);
        TaskPtr self = t.shared_from_this();
        delegate.willPerformHTTPRedirection(
            t, response, std::move(next), [weak, self, answered](std::optional<URLRequest> r) {
                if (answered->exchange(true)) return;
                if (auto s = weak.lock())
                    s->post(
                        [s = s.get(), self, r = std::move(r)]() mutable { s->onRedirectDecision(self, std::move(r)); });
            });
    });
}

// Follows the request the delegate returned, or with nullopt gives the caller the redirect answer
// itself.
void SessionCore::onRedirectDecision(const TaskPtr& task, std::optional<URLRequest> next) {
    TaskImpl& impl = implOf(*task);
    TransferState& x = impl.x;
    if (x.finished) return;
    x.waitingForRedirectDecision = false;
    if (!next) {
        deliverRedirectAsFinal(task);
        return;
    }
    // The delegate may have put in another URL, so it is tested again.
    if (!isHTTPScheme(next->url) || !next->url.host()) {
        finish(task, makeError(*task, URLError::unsupportedURL));
        return;
    }
    // From here on, no later hop sends a body, even if a later request uses another method.
    if (next->httpMethod == "GET" || next->httpMethod == "HEAD") x.dropUploadBody = true;
    {
        std::lock_guard lock(impl.mutex);
        // Must come before startHop, which builds the transfer from currentRequest.
        impl.currentRequest = std::move(*next);
    }
    startHop(task);
}

// Treats a finished redirect as an ordinary response, with the body kept by writeCallback.
void SessionCore::deliverRedirectAsFinal(const TaskPtr& task) {
    TransferState& x = implOf(*task).x;
    HTTPURLResponse response = *x.hopResponse;
    std::string body = std::move(x.redirectBody);
    x.hopIsRedirect = false;
    setFinalResponse(task, response);
    // setFinalResponse has just asked the delegate. The transfer is already over, so body and
    // completion both wait for onDisposition.
    if (x.awaitingDisposition) {
        x.deferredBody = std::move(body);
        x.deferredDone = true;
        return;
    }
    if (!deliverBody(task, body.data(), body.size())) {
        finish(task, makeError(*task, x.abortCode.value_or(URLError::unknown)));
        return;
    }
    finish(task, std::nullopt);
}

// Opens a second connection that stops after the TLS handshake, to fetch the certificate chain the
// delegate has to judge. The request itself is not sent, and the failed transfer is already out of
// the multi handle.
void SessionCore::startProbe(const TaskPtr& task) {
    TaskImpl& impl = implOf(*task);
    TransferState& x = impl.x;
    x.trustAsked = true;
    // Keeps the idle timeout running during the probe, although the task's main transfer is not in
    // the multi handle.
    x.probing = true;
    foundation::URL url;
    {
        std::lock_guard lock(impl.mutex);
        url = impl.currentRequest.url;
    }
    x.probeEasy = curl_easy_init();
    CURL* probe = x.probeEasy;
    curl_easy_setopt(probe, CURLOPT_URL, url.absoluteString().c_str());
    curl_easy_setopt(probe, CURLOPT_PRIVATE, task.get());
    curl_easy_setopt(probe, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(probe, CURLOPT_CONNECT_ONLY, 1L);
    // The chain has already failed verification; with it on, the probe would fail the same way and
    // bring no chain.
    curl_easy_setopt(probe, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(probe, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(probe, CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(probe, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
    // A connection made without verification must not be kept for later transfers.
    curl_easy_setopt(probe, CURLOPT_FORBID_REUSE, 1L);
    x.lastActivity = x.clock->now();
    curl_multi_add_handle(multi, probe);
}

// Gathers the chain and asks the session's delegate. The loop has already removed the probe from
// the multi handle.
void SessionCore::onProbeDone(const TaskPtr& task, CURLcode code) {
    TaskImpl& impl = implOf(*task);
    TransferState& x = impl.x;
    x.probing = false;
    ServerTrust trust;
    foundation::URL url;
    {
        std::lock_guard lock(impl.mutex);
        url = impl.currentRequest.url;
    }
    trust.host = url.host().value_or("");
    // Only a TLS connection gets this far, so the default port is that of https.
    trust.port = url.port().value_or(443);
    trust.evaluationError = x.failedVerifyText;
    // If the probe failed, the chain stays empty and the delegate is still asked, with the
    // original error text.
    if (code == CURLE_OK) {
        curl_certinfo* info = nullptr;
        if (curl_easy_getinfo(x.probeEasy, CURLINFO_CERTINFO, &info) == CURLE_OK && info) {
            for (int i = 0; i < info->num_of_certs; ++i) {
                for (curl_slist* s = info->certinfo[i]; s; s = s->next) {
                    std::string_view item(s->data);
                    // curl gives each certificate as "name:value" entries; the PEM text is the one
                    // named Cert, with the 5 characters of "Cert:" cut off.
                    if (item.substr(0, 5) == "Cert:") trust.certificateChainPEM.emplace_back(item.substr(5));
                }
            }
        }
    }
    // The certificate list belongs to the handle, so cleanup has to wait until it is copied.
    curl_easy_cleanup(x.probeEasy);
    x.probeEasy = nullptr;
    x.probedChain = trust.certificateChainPEM;
    URLAuthenticationChallenge challenge;
    challenge.protectionSpace.host = trust.host;
    challenge.protectionSpace.port = trust.port;
    challenge.protectionSpace.serverTrust = std::move(trust);
    x.waitingForChallenge = true;
    std::weak_ptr<SessionCore> weak = weak_from_this();
    auto d = delegate;
    executor->enqueue([weak, d, task, challenge = std::move(challenge)] {
        auto answered = std::make_shared<std::atomic<bool>>(false);
        d->didReceiveChallenge(challenge, [weak, task, answered](URLSessionAuthChallengeDisposition disposition,
                                                                 std::optional<URLCredential> credential) {
            if (answered->exchange(true)) return;
            if (auto s = weak.lock())
                s->post([s = s.get(), task, disposition, credential = std::move(credential)] {
                    s->onChallengeDecision(task, disposition, credential);
                });
        });
    });
}

// Approval needs useCredential, a trust object and a certificate whose key can be pinned. Any
// other answer, including an approval that gives no pin, ends the task with cancelled or the
// original certificate error.
void SessionCore::onChallengeDecision(const TaskPtr& task, URLSessionAuthChallengeDisposition disposition,
                                      const std::optional<URLCredential>& credential) {
    TransferState& x = implOf(*task).x;
    if (x.finished) return;
    x.waitingForChallenge = false;
    if (disposition == URLSessionAuthChallengeDisposition::useCredential && credential && credential->trust) {
        // The real transfer must meet the certificate that was approved, not merely any.
        const auto& approved = credential->trust->certificateChainPEM;
        // The chain in the credential is preferred, since that is what the delegate accepted. The
        // probed one fills in when it is empty.
        const std::string* leaf = !approved.empty()        ? &approved.front()
                                  : !x.probedChain.empty() ? &x.probedChain.front()
                                                           : nullptr;
        auto pin = leaf ? publicKeyPinOfCertificate(*leaf) : std::nullopt;
        if (pin) {
            // startHop now repeats the request with verification off and this pin set. A server
            // with another key fails with curl's pin error, which is not the code that starts a
            // probe, so the question can't go round in circles.
            x.trustedOrigins.emplace_back(originOf(implOf(*task).currentRequest.url), std::move(*pin));
            x.trustAsked = false;  // another origin later in the chain gets its own question
            startHop(task);
            return;
        }
    }
    if (disposition == URLSessionAuthChallengeDisposition::cancelAuthenticationChallenge) {
        finish(task, makeError(*task, URLError::cancelled));
        return;
    }
    int code = urlErrorCodeForTransfer(CURLE_PEER_FAILED_VERIFICATION, 0, x.failedVerifyResult);
    finish(task, makeError(*task, code, CURLE_PEER_FAILED_VERIFICATION, x.failedVerifyText));
}

// The posted half of cancel(). It also completes a task that was never started.
void SessionCore::cancelTask(const TaskPtr& task) {
    if (implOf(*task).x.finished) return;
    finish(task, makeError(*task, URLError::cancelled));
}

// Releases the handles, header list and files, each set to null or -1 so a second call does
// nothing. Handles go first, as curl still points at the header list and reads the upload file. It
// must not be called from inside a curl callback.
void SessionCore::detachEasy(TransferState& x) {
    if (x.probeEasy) {
        curl_multi_remove_handle(multi, x.probeEasy);
        curl_easy_cleanup(x.probeEasy);
        x.probeEasy = nullptr;
    }
    if (x.easy) {
        if (x.inMulti) curl_multi_remove_handle(multi, x.easy);
        curl_easy_cleanup(x.easy);
        x.easy = nullptr;
    }
    x.inMulti = false;
    if (x.headerList) {
        curl_slist_free_all(x.headerList);
        x.headerList = nullptr;
    }
    if (x.uploadFile) {
        std::fclose(x.uploadFile);
        x.uploadFile = nullptr;
    }
    if (x.fd >= 0) {
        ::close(x.fd);
        x.fd = -1;
    }
}

// Ends a task once, whichever of success, failure, cancel, timeout or shutdown comes first. It
// releases the transfer, publishes the final state and then reports. The caller must hold its own
// reference, because both maps let go of the task here.
void SessionCore::finish(const TaskPtr& task, std::optional<foundation::Error> error) {
    TaskImpl& impl = implOf(*task);
    TransferState& x = impl.x;
    if (x.finished) return;
    x.finished = true;
    // onDone clears inMulti before it records the hop, so the same hop is not recorded twice.
    if (x.inMulti && !error) recordHopMetrics(task);
    detachEasy(x);
    running.erase(impl.identifier);
    {
        std::lock_guard lock(tasksMutex);
        liveTasks.erase(impl.identifier);
    }
    std::optional<HTTPURLResponse> response;
    {
        std::lock_guard lock(impl.mutex);
        // Set before anyone is told, so a handler that asks for the state or error sees the final
        // values.
        impl.state = URLSessionTask::State::completed;
        impl.error = error;
        response = impl.response;
    }
    if (error) log().debug("task %llu failed: %s", static_cast<unsigned long long>(impl.identifier), error->what());

    // A task completed before startTask has no clock yet and gets a duration of 0.
    x.metrics.taskIntervalDuration = x.clock ? std::chrono::duration<double>(x.clock->now() - x.taskStart).count() : 0;
    x.metrics.redirectCount = x.redirectCount;
    auto metrics = x.metrics;

    bool isDownload = impl.kind == URLSessionTask::Kind::download;
    std::filesystem::path file = x.file;
    // A failed download leaves no partial file. detachEasy has closed it by now.
    if (isDownload && error && !file.empty()) {
        std::error_code ec;
        std::filesystem::remove(file, ec);
        file.clear();
    }

    if (impl.mode == DeliveryMode::collect) {
        // Queued before the outcome is handed over.
        notify(task, [metrics](URLSessionDelegate& d, URLSessionTask& t) { d.didFinishCollectingMetrics(t, metrics); });
        TaskOutcome outcome;
        outcome.response = std::move(response);
        outcome.error = std::move(error);
        if (!outcome.error) {
            if (isDownload) {
                outcome.file = file;
            } else {
                outcome.data = std::move(x.body);
            }
        }
        x.body = {};
        std::function<void(TaskOutcome)> onFinish;
        {
            std::lock_guard lock(impl.mutex);
            // Taken out under the lock and called without it. Emptying the member makes sure it
            // runs once and frees what it captured.
            onFinish = std::move(impl.onFinish);
            impl.onFinish = nullptr;
        }
        if (onFinish) onFinish(std::move(outcome));
        return;
    }

    auto d = delegateFor(*task);
    if (!d) {
        // With nobody to take the file, it would stay in the temporary directory.
        if (isDownload && !file.empty()) {
            std::error_code ec;
            std::filesystem::remove(file, ec);
        }
        return;
    }
    executor->enqueue([d, task, metrics, error = std::move(error), isDownload, file] {
        if (isDownload && !error && !file.empty()) {
            // The file exists only during this call, so the delegate must move or open it before
            // returning. Metrics and completion follow in the same job, which keeps their order.
            d->didFinishDownloadingTo(static_cast<URLSessionDownloadTask&>(*task), file);
            std::error_code ec;
            std::filesystem::remove(file, ec);
        }
        d->didFinishCollectingMetrics(*task, metrics);
        d->didCompleteWithError(*task, error);
    });
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// URLSessionTask

using detail::SessionCore;
using detail::TaskImpl;

URLSessionTask::URLSessionTask(std::unique_ptr<detail::TaskImpl> impl) : impl_(std::move(impl)) {}

URLSessionTask::~URLSessionTask() {
    // A task is destroyed only after the network thread let go of it; anything left is ours.
    if (impl_ && impl_->x.fd >= 0) ::close(impl_->x.fd);
}

std::uint64_t URLSessionTask::taskIdentifier() const { return impl_->identifier; }
URLSessionTask::Kind URLSessionTask::kind() const { return impl_->kind; }

std::optional<std::string> URLSessionTask::taskDescription() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->description;
}
void URLSessionTask::setTaskDescription(std::optional<std::string> description) {
    std::lock_guard lock(impl_->mutex);
    impl_->description = std::move(description);
}

// A reference without a lock is possible because makeTask sets this once and it does not change.
// currentRequest changes with redirects, so it is copied under the lock.
const URLRequest& URLSessionTask::originalRequest() const { return impl_->originalRequest; }
URLRequest URLSessionTask::currentRequest() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->currentRequest;
}
std::optional<HTTPURLResponse> URLSessionTask::response() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->response;
}
std::optional<foundation::Error> URLSessionTask::error() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->error;
}
URLSessionTask::State URLSessionTask::state() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->state;
}

std::int64_t URLSessionTask::countOfBytesReceived() const { return impl_->received.load(); }
std::int64_t URLSessionTask::countOfBytesExpectedToReceive() const { return impl_->expected.load(); }
std::int64_t URLSessionTask::countOfBytesSent() const { return impl_->sent.load(); }
std::int64_t URLSessionTask::countOfBytesExpectedToSend() const { return impl_->expectedSend.load(); }

// Starts the task the first time and lifts a suspension after that. On a running task it does
// nothing.
void URLSessionTask::resume() {
    auto session = impl_->session.lock();
    bool first = false;
    std::function<void(detail::TaskOutcome)> orphaned;
    detail::TaskOutcome outcome;
    {
        std::lock_guard lock(impl_->mutex);
        // Also covers a task that was completed before its first resume. Its error is handed to a
        // handler that was set only afterwards, which would otherwise wait for ever.
        if (!impl_->started && (impl_->state == State::completed || !session)) {
            // The session went away before this task ran: it completes as cancelled, and an
            // awaiting caller (which set its handler only now) still hears of it.
            if (impl_->state != State::completed) {
                impl_->state = State::completed;
                impl_->error = detail::makeTransferError(foundation::URLError::cancelled, impl_->currentRequest.url);
            }
            impl_->started = true;
            orphaned = std::move(impl_->onFinish);
            impl_->onFinish = nullptr;
            outcome.error = impl_->error;
        } else {
            if (impl_->state != State::suspended) return;
            impl_->state = State::running;
            first = !impl_->started;
            impl_->started = true;
        }
    }
    // Called without the lock, since the handler may query this task.
    if (orphaned) orphaned(std::move(outcome));
    if (!session || orphaned) return;
    auto self = shared_from_this();
    SessionCore* core = session.get();
    if (first) {
        // The command owns the task but holds the core by plain pointer; it sits in the core's own
        // queue, where a strong reference would keep the core alive.
        session->post([core, self] { core->startTask(self); });
    } else {
        session->post([core, self] {
            auto& x = SessionCore::implOf(*self).x;
            x.userSuspended = false;
            core->updatePause(self);
        });
    }
}

// The state changes at once, but the transfer is paused when the command runs, so some bytes can
// still arrive after this returns.
void URLSessionTask::suspend() {
    auto session = impl_->session.lock();
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->state != State::running) return;
        impl_->state = State::suspended;
    }
    if (!session) return;
    auto self = shared_from_this();
    SessionCore* core = session.get();
    session->post([core, self] {
        auto& x = SessionCore::implOf(*self).x;
        x.userSuspended = true;
        core->updatePause(self);
    });
}

// Only marks the task; it is completed, with the cancelled error, when the network thread runs
// cancelTask. A second call does nothing.
void URLSessionTask::cancel() {
    auto session = impl_->session.lock();
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->state == State::completed || impl_->state == State::canceling) return;
        impl_->state = State::canceling;
    }
    if (!session) return;
    auto self = shared_from_this();
    SessionCore* core = session.get();
    session->post([core, self] { core->cancelTask(self); });
}

void URLSessionTask::setDelegate(std::shared_ptr<URLSessionDelegate> delegate) {
    std::lock_guard lock(impl_->mutex);
    impl_->taskDelegate = std::move(delegate);
}
std::shared_ptr<URLSessionDelegate> URLSessionTask::delegate() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->taskDelegate;
}

void URLSessionTask::setBytesReceivedObserver(std::function<void(std::int64_t, std::int64_t)> observer) {
    std::lock_guard lock(impl_->mutex);
    impl_->bytesObserver = std::move(observer);
}

void URLSessionTask::setMaximumResponseBodyLength(std::optional<std::int64_t> bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->maximumBodyLength = bytes;
}

// Entries without both markers in order, or whose contents don't decode, are left out. The result
// can therefore be shorter than certificateChainPEM, and positions in the two lists may not match.
std::vector<foundation::Data> ServerTrust::certificateChainDER() const {
    std::vector<foundation::Data> out;
    for (const auto& pem : certificateChainPEM) {
        std::string_view v = pem;
        auto begin = v.find("-----BEGIN CERTIFICATE-----");
        auto end = v.find("-----END CERTIFICATE-----");
        if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) continue;
        begin += std::strlen("-----BEGIN CERTIFICATE-----");
        if (auto der = foundation::Data::fromBase64(v.substr(begin, end - begin), true)) out.push_back(std::move(*der));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// URLSession

URLSession::URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                       dispatch::Executor* delegateExecutor)
    : core_(std::make_shared<SessionCore>(std::move(configuration), std::move(delegate), delegateExecutor)) {
    // The thread starts after make_shared has returned, when weak_from_this works inside the core.
    core_->start();
}

// Tasks still live are cancelled, and unless this is the network thread it waits for that thread
// to end. Tasks the caller keeps hold only a weak reference to the core.
URLSession::~URLSession() { core_->shutdown(); }

URLSession& URLSession::shared() {
    // Never destroyed: used until the process ends, so it runs on the system clock, which does too.
    static URLSession* session = [] {
        URLSessionConfiguration configuration;
        configuration.clock = &dispatch::SystemClock::shared();
        return new URLSession(configuration);
    }();
    return *session;
}

const URLSessionConfiguration& URLSession::configuration() const { return core_->config; }
const std::shared_ptr<URLSessionDelegate>& URLSession::delegate() const { return core_->delegate; }
dispatch::Executor& URLSession::delegateExecutor() const { return *core_->executor; }

void URLSession::invalidateAndCancel() {
    // Goes through a copy of the list, as completing tasks removes them from the map. The network
    // thread itself ends only with the session.
    for (auto& t : core_->tasks()) t->cancel();
}

std::vector<std::shared_ptr<URLSessionTask>> URLSession::allTasks() const { return core_->tasks(); }

// Like the other task makers, returns a suspended task that does nothing until resume().
std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request) {
    return core_->makeTask<URLSessionDataTask>(URLSessionTask::Kind::data, std::move(request),
                                               detail::DeliveryMode::delegate);
}
std::shared_ptr<URLSessionDataTask> URLSession::dataTask(const foundation::URL& url) {
    return dataTask(URLRequest(url));
}
std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(URLRequest request) {
    return core_->makeTask<URLSessionDownloadTask>(URLSessionTask::Kind::download, std::move(request),
                                                   detail::DeliveryMode::delegate);
}
std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(const foundation::URL& url) {
    return downloadTask(URLRequest(url));
}
std::shared_ptr<URLSessionUploadTask> URLSession::uploadTask(URLRequest request, foundation::Data body) {
    auto t = core_->makeTask<URLSessionUploadTask>(URLSessionTask::Kind::upload, std::move(request),
                                                   detail::DeliveryMode::delegate);
    // Stored before the task is returned, so it is in place by the time the caller can resume it.
    SessionCore::implOf(*t).uploadData = std::move(body);
    return t;
}
std::shared_ptr<URLSessionUploadTask> URLSession::uploadTask(URLRequest request, std::filesystem::path fromFile) {
    auto t = core_->makeTask<URLSessionUploadTask>(URLSessionTask::Kind::upload, std::move(request),
                                                   detail::DeliveryMode::delegate);
    SessionCore::implOf(*t).uploadPath = std::move(fromFile);
    return t;
}

namespace {

// Hands the outcome to a completion handler on `executor` (the delegate executor by default).
template <class Handler>
std::function<void(detail::TaskOutcome)> onExecutor(dispatch::Executor* executor,
                                                    std::shared_ptr<dispatch::Executor> keepAlive, Handler handler) {
    // keepAlive shares the session's own executor, so the plain pointer still holds when resume()
    // completes a task after the session has gone. An executor given by the caller is not kept
    // alive and must last until the handler has run.
    return [executor, keepAlive, handler = std::move(handler)](detail::TaskOutcome outcome) mutable {
        // The handler is moved out on the first call, so the function works once. finish and
        // resume both take onFinish away before calling it.
        executor->enqueue([handler = std::move(handler), outcome = std::move(outcome)]() mutable { handler(outcome); });
    };
}

}  // namespace

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request, DataCompletion completion,
                                                         dispatch::Executor* executor) {
    auto t = core_->makeTask<URLSessionDataTask>(URLSessionTask::Kind::data, std::move(request),
                                                 detail::DeliveryMode::collect);
    // With an executor from the caller, nothing needs keeping alive, so the shared pointer is
    // null.
    SessionCore::implOf(*t).onFinish =
        onExecutor(executor ? executor : core_->executor, executor ? nullptr : core_->ownedExecutor,
                   [completion = std::move(completion)](detail::TaskOutcome& o) {
                       if (completion) completion(std::move(o.data), std::move(o.response), std::move(o.error));
                   });
    return t;
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(URLRequest request, DownloadCompletion completion,
                                                                 dispatch::Executor* executor) {
    auto t = core_->makeTask<URLSessionDownloadTask>(URLSessionTask::Kind::download, std::move(request),
                                                     detail::DeliveryMode::collect);
    SessionCore::implOf(*t).onFinish =
        onExecutor(executor ? executor : core_->executor, executor ? nullptr : core_->ownedExecutor,
                   [completion = std::move(completion)](detail::TaskOutcome& o) {
                       // Copied first, because o.file is moved into the completion and the path is
                       // needed afterwards.
                       auto file = o.file;
                       if (completion) completion(std::move(o.file), std::move(o.response), std::move(o.error));
                       if (file) {
                           std::error_code ec;
                           // The handler has to move or open the file before it returns. If it
                           // moved the file, nothing is left to remove and the error is ignored.
                           std::filesystem::remove(*file, ec);
                       }
                   });
    return t;
}

std::shared_ptr<URLSessionUploadTask> URLSession::uploadTask(URLRequest request, foundation::Data body,
                                                             DataCompletion completion, dispatch::Executor* executor) {
    auto t = core_->makeTask<URLSessionUploadTask>(URLSessionTask::Kind::upload, std::move(request),
                                                   detail::DeliveryMode::collect);
    // Set here rather than in request.httpBody; configureHop prefers it when both are present.
    SessionCore::implOf(*t).uploadData = std::move(body);
    SessionCore::implOf(*t).onFinish =
        onExecutor(executor ? executor : core_->executor, executor ? nullptr : core_->ownedExecutor,
                   [completion = std::move(completion)](detail::TaskOutcome& o) {
                       if (completion) completion(std::move(o.data), std::move(o.response), std::move(o.error));
                   });
    return t;
}

std::shared_ptr<URLSessionUploadTask> URLSession::uploadTask(URLRequest request, std::filesystem::path fromFile,
                                                             DataCompletion completion, dispatch::Executor* executor) {
    auto t = core_->makeTask<URLSessionUploadTask>(URLSessionTask::Kind::upload, std::move(request),
                                                   detail::DeliveryMode::collect);
    // Only the path is stored. The file is opened in startTask, so it must still exist when the
    // task is resumed.
    SessionCore::implOf(*t).uploadPath = std::move(fromFile);
    SessionCore::implOf(*t).onFinish =
        onExecutor(executor ? executor : core_->executor, executor ? nullptr : core_->ownedExecutor,
                   [completion = std::move(completion)](detail::TaskOutcome& o) {
                       if (completion) completion(std::move(o.data), std::move(o.response), std::move(o.error));
                   });
    return t;
}

namespace detail {
namespace {

// Carries a finished transfer to the coroutine awaiting it. Two events must both happen before the
// frame resumes: await_suspend finishing its setup and the transfer finishing; whichever comes
// second resumes it.
struct AsyncTransfer {
    TaskOutcome outcome;
    dispatch::detail::Waiter waiter;
    std::atomic<int> remaining{2};
    // True for the second caller only: the counter goes from 2 to 1 for the first, which sees 2,
    // and from 1 to 0 for the second, which sees 1.
    bool arrive() { return remaining.fetch_sub(1, std::memory_order_acq_rel) == 1; }
};

// Starts the transfer when awaited and gives back its outcome. State is shared with the task's
// onFinish, so it doesn't depend on how long this awaiter lives.
struct TransferAwaiter {
    TaskPtr task;
    std::shared_ptr<AsyncTransfer> state;
    dispatch::detail::TaskContext* context = nullptr;
    dispatch::detail::TaskContext::HandlerId handler = 0;

    // The task is not resumed until await_suspend, so there is never a result yet.
    bool await_ready() const noexcept { return false; }
    template <dispatch::detail::TaskPromise P>
    bool await_suspend(std::coroutine_handle<P> h) {
        // Stored before resume(), as the transfer can finish on the network thread straight away
        // and would then need it.
        state->waiter = dispatch::detail::Waiter::of(h);
        context = h.promise().context;
        // Cancelling the awaiting task cancels the transfer (at once if it is cancelled already).
        if (context) handler = context->addCancellationHandler([t = task] { t->cancel(); });
        task->resume();
        // If the outcome is already there, arrive() gives true and the coroutine goes on without
        // suspending. Otherwise onFinish resumes it, perhaps before this returns, so no member is
        // touched afterwards.
        return !state->arrive();
    }
    TaskOutcome await_resume() {
        // The cancellation handler holds the task and has no use once the transfer is over.
        if (context && handler) context->removeCancellationHandler(handler);
        return std::move(state->outcome);
    }
};

// Sets the handler that ends the wait; it must be called before the task is resumed, or a quick
// finish would find no handler.
std::shared_ptr<AsyncTransfer> prepareAsync(const TaskPtr& task, const std::shared_ptr<URLSessionDelegate>& delegate) {
    auto state = std::make_shared<AsyncTransfer>();
    {
        TaskImpl& impl = SessionCore::implOf(*task);
        std::lock_guard lock(impl.mutex);
        impl.onFinish = [state](TaskOutcome outcome) {
            state->outcome = std::move(outcome);
            if (state->arrive()) state->waiter.resume();
        };
    }
    if (delegate) {
        task->setDelegate(delegate);
        // Called here, before the transfer starts, so the delegate can attach observers in time.
        delegate->didCreateTask(*task);
    }
    return state;
}

// Turns a failed outcome into an exception, so code after it has a response. It moves the response
// out, which leaves data and file untouched.
HTTPURLResponse checkedResponse(TaskOutcome& outcome, const TaskPtr& task) {
    if (outcome.error) throw *outcome.error;
    if (!outcome.response) throw makeTransferError(URLError::badServerResponse, task->currentRequest().url);
    return std::move(*outcome.response);
}

dispatch::Task<std::pair<foundation::Data, HTTPURLResponse>> awaitData(TaskPtr task,
                                                                       std::shared_ptr<URLSessionDelegate> delegate) {
    // A named awaiter: g++ 12 mishandles the lifetime of temporaries inside co_await.
    TransferAwaiter awaiter{task, prepareAsync(task, delegate)};
    TaskOutcome outcome = co_await awaiter;
    HTTPURLResponse response = checkedResponse(outcome, task);
    // An answer without body bytes gives empty data, not an error.
    co_return std::pair<foundation::Data, HTTPURLResponse>(outcome.data.value_or(foundation::Data()),
                                                           std::move(response));
}

dispatch::Task<std::pair<std::filesystem::path, HTTPURLResponse>> awaitDownload(
    TaskPtr task, std::shared_ptr<URLSessionDelegate> delegate) {
    // A named awaiter: g++ 12 mishandles the lifetime of temporaries inside co_await.
    TransferAwaiter awaiter{task, prepareAsync(task, delegate)};
    TaskOutcome outcome = co_await awaiter;
    HTTPURLResponse response = checkedResponse(outcome, task);
    // The path goes to the caller, who has to move or delete the file; unlike the
    // completion-handler form, nothing here removes it afterwards.
    co_return std::pair<std::filesystem::path, HTTPURLResponse>(outcome.file.value_or(std::filesystem::path()),
                                                                std::move(response));
}

}  // namespace
}  // namespace detail

dispatch::Task<std::pair<foundation::Data, HTTPURLResponse>> URLSession::data(
    URLRequest request, std::shared_ptr<URLSessionDelegate> delegate) {
    auto t = core_->makeTask<URLSessionDataTask>(URLSessionTask::Kind::data, std::move(request),
                                                 detail::DeliveryMode::collect);
    // The task runs in collect mode even with a delegate given: the delegate hears of redirects,
    // progress and metrics, while the body and any error go to the awaiting caller.
    return detail::awaitData(std::move(t), std::move(delegate));
}

dispatch::Task<std::pair<foundation::Data, HTTPURLResponse>> URLSession::data(
    foundation::URL url, std::shared_ptr<URLSessionDelegate> delegate) {
    return data(URLRequest(std::move(url)), std::move(delegate));
}

dispatch::Task<std::pair<std::filesystem::path, HTTPURLResponse>> URLSession::download(
    URLRequest request, std::shared_ptr<URLSessionDelegate> delegate) {
    auto t = core_->makeTask<URLSessionDownloadTask>(URLSessionTask::Kind::download, std::move(request),
                                                     detail::DeliveryMode::collect);
    return detail::awaitDownload(std::move(t), std::move(delegate));
}

dispatch::Task<std::pair<foundation::Data, HTTPURLResponse>> URLSession::upload(
    URLRequest request, foundation::Data body, std::shared_ptr<URLSessionDelegate> delegate) {
    auto t = core_->makeTask<URLSessionUploadTask>(URLSessionTask::Kind::upload, std::move(request),
                                                   detail::DeliveryMode::collect);
    // Filled in before awaitData can resume the task.
    SessionCore::implOf(*t).uploadData = std::move(body);
    return detail::awaitData(std::move(t), std::move(delegate));
}

dispatch::Task<std::pair<foundation::Data, HTTPURLResponse>> URLSession::upload(
    URLRequest request, std::filesystem::path fromFile, std::shared_ptr<URLSessionDelegate> delegate) {
    auto t = core_->makeTask<URLSessionUploadTask>(URLSessionTask::Kind::upload, std::move(request),
                                                   detail::DeliveryMode::collect);
    // An unreadable file shows up as a thrown error when the task is awaited, not here.
    SessionCore::implOf(*t).uploadPath = std::move(fromFile);
    return detail::awaitData(std::move(t), std::move(delegate));
}

}  // namespace network
