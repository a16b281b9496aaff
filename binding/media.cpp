#include "binding/media.h"

#include <algorithm>
#include <variant>

#include "binding/native_media.h"
#include "binding/native_player.h"
#include "binding/vlc_error.h"
#include "binding/vlc_instance.h"
#include "platform/dispatch/continuation.h"
#include "platform/dispatch/task_context.h"
#include "platform/foundation/url.h"

namespace tesmora {

Media::Media(std::string url) : url_(std::move(url)) {
    auto parsed = foundation::URL::fromString(url_);
    if (!parsed || !parsed->scheme() || parsed->scheme()->empty()) throw VLCError::mediaCreationFailed(url_);
}

Media Media::fromPath(const std::string& path) {
    if (path.empty()) throw VLCError::mediaCreationFailed(path);
    return Media(foundation::URL::fileURL(path).absoluteString());
}

Media Media::fromFileDescriptor(std::int64_t fileDescriptor) {
    const std::int32_t fd = checkedInt32(fileDescriptor, "fileDescriptor");
    return Media("fd://" + std::to_string(fd));
}

Media Media::adopting(std::string address, std::shared_ptr<NativeMedia> native) {
    Media media;
    media.url_ = std::move(address);
    media.shared_->native = std::move(native);
    return media;
}

void Media::addOption(std::string option) {
    if (option.empty() || option == ":") throw VLCError::invalidInput("option must not be empty");
    if (option.front() != ':') option.insert(option.begin(), ':');
    if (std::find(options_.begin(), options_.end(), option) != options_.end()) return;
    options_.push_back(std::move(option));
}

std::shared_ptr<NativeMedia> Media::native() const {
    std::lock_guard guard(shared_->lock);
    return shared_->native;
}

std::shared_ptr<NativeMedia> Media::nativeFor(NativeEngine& engine) {
    std::lock_guard guard(shared_->lock);
    if (!shared_->native) shared_->native = engine.makeMedia(*this);
    if (!shared_->native) throw VLCError::mediaCreationFailed(url_);
    return shared_->native;
}

// ---- slaves and metadata ----------------------------------------------------------------------

void Media::addSlave(const std::string& url, MediaSlaveType type, std::int64_t priority) {
    const std::uint32_t checked = checkedUInt32(priority, "priority");
    if (auto n = native(); n && n->addSlave(type, checked, url) != 0)
        throw VLCError::operationFailed(std::string("Add slave ") + toString(type) + " from " + url);
    slaves_.push_back(MediaSlave{url, type, priority});
}

void Media::clearSlaves() {
    slaves_.clear();
    if (auto n = native()) n->clearSlaves();
}

void Media::setMetadata(const std::string& value, MetadataKey key) {
    metadataEdits_[key] = value;
    if (auto n = native()) n->setMetadata(key, value);
}

void Media::saveMetadata(VLCInstance& instance) {
    if (!nativeFor(instance.engine())->saveMetadata()) throw VLCError::operationFailed("Save metadata");
}

// ---- queries --------------------------------------------------------------------------------------

std::optional<std::string> Media::mrl() const {
    auto n = native();
    return n ? n->mrl() : std::nullopt;
}

std::optional<std::chrono::milliseconds> Media::duration() const {
    auto n = native();
    if (!n) return std::nullopt;
    const std::int64_t ms = n->durationMs();
    if (ms < 0) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

MediaType Media::mediaType() const {
    auto n = native();
    return n ? mediaTypeFromLibvlc(n->type()) : MediaType::unknown;
}

std::optional<MediaStatistics> Media::statistics() const {
    auto n = native();
    return n ? n->statistics() : std::nullopt;
}

std::vector<Track> Media::tracks() const {
    auto n = native();
    return n ? n->tracks() : std::vector<Track>{};
}

// ---- parsing ----------------------------------------------------------------------------------------

namespace {

using ParseResult = std::variant<Metadata, VLCError>;

// One parse request: whichever of libvlc's report, a set-up failure and cancellation comes first
// resumes the waiting task, exactly once; a cancellation turns any outcome into "cancelled". The
// listener is detached by the waiting task afterwards, never from inside libvlc's callback.
class ParseOperation : public std::enable_shared_from_this<ParseOperation> {
public:
    explicit ParseOperation(std::shared_ptr<NativeMedia> media) : media_(std::move(media)) {}

    void start(dispatch::Continuation<ParseResult> continuation, std::int32_t timeoutMs) {
        {
            std::lock_guard guard(lock_);
            continuation_ = std::move(continuation);
        }
        if (dispatch::isCancelled()) cancel();
        std::weak_ptr<ParseOperation> weak = weak_from_this();
        const bool attached = media_->attachParsedListener([weak](ParseReport report) {
            if (auto self = weak.lock()) self->finishFromEngine(self->resultFor(report));
        });
        if (!attached) {
            finish(VLCError::parseFailed("attach parsed callback"));
        } else {
            std::unique_lock guard(lock_);
            if (isCleanedUp_ || isUserFinished_) {
                guard.unlock();
                media_->detachParsedListener();
            } else {
                eventAttached_ = true;
            }
        }
        if (dispatch::isCancelled()) {
            cancel();
            return;
        }
        {
            std::lock_guard guard(lock_);
            if (isCleanedUp_ || isUserFinished_) return;
            requestStarted_ = true;
        }
        if (media_->requestParse(timeoutMs) != 0) {
            finish(VLCError::parseFailed("parse request rejected"));
            return;
        }
        if (dispatch::isCancelled()) cancel();
    }

    void cancel() {
        std::unique_lock guard(lock_);
        if (isUserFinished_) return;
        isCancellationRequested_ = true;
        if (requestStarted_) {
            // The task stays suspended until libvlc reports the stopped request.
            guard.unlock();
            media_->stopParse();
            return;
        }
        auto c = takeContinuation();
        guard.unlock();
        if (c) c->resume(ParseResult(VLCError::parseFailed("cancelled")));
    }

    void finish(ParseResult result) {
        std::unique_lock guard(lock_);
        resume(guard, std::move(result));
    }

    void finishFromEngine(ParseResult result) {
        std::unique_lock guard(lock_);
        if (isCleanedUp_) return;
        resume(guard, std::move(result));
    }

    void cleanUp() {
        bool attached;
        {
            std::lock_guard guard(lock_);
            if (isCleanedUp_) return;
            isCleanedUp_ = true;
            attached = std::exchange(eventAttached_, false);
            requestStarted_ = false;
        }
        if (attached) media_->detachParsedListener();
    }

private:
    ParseResult resultFor(ParseReport report) const {
        switch (report.outcome) {
            case ParseReport::Outcome::timeout:
                return VLCError::parseTimeout();
            case ParseReport::Outcome::done: {
                std::shared_ptr<NativeMedia> media;
                {
                    std::lock_guard guard(lock_);
                    media = media_;
                }
                return Metadata::from(media->metadata(), media->durationMs());
            }
            case ParseReport::Outcome::other:
                break;
        }
        return VLCError::parseFailed("status: " + std::to_string(report.raw));
    }

    std::optional<dispatch::Continuation<ParseResult>> takeContinuation() {
        if (isUserFinished_ || !continuation_) return std::nullopt;
        isUserFinished_ = true;
        return std::exchange(continuation_, std::nullopt);
    }

    void resume(std::unique_lock<std::mutex>& guard, ParseResult result) {
        auto c = takeContinuation();
        const bool cancelled = isCancellationRequested_;
        guard.unlock();
        if (!c) return;
        if (cancelled) result = VLCError::parseFailed("cancelled");
        c->resume(std::move(result));
    }

    mutable std::mutex lock_;
    std::shared_ptr<NativeMedia> media_;
    std::optional<dispatch::Continuation<ParseResult>> continuation_;
    bool eventAttached_ = false;
    bool requestStarted_ = false;
    bool isCancellationRequested_ = false;
    bool isUserFinished_ = false;
    bool isCleanedUp_ = false;
};

// The operation may not exist yet when the task is cancelled: the handler then stops whatever
// request the medium has running.
struct ParseOperationRef {
    std::mutex lock;
    std::shared_ptr<ParseOperation> operation;
    std::shared_ptr<NativeMedia> media;
    void cancel() {
        std::shared_ptr<ParseOperation> op;
        {
            std::lock_guard guard(lock);
            op = operation;
        }
        if (op)
            op->cancel();
        else
            media->stopParse();
    }
};

// Not a coroutine of its own arguments' temporaries: g++ 12 destroys lambda temporaries of a
// co_await expression twice, so the handler and the body are named locals.
dispatch::Task<ParseResult> runParse(std::shared_ptr<NativeMedia> native, std::int32_t timeoutMs) {
    auto ref = std::make_shared<ParseOperationRef>();
    ref->media = native;
    dispatch::detail::TaskContext* task = dispatch::detail::currentTask();
    auto onCancel = [ref] { ref->cancel(); };
    const auto handler = task ? task->addCancellationHandler(std::move(onCancel)) : 0;
    auto body = [ref, native, timeoutMs](dispatch::Continuation<ParseResult> c) {
        auto op = std::make_shared<ParseOperation>(native);
        {
            std::lock_guard guard(ref->lock);
            ref->operation = op;
        }
        op->start(std::move(c), timeoutMs);
    };
    ParseResult result = co_await dispatch::withCheckedContinuation<ParseResult>(std::move(body));
    if (task) task->removeCancellationHandler(handler);
    std::shared_ptr<ParseOperation> op;
    {
        std::lock_guard guard(ref->lock);
        op = std::move(ref->operation);
    }
    if (op) op->cleanUp();
    co_return result;
}

}  // namespace

dispatch::Task<Metadata> Media::parse(Duration timeout, VLCInstance& instance) {
    // Checked before anything reaches libvlc.
    const std::int32_t timeoutMs = checkedInt32Milliseconds(timeout, "timeout");
    auto native = nativeFor(instance.engine());
    ParseResult result = co_await runParse(std::move(native), timeoutMs);
    if (auto* error = std::get_if<VLCError>(&result)) throw *error;
    co_return std::get<Metadata>(std::move(result));
}

dispatch::Task<std::vector<std::uint8_t>> Media::thumbnail(Duration at, std::int64_t width, std::int64_t height, bool,
                                                           ThumbnailSeekMode, Duration timeout, VLCInstance&) {
    checkedMilliseconds(at, "time");
    checkedMilliseconds(timeout, "timeout");
    checkedUInt32(width, "width");
    checkedUInt32(height, "height");
    throw VLCError::operationFailed("Generate thumbnail by time");
    co_return std::vector<std::uint8_t>{};
}

}  // namespace tesmora
