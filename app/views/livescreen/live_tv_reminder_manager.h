#pragma once

// The app's one programme reminder manager, made on first use: its list is kept in the active
// profile's defaults and its notifications go through the local notification centre; a profile
// switch drops the old profile's reminders and loads the new one's. The live screen, the browse
// panel's reminder dialog and the app delegate's "Watch Now" all reach this one. Main thread only.

#include <memory>

namespace orvane {

class ReminderManager;

std::shared_ptr<ReminderManager> sharedReminderManager();

}  // namespace orvane
