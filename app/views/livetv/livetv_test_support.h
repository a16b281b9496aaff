/*
 * Supplies the builders and fakes from which the channel list tests assemble their scenes.
 * Programme times are offsets from the dispatch clock, and FakeReminders reads the same clock to
 * decide whether a programme has ended, so moving the clock changes its answer. The fakes append
 * what they are asked to do to plain vectors in call order, which lets a test check sequence as
 * well as content.
 */
#pragma once

// Fixtures of the channel list tests: channels and programmes placed relative to the virtual
// clock, preferences that record their writes, and fakes of the live-TV state and the reminders.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/views/livetv/category_browse_panel.h"
#include "app/views/livetv/live_tv_browsing.h"
#include "app/views/livetv/live_tv_list_preferences.h"
#include "platform/dispatch/clock.h"

namespace orvane::testing {

inline double nowSeconds() { return dispatch::clock().wallSecondsSinceReferenceDate(); }

// A programme from `startOffset` to `endOffset` seconds around the clock's now.
inline EPGProgram programme(const std::string& title, double startOffset, double endOffset,
                            std::optional<std::string> subtitle = std::nullopt) {
    // Offsets of -600 and 1200 give a programme that began ten minutes ago and ends in twenty. The
    // times are fixed here, so advancing the clock later lets the programme run out.
    EPGProgram p;
    p.title = title;
    p.subtitle = std::move(subtitle);
    p.startTime = foundation::Date::fromTimeIntervalSinceReferenceDate(nowSeconds() + startOffset);
    p.endTime = foundation::Date::fromTimeIntervalSinceReferenceDate(nowSeconds() + endOffset);
    return p;
}

inline Channel channel(const std::string& name, std::optional<EPGProgram> current = std::nullopt,
                       std::optional<EPGProgram> next = std::nullopt) {
    Channel c;
    c.name = name;
    // The URL is derived from the name, so channels that must differ by URL need different names.
    c.streamUrl = "http://127.0.0.1/" + name;
    if (current) c.currentProgram = *current;
    if (next) c.nextProgram = *next;
    return c;
}

inline Category category(const std::string& title, std::int64_t count = 0) {
    Category c;
    c.title = title;
    c.channelCount = count;
    return c;
}

inline std::vector<Category> categories(const std::vector<std::string>& titles) {
    std::vector<Category> out;
    // The count is the title's length in bytes, for example 5 for "Sport", so titles of different
    // lengths get different counts without the test listing them.
    for (const auto& t : titles) out.push_back(category(t, static_cast<std::int64_t>(t.size())));
    return out;
}

// Overrides the two storage hooks so that writes and removals are recorded and not passed on.
// Repeated writes to one key stay as separate entries, which lets a test catch redundant saves.
class RecordingPreferences final : public LiveTVListPreferences {
public:
    std::vector<std::pair<std::string, std::vector<std::string>>> writes;
    std::vector<std::string> removals;

protected:
    void store(const std::string& key, const std::vector<std::string>& value) override {
        writes.emplace_back(key, value);
    }
    void remove(const std::string& key) override { removals.push_back(key); }
};

// Records requests as text and returns the configured playlists as they stand. Of the recorded
// requests, selectCategory alone also changes state, by setting selectedCategory.
class FakeBrowsing final : public LiveTVBrowsing {
public:
    std::vector<std::string> calls;
    std::vector<MultiPlaylistConfiguration> configured;
    std::optional<foundation::UUID> activeId;
    std::optional<MultiPlaylistConfiguration> current;

    void selectCategory(const Category& c) override {
        calls.push_back("selectCategory:" + c.title);
        selectedCategory = c;
    }
    void rememberTuneInCategory(const Channel& c) override { calls.push_back("remember:" + c.name); }
    void channelDidAppear(const Channel& c) override { calls.push_back("appear:" + c.name); }
    void resetStateForPlaylistChange() override { calls.push_back("reset"); }
    dispatch::Task<void> loadChannels() override {
        // Reads the browsing playlist when the body runs, so the entry shows whether the id was
        // set before loading; "none" means it was not.
        calls.push_back("load:" + (browsingPlaylistId.get() ? browsingPlaylistId.get()->uuidString() : "none"));
        co_return;
    }
    std::vector<MultiPlaylistConfiguration> playlists() const override { return configured; }
    std::optional<foundation::UUID> activeLiveTVPlaylistId() const override { return activeId; }
    std::optional<MultiPlaylistConfiguration> currentLiveTVPlaylist() const override { return current; }
};

class FakeReminders final : public ProgramReminderScheduling {
public:
    std::map<foundation::UUID, EPGProgram> stored;
    std::vector<std::string> calls;

    bool hasReminder(const foundation::UUID& id) const override { return stored.count(id) > 0; }
    bool addReminder(const EPGProgram& program, const Channel& c) override {
        calls.push_back("add:" + program.title + "@" + c.name);
        // The attempt is recorded before this check, so a refused reminder still appears in calls.
        // A programme ending exactly now counts as over.
        if (program.endTime.timeIntervalSinceReferenceDate() <= nowSeconds()) return false;
        // Keyed by programme id, so adding the same programme again replaces its entry.
        stored[program.id] = program;
        return true;
    }
    void removeReminder(const foundation::UUID& id) override {
        calls.push_back("remove");
        // Erasing an unknown id does nothing, though the request has been recorded.
        stored.erase(id);
    }
};

}  // namespace orvane::testing
