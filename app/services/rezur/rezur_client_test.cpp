/*
 * Drives the client's coroutines against a real keychain object in a temporary directory and
 * compares what the client answers with what the item holds. The fixture reads and writes the item
 * directly, past the client, so the two can be made to differ. Because a client loads only once, a
 * new client over the same keychain plays the part of the next launch, while the old one shows
 * what stays in memory. Captured log lines are checked for the clearing message and for leaked
 * tokens.
 */
#include "app/services/rezur/rezur_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/foundation/iptv_logger.h"
#include "platform/dispatch/executor.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/json_coder.h"
#include "platform/oslog/log_capture.h"
#include "platform/security/keychain.h"

namespace orvane {
namespace {

// The expiry has a fraction, so a round trip that cut it to whole seconds would fail the
// comparisons.
constexpr const char* fullSession =
    R"({"accessToken":"at-secret-1","refreshToken":"rt-secret-1","expiresAt":1767225600.5,)"
    R"("userId":"8d1f2c44-user","email":"me@rezur.test"})";

// The temporary directory is declared before the keychain built on its path, so it is destroyed
// after it. The test thread is made the main thread because run() works the main executor from it.
struct ClientFixture : ::testing::Test {
    ClientFixture() { dispatch::mainExecutor().makeCurrentThreadMain(); }

    // Spawns the task on the main executor and works that executor until the task is done, so
    // wait() is reached with the result ready.
    template <class T>
    T run(dispatch::Task<T> task) {
        auto handle = dispatch::spawn(dispatch::mainExecutor(), std::move(task));
        EXPECT_TRUE(dispatch::mainExecutor().runUntil([&] { return handle.isDone(); }));
        return handle.wait();
    }

    std::shared_ptr<RezurClient> newClient() { return std::make_shared<RezurClient>(keychain, &logger); }

    // Writes raw bytes, which lets a test store items the client would not write itself. The old
    // item is deleted first so that the add meets none under the same key.
    void storeItem(std::string_view bytes) {
        (void)keychain.deleteItem(RezurClient::keychainService, RezurClient::sessionKeychainKey);
        ASSERT_EQ(keychain.add(RezurClient::keychainService, RezurClient::sessionKeychainKey, bytes),
                  security::errSecSuccess);
    }
    std::optional<std::string> storedItem() const {
        auto result = keychain.copy(RezurClient::keychainService, RezurClient::sessionKeychainKey);
        if (!result.found()) return std::nullopt;
        return std::string(result.data.view());
    }
    std::vector<std::string> rezurLines() const {
        std::vector<std::string> out;
        for (const auto& line : capture.lines("com.Orvane.iptv", "General")) out.push_back(line.text);
        return out;
    }
    // No line of the test may carry a token.
    void expectNoTokenLogged() const {
        // The prefixes cover the numbered tokens of these tests, for example "at-secret-1" and
        // "at-secret-3".
        for (const auto& text : capture.texts()) {
            EXPECT_EQ(text.find("at-secret"), std::string::npos) << text;
            EXPECT_EQ(text.find("rt-secret"), std::string::npos) << text;
        }
    }

    foundation::TemporaryDirectory dir;
    security::Keychain keychain{dir.path() / "keychain"};
    oslog::CaptureScope capture{oslog::CaptureOptions{.silence = true}};
    IPTVLogger logger{false};
};

// A fresh client per case is needed, since a client that has loaded one item would answer the next
// case from memory.
TEST_F(ClientFixture, TheStoredSessionIsReadInItsKeychainFormAndAnythingElseIsNoSession) {
    RezurSession full{"at-secret-1", "rt-secret-1", 1767225600.5, "8d1f2c44-user", "me@rezur.test"};
    RezurSession bare{"at-secret-2", "rt-secret-2", 1767225600, std::nullopt, std::nullopt};
    struct Case {
        const char* name;
        std::optional<std::string> item;
        std::optional<RezurSession> session;
        StoredSignInLookup::Status lookup;
    };
    const std::vector<Case> cases = {
        {"full", fullSession, full, StoredSignInLookup::Status::found},
        {"only the required keys, a whole-second expiry",
         R"({"refreshToken":"rt-secret-2","accessToken":"at-secret-2","expiresAt":1767225600})", bare,
         StoredSignInLookup::Status::found},
        {"no item", std::nullopt, std::nullopt, StoredSignInLookup::Status::missing},
        {"no refresh token", R"({"accessToken":"at-secret-1","expiresAt":1767225600})", std::nullopt,
         StoredSignInLookup::Status::missing},
        {"the expiry as text", R"({"accessToken":"a","refreshToken":"r","expiresAt":"1767225600"})", std::nullopt,
         StoredSignInLookup::Status::missing},
        {"the service's snake-case form", R"({"access_token":"a","refresh_token":"r","expires_at":1767225600})",
         std::nullopt, StoredSignInLookup::Status::missing},
        {"not JSON", "rezur-session", std::nullopt, StoredSignInLookup::Status::missing},
        {"not UTF-8", std::string("{\"accessToken\":\"\xff\xfe\"}"), std::nullopt, StoredSignInLookup::Status::missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)keychain.deleteItem(RezurClient::keychainService, RezurClient::sessionKeychainKey);
        if (c.item) storeItem(*c.item);
        auto client = newClient();
        EXPECT_EQ(run(client->currentSession()), c.session);
        // Answered from the load that currentSession() just made, so both answers describe the
        // same read.
        auto lookup = run(client->storedSession());
        EXPECT_EQ(lookup.status, c.lookup);
        // The session with only the required keys is found and yet has no e-mail, so an absent
        // e-mail alone does not mean a missing session.
        EXPECT_EQ(lookup.email, c.session ? c.session->email : std::nullopt);
        // Reading never changes the item, whatever it holds.
        EXPECT_EQ(storedItem(), c.item);
    }
    expectNoTokenLogged();
}

TEST_F(ClientFixture, TheKeychainIsReadOnceAProcess) {
    storeItem(fullSession);
    auto client = newClient();
    ASSERT_TRUE(run(client->currentSession()));
    // A change made elsewhere is not seen by this client; the next launch sees it.
    (void)keychain.deleteItem(RezurClient::keychainService, RezurClient::sessionKeychainKey);
    // The item is already gone here, so this e-mail can come only from memory.
    EXPECT_EQ(run(client->currentSession())->email, "me@rezur.test");
    EXPECT_FALSE(run(newClient()->currentSession()));

    // Loaded without a session stays so as well.
    auto empty = newClient();
    EXPECT_FALSE(run(empty->currentSession()));
    storeItem(fullSession);
    EXPECT_FALSE(run(empty->currentSession()));
}

TEST_F(ClientFixture, ALockedKeychainIsNoSessionButNeverNothingLeftOver) {
    storeItem(fullSession);
    auto client = newClient();
    {
        // The lock is meant to last for this block only; the checks after it read the keychain
        // normally.
        security::KeychainFaults faults(keychain);
        faults.setLocked(true);
        EXPECT_FALSE(run(client->currentSession()));
        // The first call has already used up the one load, so this answer comes from the
        // remembered failure and not from a second read.
        EXPECT_EQ(run(client->storedSession()).status, StoredSignInLookup::Status::unavailable);
        // Nothing to clear was seen, so nothing is deleted.
        run(client->clearStaleSession());
    }
    EXPECT_EQ(storedItem(), std::string(fullSession));
    // The failure belonged to the first client alone; a new one loads the untouched item.
    EXPECT_EQ(run(newClient()->storedSession()).status, StoredSignInLookup::Status::found);
}

TEST_F(ClientFixture, ClearingAStaleSessionDeletesOnlyARealOneAndSaysSo) {
    const std::string line = "[Rezur] Cleared stale Keychain session left over from a previous install";

    storeItem(fullSession);
    auto client = newClient();
    run(client->clearStaleSession());
    EXPECT_EQ(storedItem(), std::nullopt);
    EXPECT_EQ(run(client->currentSession()), std::nullopt);
    // The line is written only after a session was found, so its count also counts the real
    // clearings.
    EXPECT_EQ(rezurLines(), std::vector<std::string>{line});
    // Cleared once: a second call finds nothing.
    run(client->clearStaleSession());
    EXPECT_EQ(rezurLines().size(), 1u);

    // An item that is no session is left for the next sign-in to replace.
    capture.clear();
    storeItem("rezur-session");
    // The bytes do not decode, so the client sees no session and returns before the delete and the
    // log line.
    run(newClient()->clearStaleSession());
    EXPECT_EQ(storedItem(), std::string("rezur-session"));
    // No item: nothing to do.
    (void)keychain.deleteItem(RezurClient::keychainService, RezurClient::sessionKeychainKey);
    run(newClient()->clearStaleSession());
    EXPECT_TRUE(rezurLines().empty());
    expectNoTokenLogged();
}

TEST_F(ClientFixture, APersistedSessionIsStoredInItsKeychainFormAndNoneDeletesIt) {
    RezurSession session{"at-secret-1", "rt-secret-1", 1767225600.5, "8d1f2c44-user", "me@rezur.test"};
    auto client = newClient();
    run(client->persist(session));
    ASSERT_TRUE(storedItem());
    // Compares the parsed values and not the text, so key order and number formatting do not
    // matter.
    EXPECT_EQ(foundation::JSONDecoder::read(*storedItem()), foundation::JSONDecoder::read(fullSession));
    EXPECT_EQ(run(newClient()->currentSession()), session);

    // A refused write keeps the new session for this run and the old item whole.
    RezurSession next = session;
    next.accessToken = "at-secret-3";
    {
        security::KeychainFaults faults(keychain);
        // Storing tries an update and falls back to an add when there is no item. Here the item
        // exists, so the refused update already ends the write; refusing the add as well closes
        // the other way in.
        faults.refuseAll(security::KeychainOperation::update, security::errSecIO);
        faults.refuseAll(security::KeychainOperation::add, security::errSecIO);
        run(client->persist(next));
    }
    // The same client answers with at-secret-3 from memory, while the new client below still loads
    // at-secret-1 from the keychain.
    EXPECT_EQ(run(client->currentSession()), next);
    EXPECT_EQ(run(newClient()->currentSession()), session);

    run(client->persist(std::nullopt));
    EXPECT_EQ(storedItem(), std::nullopt);
    EXPECT_EQ(run(client->currentSession()), std::nullopt);
    expectNoTokenLogged();
}

}  // namespace
}  // namespace orvane
