/*
 * Checks the memory breadcrumbs through a recording crash reporter, the token count under
 * concurrent threads, the real footprint reading and the stall monitor's idle state. The provider
 * and the token count are process-wide, so a test has to leave both as it found them for the next
 * one.
 */
#include "app/services/foundation/memory_diagnostics.h"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/services/foundation/main_thread_stall_monitor.h"

namespace orvane {
namespace {

// Restores the real measurement when the scope ends, even if an ASSERT returns from the test
// early.
struct ProviderReset {
    ~ProviderReset() { MemoryDiagnostics::setFootprintProviderForTesting(nullptr); }
};

TEST(MemoryDiagnostics, BreadcrumbCarriesFootprintAndLiveEngines) {
    ScopedRecordingCrashReporter reporter;
    ProviderReset reset;
    // One byte short of 1.5 MiB, so the expected footprint_mb of 1 shows that the value is rounded
    // down.
    MemoryDiagnostics::setFootprintProviderForTesting([] { return std::optional<std::int64_t>(1572863); });
    const auto base = MemoryDiagnostics::liveEngineCount();
    // The exact counts expected below, 0, 2 and then 1, hold only when no token is alive at the
    // start.
    ASSERT_EQ(base, 0);
    MemoryDiagnostics::addBreadcrumb("Memory warning", BreadcrumbLevel::warning);
    // Optionals let a token end at a chosen point: b is reset before the last breadcrumb while a
    // lives on.
    std::optional<MemoryDiagnostics::EngineToken> a, b;
    a.emplace();
    b.emplace();
    // The caller's footprint_mb of 999 must be replaced by the measured value, while reason and
    // live pass through.
    MemoryDiagnostics::addBreadcrumb("video started", BreadcrumbLevel::info,
                                     {{"reason", "start"}, {"footprint_mb", 999}, {"live", true}});
    b.reset();
    // An empty reading must show up as -1 rather than leave the entry out.
    MemoryDiagnostics::setFootprintProviderForTesting([] { return std::optional<std::int64_t>(); });
    MemoryDiagnostics::addBreadcrumb("after", BreadcrumbLevel::debug);

    auto crumbs = reporter->breadcrumbs();
    ASSERT_EQ(crumbs.size(), 3u);
    EXPECT_EQ(crumbs[0].category, "memory");
    EXPECT_EQ(crumbs[0].level, BreadcrumbLevel::warning);
    EXPECT_EQ(crumbs[0].message, "Memory warning");
    EXPECT_EQ(crumbs[0].data, (std::map<std::string, foundation::JSONValue>{{"footprint_mb", 1}, {"live_engines", 0}}));
    EXPECT_EQ(crumbs[1].data, (std::map<std::string, foundation::JSONValue>{
                                  {"footprint_mb", 1}, {"live", true}, {"live_engines", 2}, {"reason", "start"}}));
    EXPECT_EQ(crumbs[2].data,
              (std::map<std::string, foundation::JSONValue>{{"footprint_mb", -1}, {"live_engines", 1}}));
}

TEST(MemoryDiagnostics, TokensCountAcrossThreadsAndTheFootprintIsMeasured) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            // Each pass constructs and destroys one token, 8000 pairs over all threads, so a
            // counter without its lock could lose updates and miss zero.
            for (int i = 0; i < 1000; ++i) MemoryDiagnostics::EngineToken token;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(MemoryDiagnostics::liveEngineCount(), 0);

    // This process holds a buffer it has written to: the footprint covers at least that much.
    std::vector<char> buffer(64 << 20, 1);
    auto bytes = MemoryDiagnostics::physicalFootprintBytes();
    ASSERT_TRUE(bytes);
    EXPECT_GE(*bytes, static_cast<std::int64_t>(buffer.size()));
}

TEST(MainThreadStallMonitor, HoldsItsSettingsAndStartsNothing) {
    auto& monitor = MainThreadStallMonitor::shared();
    EXPECT_EQ(&monitor, &MainThreadStallMonitor::shared());
    EXPECT_EQ(monitor.pingInterval, 0.25);
    EXPECT_EQ(monitor.stallThreshold, 0.35);
    EXPECT_EQ(monitor.breadcrumbCapacity, 12u);
    EXPECT_FALSE(monitor.hasThread());
    EXPECT_EQ(monitor.breadcrumbCount(), 0u);
}

}  // namespace
}  // namespace orvane
