/*
 * Checks the one-shot rule of DialogID against a fake answerer that records the calls reaching it.
 * Handles are obtained by native id, answered through one copy and inspected through another,
 * which shows that copies share their state. Each test uses its own native id, because the
 * registry behind forNative outlives a single test.
 */
#include "binding/dialog.h"

#include <gtest/gtest.h>

#include <vector>

namespace tesmora {
namespace {

// Login and action report success, while dismiss returns -1 so that a test can see a refusal come
// back as false.
struct RecordingAnswerer final : NativeDialogAnswerer {
    int postLogin(std::uintptr_t id, const std::string& username, const std::string& password) override {
        calls.push_back("login " + std::to_string(id) + " " + username + " " + password);
        return 0;
    }
    int postAction(std::uintptr_t id, int action) override {
        calls.push_back("action " + std::to_string(id) + " " + std::to_string(action));
        return 0;
    }
    int dismiss(std::uintptr_t id) override {
        calls.push_back("dismiss " + std::to_string(id));
        return -1;
    }
    std::vector<std::string> calls;
};

TEST(DialogIDTest, EveryEventOfOneUnansweredDialogSharesOneHandleThatAnswersOnce) {
    auto answerer = std::make_shared<RecordingAnswerer>();
    DialogID first = DialogID::forNative(0x1000, answerer);
    DialogID again = DialogID::forNative(0x1000, answerer);
    EXPECT_TRUE(first.postLogin("viewer", "pw"));
    EXPECT_TRUE(again.isAnswered()) << "copies and later events of the same dialog share the handle";
    EXPECT_FALSE(again.postLogin("viewer", "pw"));
    EXPECT_FALSE(first.dismiss());
    // One entry proves that the two later answers stopped at the handle. The id is recorded in
    // decimal: 0x1000 is 4096.
    EXPECT_EQ(answerer->calls, (std::vector<std::string>{"login 4096 viewer pw"}));

    // The native id comes back for a new dialog: a fresh handle.
    DialogID next = DialogID::forNative(0x1000, answerer);
    EXPECT_FALSE(next.isAnswered());
    EXPECT_FALSE(next.dismiss()) << "the engine's refusal is reported";
    EXPECT_TRUE(next.isAnswered());
}

TEST(DialogIDTest, AnActionOutsideThirtyTwoBitsLeavesTheDialogAnswerable) {
    auto answerer = std::make_shared<RecordingAnswerer>();
    DialogID id = DialogID::forNative(0x2000, answerer);
    // 2^40 does not fit in an int, so it is rejected before the handle is consumed, and the valid
    // action below can still go through.
    EXPECT_FALSE(id.postAction(std::int64_t{1} << 40));
    EXPECT_FALSE(id.isAnswered());
    EXPECT_TRUE(id.postAction(1));
    EXPECT_EQ(answerer->calls, (std::vector<std::string>{"action 8192 1"}));
}

TEST(DialogIDTest, TheEnginesCancelConsumesTheHandleTheLoginCarried) {
    auto answerer = std::make_shared<RecordingAnswerer>();
    DialogID login = DialogID::forNative(0x3000, answerer);
    EXPECT_TRUE(DialogID::forNative(0x3000, answerer).consume());
    EXPECT_FALSE(login.postLogin("late", "pw"));
    // consume() empties the handle without calling the answerer, so neither the cancel nor the
    // late login leaves a record.
    EXPECT_TRUE(answerer->calls.empty());
}

}  // namespace
}  // namespace tesmora
