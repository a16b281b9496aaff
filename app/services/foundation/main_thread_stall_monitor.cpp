#include "app/services/foundation/main_thread_stall_monitor.h"

namespace orvane {

MainThreadStallMonitor& MainThreadStallMonitor::shared() {
    // Never destroyed: loggers may reach it while the process exits.
    static auto* monitor = new MainThreadStallMonitor();
    return *monitor;
}

}  // namespace orvane
