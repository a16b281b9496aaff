#include "binding/native_shim.h"

#include <gtest/gtest.h>

namespace tesmora {
namespace {

TEST(NativeShimTest, WithoutTheExtendedAPICallersAreSentToTheStandardCalls) {
    EXPECT_FALSE(hasExtendedVideoAPI());
    EXPECT_FALSE(tesmora_set_extended_video_callbacks(nullptr, nullptr, nullptr));
    // The record is reset before the answer, so a caller never reads stale values.
    tesmora_media_and_length result{reinterpret_cast<libvlc_media_t*>(0x1), 1234};
    EXPECT_FALSE(tesmora_current_media_and_length(nullptr, &result));
    EXPECT_EQ(result.media, nullptr);
    EXPECT_EQ(result.lengthMs, -1);
    EXPECT_FALSE(tesmora_current_media_and_length(nullptr, nullptr));
}

}  // namespace
}  // namespace tesmora
