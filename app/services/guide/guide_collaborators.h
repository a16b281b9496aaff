#pragma once

// What the guide's scheduler and reminders need of neighbouring subsystems, as small interfaces
// those subsystems (or tests) implement: the toast service and the write side of the guide-source
// registry. The registry's read side is EPGSourceManaging (services/foundation).

#include <optional>
#include <string>

#include "app/services/foundation/epg_collaborators.h"
#include "platform/foundation/uuid.h"

namespace orvane {

// The app's toasts (main thread).
class GuideToastPresenting {
public:
    enum class FinalType { success, error };
    virtual ~GuideToastPresenting() = default;
    virtual foundation::UUID showLoading(const std::string& title, const std::optional<std::string>& message) = 0;
    virtual void updateToast(foundation::UUID id, const std::string& title, const std::optional<std::string>& message,
                             std::optional<double> progress) = 0;
    virtual void completeToast(foundation::UUID id, FinalType type, const std::string& title,
                               const std::optional<std::string>& message, double duration) = 0;
};

// Writes a guide source back into the registry (replaces the stored source with the same id).
class EPGSourceRecording {
public:
    virtual ~EPGSourceRecording() = default;
    virtual void updateSource(const EPGSourceConfiguration& source) = 0;
};

}  // namespace orvane
