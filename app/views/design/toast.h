#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/foundation/uuid.h"

namespace orvane {

// The one optional button of a toast. Two actions are equal when their titles are; the callable
// is not compared.
struct ToastAction {
    std::string title;
    std::function<void()> action;

    bool operator==(const ToastAction& other) const { return title == other.title; }
};

// The kind of a toast.
class ToastType {
public:
    struct Info {};
    struct Success {};
    struct Warning {};
    struct Error {
        std::optional<ToastAction> action;
    };
    struct Loading {};
    struct Progress {
        double fraction = 0;
    };
    struct Reminder {};

    static ToastType info() { return ToastType(Info{}); }
    static ToastType success() { return ToastType(Success{}); }
    static ToastType warning() { return ToastType(Warning{}); }
    static ToastType error(std::optional<ToastAction> action = std::nullopt) {
        return ToastType(Error{std::move(action)});
    }
    static ToastType loading() { return ToastType(Loading{}); }
    static ToastType progress(double fraction) { return ToastType(Progress{fraction}); }
    static ToastType reminder() { return ToastType(Reminder{}); }

    bool isInfo() const { return std::holds_alternative<Info>(value_); }
    bool isSuccess() const { return std::holds_alternative<Success>(value_); }
    bool isWarning() const { return std::holds_alternative<Warning>(value_); }
    bool isError() const { return std::holds_alternative<Error>(value_); }
    bool isLoading() const { return std::holds_alternative<Loading>(value_); }
    bool isProgress() const { return std::holds_alternative<Progress>(value_); }
    bool isReminder() const { return std::holds_alternative<Reminder>(value_); }
    // Loading and progress toasts stay until their owner ends them.
    bool isLongRunning() const { return isLoading() || isProgress(); }
    // The fraction of a progress toast.
    std::optional<double> progressFraction() const;
    // The action an error toast carries.
    const std::optional<ToastAction>* errorAction() const;

    bool operator==(const ToastType& other) const;

private:
    using Value = std::variant<Info, Success, Warning, Error, Loading, Progress, Reminder>;
    explicit ToastType(Value value) : value_(std::move(value)) {}
    Value value_;
};

// One message on the top banner. Actions compare by title.
struct Toast {
    foundation::UUID id;
    ToastType type = ToastType::info();
    std::string title;
    std::optional<std::string> message;
    std::optional<ToastAction> action;

    bool operator==(const Toast&) const = default;
};

}  // namespace orvane
