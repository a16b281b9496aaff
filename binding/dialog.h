#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tesmora {

class VLCInstance;

// What answers a native dialog; implemented by the engine.
class NativeDialogAnswerer {
public:
    virtual ~NativeDialogAnswerer() = default;
    // 0 on success, as the native library answers.
    virtual int postLogin(std::uintptr_t id, const std::string& username, const std::string& password) = 0;
    virtual int postAction(std::uintptr_t id, int action) = 0;
    virtual int dismiss(std::uintptr_t id) = 0;
};

// A one-shot handle on one raised dialog: the first answer (or the engine's own cancel) consumes it
// and every later answer returns false without reaching the engine. Copies share the handle.
class DialogID {
public:
    // Consumes the handle; true when it was still unanswered. The engine's cancel uses it.
    bool consume() const { return takePointer() != 0; }
    // The handle of this native dialog: the same one for every event of a dialog that is still
    // unanswered, a fresh one once it was answered.
    static DialogID forNative(std::uintptr_t key, const std::shared_ptr<NativeDialogAnswerer>& answerer);

    // Credentials are never handed to the engine for storing: it would keep them in its own store,
    // outside the app's protection.
    bool postLogin(const std::string& username, const std::string& password) const;
    bool postAction(std::int64_t action) const;
    bool dismiss() const;
    bool isAnswered() const { return storage_->pointer.load() == 0; }
    std::uintptr_t key() const { return storage_->key; }

private:
    struct Storage {
        std::uintptr_t key;
        std::atomic<std::uintptr_t> pointer;
        std::shared_ptr<NativeDialogAnswerer> answerer;
    };
    explicit DialogID(std::shared_ptr<Storage> storage) : storage_(std::move(storage)) {}
    std::uintptr_t takePointer() const;
    std::shared_ptr<Storage> storage_;
};

struct LoginRequest {
    DialogID dialogId;
    std::string title;
    std::string text;
    std::string defaultUsername;
    bool askStore = false;
};

enum class QuestionType { normal, warning, critical };

struct QuestionRequest {
    DialogID dialogId;
    std::string title;
    std::string text;
    QuestionType type = QuestionType::normal;
    std::string cancelText;
    std::optional<std::string> action1Text;
    std::optional<std::string> action2Text;
};

// A progress dialog; without cancelText it cannot be cancelled.
struct ProgressInfo {
    DialogID dialogId;
    std::string title;
    std::string text;
    bool isIndeterminate = false;
    float position = 0;
    std::optional<std::string> cancelText;
};

// A new position and text of a progress dialog raised earlier (the same handle).
struct ProgressUpdate {
    DialogID dialogId;
    float position = 0;
    std::string text;
};

struct DialogCancel {
    DialogID dialogId;
};

struct DialogError {
    std::string title;
    std::string message;
};

using DialogEvent =
    std::variant<LoginRequest, QuestionRequest, DialogCancel, DialogError, ProgressInfo, ProgressUpdate>;

// Called on the native library's threads, possibly several at once.
using DialogSink = std::function<void(const DialogEvent& event)>;

// The app's dialog provider for one instance. An instance takes one provider at a time: a second
// handler stays unregistered (isRegistered() false) and never receives anything, even after the
// first goes away.
class DialogHandler {
public:
    DialogHandler(std::shared_ptr<VLCInstance> instance, DialogSink sink);
    ~DialogHandler();
    DialogHandler(const DialogHandler&) = delete;
    DialogHandler& operator=(const DialogHandler&) = delete;

    bool isRegistered() const { return registered_; }

private:
    std::shared_ptr<VLCInstance> instance_;
    bool registered_ = false;
};

}  // namespace tesmora
