// Portal answers too large to hold, as sent or once inflated, fail as invalid responses without
// being read to their end.

#include <gtest/gtest.h>

#include "app/services/foundation/iptv_error.h"
#include "app/services/xtream/xtream_fake_portal.h"
#include "app/services/xtream/xtream_http_body.h"
#include "app/services/xtream/xtream_test_support.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {
namespace {

using testing::FakePortal;
using testing::HTTPTestResponse;
using testing::jsonResponse;
using testing::runToEnd;

// 1 MiB, or 1,048,576 bytes. makeClient() sets it on each client, and the oversize answers are
// chosen to go well past it.
constexpr std::int64_t kCap = 1 << 20;

// A category list that decodes, about 4 MiB inflated and a few KiB gzip-compressed.
std::string categoriesBomb() {
    // Each item in the loop ends in a comma and the last one, added after it, closes the array, so
    // the text is valid JSON and only its size can make the request fail.
    std::string json = "[";
    const std::string item = R"({"category_id":"1","category_name":"News","parent_id":0},)";
    while (json.size() < 4 * static_cast<std::size_t>(kCap)) json += item;
    json += R"({"category_id":"2","category_name":"Sport","parent_id":0}])";
    return json;
}

HTTPTestResponse gzipped(const std::string& json) {
    auto r = jsonResponse(network::testing::gzipCompress(json));
    // Names the encoding so that the client inflates the body; the bomb is under the cap as sent
    // and passes it only while being inflated.
    r.headers.set("Content-Encoding", "gzip");
    return r;
}

class XtreamResponseLimitsTest : public ::testing::Test {
protected:
    // Preferences are process-wide, so they are reset on both sides of a test to keep one test's
    // values out of the next.
    XtreamResponseLimitsTest() : root(directory.path()) { foundation::UserDefaults::resetForTesting(); }
    ~XtreamResponseLimitsTest() override { foundation::UserDefaults::resetForTesting(); }

    std::shared_ptr<XtreamCodesClient> makeClient() {
        auto client = std::make_shared<XtreamCodesClient>(XtreamCredentials(portal.serverURL(), "alice", "s3cr3tpw"),
                                                          testing::newSession(), fakes.environment());
        client->maximumResponseBytes = kCap;
        return client;
    }

    // Declaration order matters: root is built from directory.path(), and members are destroyed in
    // reverse, so the root goes before its directory.
    foundation::TemporaryDirectory directory;
    foundation::ScopedFileRoot root;
    dispatch::ScopedVirtualClock clock;
    testing::Fakes fakes;
    FakePortal portal;
};

TEST_F(XtreamResponseLimitsTest, OversizeAnswersAreInvalidResponses) {
    auto endless = jsonResponse("[{\"category_id\":\"1\"},");
    endless.generatedBodyBytes = 1ULL << 30;  // far past the cap; the client hangs up first
    endless.chunked = true;
    auto claim = jsonResponse("[");
    // The header claims 5,000,000,000 bytes while the generated body is set to 64 MiB; either
    // figure is past the cap.
    claim.generatedBodyBytes = 64 << 20;
    claim.headers.set("Content-Length", "5000000000");
    struct Case {
        const char* name;
        HTTPTestResponse answer;
    };
    const std::vector<Case> cases = {
        {"endless chunked body", endless},
        {"5 GB Content-Length", claim},
        {"gzip bomb", gzipped(categoriesBomb())},
    };
    for (const auto& c : cases) {
        // Drops the previous case's requests, so the count of 1 expected below belongs to this
        // case alone.
        portal.clearRequests();
        portal.script("get_live_categories", {c.answer});
        auto client = makeClient();
        try {
            runToEnd(clock, [client]() -> dispatch::Task<std::vector<XtreamCategory>> {
                co_return co_await client->request<std::vector<XtreamCategory>>("get_live_categories");
            });
            // Reached only if nothing was thrown; ADD_FAILURE records that and the loop goes on to
            // the next case.
            ADD_FAILURE() << c.name << ": the request succeeded";
        } catch (const IPTVError& error) {
            EXPECT_EQ(error.errorCase(), IPTVError::Case::xtreamInvalidResponse) << c.name;
            EXPECT_EQ(error.reason(), oversizeResponseReason(kCap)) << c.name;
        }
        EXPECT_EQ(portal.count("get_live_categories"), 1u) << c.name << ": the same bytes are not fetched again";
    }
    // What the client took of the 1 GiB and 64 MiB bodies: little more than the socket buffers.
    EXPECT_LT(portal.server().bodyBytesSent(), static_cast<std::uint64_t>(48 << 20));

    // Under the cap the same list decodes.
    portal.script("get_live_categories", {gzipped(R"([{"category_id":"2","category_name":"Sport","parent_id":0}])")});
    // A client with the same cap shows that gzip itself is accepted and that the size made the
    // difference.
    auto client = makeClient();
    auto list = runToEnd(clock, [client]() -> dispatch::Task<std::vector<XtreamCategory>> {
        co_return co_await client->request<std::vector<XtreamCategory>>("get_live_categories");
    });
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].category_name, "Sport");
}

TEST_F(XtreamResponseLimitsTest, AnOversizeSignInAnswerIsAnInvalidResponse) {
    // The run of 4 MiB of one letter compresses to a small body, so the cap is passed only during
    // inflation.
    portal.script("", {gzipped(R"({"user_info":{"auth":1,"status":"Active","message":")" + std::string(4 * kCap, 'm') +
                               R"("},"server_info":{}})")});
    auto client = makeClient();
    try {
        runToEnd(clock, [client]() -> dispatch::Task<XtreamAuthInfo> { co_return co_await client->authenticate(); });
        ADD_FAILURE() << "the sign-in succeeded";
    } catch (const IPTVError& error) {
        EXPECT_EQ(error.errorCase(), IPTVError::Case::xtreamInvalidResponse);
        EXPECT_EQ(error.reason(), oversizeResponseReason(kCap));
    }
    // One request only: an oversize answer to the sign-in is not retried either.
    EXPECT_EQ(portal.count(""), 1u);
}

}  // namespace
}  // namespace orvane
