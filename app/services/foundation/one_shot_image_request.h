#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/dispatch/continuation.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/url.h"

namespace orvane {

// A running retrieval of the image downloader, kept for cancellation.
class ImageDownloadTask {
public:
    virtual ~ImageDownloadTask() = default;
    virtual void cancel() = 0;
};

// The app's image downloader (memory and disk caches, completion-based). Its completion gets the
// image, or nothing on any failure or cancellation; it may run on any thread, even before
// retrieveImage returns.
template <class Image, class Option>
class ImageDownloading {
public:
    virtual ~ImageDownloading() = default;
    virtual std::shared_ptr<ImageDownloadTask> retrieveImage(const foundation::URL& url,
                                                             const std::optional<std::vector<Option>>& options,
                                                             std::function<void(std::optional<Image>)> completion) = 0;
};

// Joins the downloader's completion, the awaiting caller and the caller's cancellation so that
// the caller is resumed exactly once and a cancelled caller also cancels the download.
template <class Image>
class OneShotImageRequest {
public:
    void store(dispatch::Continuation<std::optional<Image>> continuation) {
        std::lock_guard guard(lock_);
        continuation_ = std::move(continuation);
    }
    // Keeps the returned task, or cancels it at once when the caller was cancelled meanwhile.
    void attach(std::shared_ptr<ImageDownloadTask> task) {
        std::unique_lock guard(lock_);
        if (isCancelled_) {
            guard.unlock();
            if (task) task->cancel();
            return;
        }
        if (continuation_) task_ = std::move(task);  // a synchronous completion leaves nothing to cancel
    }
    void finish(std::optional<Image> image) { resume(std::move(image)); }
    void resume(std::optional<Image> image) {
        std::optional<dispatch::Continuation<std::optional<Image>>> taken;
        {
            std::lock_guard guard(lock_);
            taken = std::exchange(continuation_, std::nullopt);
            task_.reset();
        }
        if (taken) taken->resume(std::move(image));
    }
    void cancel() {
        std::shared_ptr<ImageDownloadTask> task;
        {
            std::lock_guard guard(lock_);
            isCancelled_ = true;
            task = task_;
        }
        if (task) task->cancel();  // the downloader's completion then resumes the caller
    }

private:
    std::mutex lock_;
    std::optional<dispatch::Continuation<std::optional<Image>>> continuation_;
    std::shared_ptr<ImageDownloadTask> task_;
    bool isCancelled_ = false;
};

// Awaits one image from the downloader; nothing on failure or cancellation. Never throws.
template <class Image, class Option>
dispatch::Task<std::optional<Image>> retrieveImageOnce(
    ImageDownloading<Image, Option>& downloader, foundation::URL url,
    std::type_identity_t<std::optional<std::vector<Option>>> options = std::nullopt) {
    auto request = std::make_shared<OneShotImageRequest<Image>>();
    // The operation and the cancel handler are named locals, not temporaries of the co_await
    // expression: g++ 12 can destroy such temporaries twice, which here released `request` once
    // too often.
    auto operation = [&]() -> dispatch::Task<std::optional<Image>> {
        auto receive = [&](dispatch::Continuation<std::optional<Image>> c) {
            request->store(std::move(c));
            auto task = downloader.retrieveImage(
                url, options, [request](std::optional<Image> image) { request->finish(std::move(image)); });
            request->attach(std::move(task));
        };
        co_return co_await dispatch::withCheckedContinuation<std::optional<Image>>(receive);
    };
    auto onCancel = [request] { request->cancel(); };
    co_return co_await dispatch::withTaskCancellationHandler(operation, onCancel);
}

}  // namespace orvane
