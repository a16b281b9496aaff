#include "platform/av/hls/hls_variant_selector.h"

#include <gtest/gtest.h>

namespace av::hls {
namespace {

TEST(HLSVariantSelector, SwitchesUpAndDownWithHysteresis) {
    // Candidates listed out of order: 2, 1 and 4 Mbit/s; playback starts on the first listed.
    VariantSelector s({2e6, 1e6, 4e6}, 0);
    struct Step {
        double measuredBps;  // one download of 1 MB at this rate
        double estimate;     // the moving average after it (worked by hand)
        std::size_t variant;
    };
    const Step steps[] = {
        {10e6, 10e6, 2},         // fast: up to the best that fits in 70 % (4 <= 7)
        {5e6, 7.5e6, 2},         //
        {3e6, 5.25e6, 2},        // 4 no longer fits in 70 % (3.675) but is below the estimate: stays
        {1e6, 3.125e6, 0},       // below 4: down to the best that fits in 70 % (2 <= 2.1875)
        {2.2e6, 2.6625e6, 0},    // 2 <= 2.66: stays; 4 is far off
        {0.2e6, 1.43125e6, 1},   // below 2: down to 1, which fits in 70 % (1.0019)
        {0.1e6, 0.765625e6, 1},  // the lowest stays whatever comes
        {20e6, 10.3828125e6, 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.measuredBps);
        double seconds = 1e6 * 8 / step.measuredBps;
        EXPECT_EQ(s.afterDownload(1'000'000, seconds), step.variant);
        EXPECT_NEAR(s.estimate(), step.estimate, 1);
    }
}

TEST(HLSVariantSelector, StartsWhereToldAndIgnoresEmptyDownloads) {
    VariantSelector s({1e6, 3e6}, 1);
    EXPECT_EQ(s.current(), 1u);
    EXPECT_EQ(s.afterDownload(0, 1), 1u);
    EXPECT_EQ(s.estimate(), 0);
    // An instant download counts as a millisecond's worth, not as infinite throughput.
    EXPECT_EQ(s.afterDownload(1000, 0), 1u);
    EXPECT_NEAR(s.estimate(), 8e6, 1);
    s.stayAt(0);
    EXPECT_EQ(s.current(), 0u);
    // 0.5 Mbit/s averages to 4.25: 3 would need 4.29 to fit in 70 %, so 1 stays.
    EXPECT_EQ(s.afterDownload(62'500, 1), 0u);
    EXPECT_EQ(s.afterDownload(625'000, 1), 1u);  // 5 Mbit/s: 4.625 clears it
}

}  // namespace
}  // namespace av::hls
