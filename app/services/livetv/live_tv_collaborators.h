#pragma once

// What the Live TV state uses of services that live elsewhere (profile preferences, content lock,
// recent channels, toasts, the account service), each reduced to the members it calls, with a
// small in-memory implementation that serves until the real service is wired and in tests.
// Main executor only.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/model/playlist/channel.h"
#include "app/services/foundation/app_state_collaborators.h"
#include "platform/combine/published.h"
#include "platform/combine/subject.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/uuid.h"

namespace orvane {

// The active profile's list preferences. Each published value's stream delivers the current value
// at subscription, then every assigned value.
class LiveTVPreferences : public combine::ObservableObject {
public:
    combine::Published<std::vector<std::string>> categoryOrder{this, {}};
    combine::Published<std::vector<std::string>> hiddenCategories{this, {}};
    combine::Published<bool> showRecents{this, true};
    combine::Published<bool> showFavourites{this, true};
    combine::Published<std::vector<foundation::UUID>> favouriteChannelIds{this, {}};
    combine::Published<std::unordered_set<foundation::UUID>> hiddenChannelIds{this, {}};
    combine::Published<bool> showHiddenChannels{this, false};

    // Takes the editor's category order and hidden titles; writes only what changed.
    virtual void applyEditorStateSync(std::vector<std::string> order, std::vector<std::string> hidden);
    virtual void resetAllPreferences();
};

// The content lock and the kids profile: while restricted, adult channels and categories are hidden.
class ContentRestricting {
public:
    virtual ~ContentRestricting() = default;
    virtual bool isContentRestricted() const = 0;
    // The lock's state: the current value first, then every set.
    virtual combine::AnyPublisher<bool> isLockedPublisher() const = 0;
};

class ContentLockState final : public ContentRestricting, public combine::ObservableObject {
public:
    combine::Published<bool> isLocked{this, false};
    bool isKidsProfile = false;
    bool isContentRestricted() const override { return isKidsProfile || isLocked.get(); }
    combine::AnyPublisher<bool> isLockedPublisher() const override { return isLocked.publisher(); }
};

// The recent channels of the active profile.
class RecentChannelsManaging : public RecentChannelsProviding {
public:
    virtual std::vector<Channel> recentChannels() const = 0;
    // Brings the recent entries up to date with a freshly loaded channel list.
    virtual void refreshRecentChannels(const std::vector<Channel>& loaded) = 0;
    virtual void clearRecentChannels() = 0;
    virtual void addRecentChannel(const Channel& channel) = 0;
    // Takes out the entries that are this channel (isSameRecentChannel).
    virtual void removeRecentChannel(const Channel& channel) = 0;
};

class InMemoryRecentChannels final : public RecentChannelsManaging {
public:
    static constexpr std::size_t maximumCount = 20;
    combine::Published<std::vector<Channel>> list{std::vector<Channel>{}};

    combine::AnyPublisher<std::vector<Channel>> recentChannelsPublisher() const override { return list.publisher(); }
    std::vector<Channel> recentChannels() const override { return list.get(); }
    void refreshRecentChannels(const std::vector<Channel>& loaded) override;
    void clearRecentChannels() override { list = std::vector<Channel>{}; }
    void addRecentChannel(const Channel& channel) override;
    void removeRecentChannel(const Channel& channel) override;
};

// The app's toast queue.
class LiveTVToasts {
public:
    virtual ~LiveTVToasts() = default;
    virtual void showInfo(const std::string& title, const std::optional<std::string>& message, double duration) = 0;
    virtual void showSuccess(const std::string& title, const std::optional<std::string>& message, double duration) = 0;
    virtual void showError(const std::string& title, const std::optional<std::string>& message, double duration) = 0;
    virtual foundation::UUID showLoading(const std::string& title, const std::optional<std::string>& message) = 0;
    virtual void completeToast(const foundation::UUID& id, const std::string& title,
                               const std::optional<std::string>& message, double duration) = 0;
    virtual void dismiss(const foundation::UUID& id) = 0;
};

// Keeps every toast as one line ("loading: title", "success: title 4s", "dismiss"), for tests and
// until the toast service is wired.
class RecordingLiveTVToasts final : public LiveTVToasts {
public:
    void showInfo(const std::string& title, const std::optional<std::string>&, double d) override {
        lines.push_back("info: " + title + " " + seconds(d));
    }
    void showSuccess(const std::string& title, const std::optional<std::string>&, double d) override {
        lines.push_back("success: " + title + " " + seconds(d));
    }
    void showError(const std::string& title, const std::optional<std::string>& m, double d) override {
        lines.push_back("error: " + title + (m ? " (" + *m + ")" : "") + " " + seconds(d));
    }
    foundation::UUID showLoading(const std::string& title, const std::optional<std::string>&) override {
        lines.push_back("loading: " + title);
        return foundation::UUID();
    }
    void completeToast(const foundation::UUID&, const std::string& title, const std::optional<std::string>&,
                       double d) override {
        lines.push_back("complete: " + title + " " + seconds(d));
    }
    void dismiss(const foundation::UUID&) override { lines.push_back("dismiss"); }
    std::vector<std::string> lines;

private:
    static std::string seconds(double d) { return std::to_string(static_cast<std::int64_t>(d)) + "s"; }
};

// The account service: asks for the editor state to be copied into the preferences, and clears the
// editor state it keeps for a playlist.
class EditorStateSyncing {
public:
    virtual ~EditorStateSyncing() = default;
    virtual combine::AnyPublisher<combine::Void> editorStateSyncNeeded() const = 0;
    virtual dispatch::Task<void> clearEditorStateInFirestore(foundation::UUID playlistId) = 0;
};

class LocalEditorStateSync final : public EditorStateSyncing {
public:
    combine::PassthroughSubject<combine::Void> signal;
    std::vector<foundation::UUID> cleared;
    combine::AnyPublisher<combine::Void> editorStateSyncNeeded() const override { return signal.eraseToAnyPublisher(); }
    dispatch::Task<void> clearEditorStateInFirestore(foundation::UUID playlistId) override {
        cleared.push_back(playlistId);
        co_return;
    }
};

}  // namespace orvane
