/*
 * Exercises listeners and connections over real loopback sockets, with the socket thread doing the
 * I/O and the callbacks running on the main executor. The test thread drives that executor through
 * runUntil(), so the vectors and flags the callbacks fill need no locks. Callbacks hold references
 * to locals of the test, which is why the tests cancel what they opened and end with settle(). The
 * last test also replaces the process-wide accept hook and the dispatch clock.
 */
#include "platform/network/listener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/executor.h"
#include "platform/network/socket_loop.h"

namespace {

using foundation::Data;
using network::Connection;
using network::Listener;
using network::NWState;
using Kind = NWState::Kind;

// Everything runs on the main run loop, driven by the test thread until a condition holds.
bool runUntil(const std::function<bool()>& done) {
    // The ten-second limit turns a callback that never comes into a failed assertion instead of a
    // hung run.
    return dispatch::mainExecutor().runUntil(done, std::chrono::seconds(10));
}

// Waits until the socket thread has done everything asked of it so far and the main loop has run
// what it delivered, so no callback of a test outlives it.
void settle() {
    // The marker takes the same two hops as a real callback: through the loop's work queue, behind
    // what was posted earlier, and then through the main executor.
    bool marker = false;
    network::detail::SocketLoop::shared().post(
        [&marker] { dispatch::mainExecutor().enqueue([&marker] { marker = true; }); });
    ASSERT_TRUE(runUntil([&] { return marker; }));
}

// What one listener reported. The handlers keep its address, so it lives on the heap and must stay
// alive until the last callback has run.
struct Started {
    std::unique_ptr<Listener> listener;
    std::vector<NWState> states;
    std::vector<std::shared_ptr<Connection>> accepted;
};

// Installs both handlers before start() so that no report is missed, then waits for the first
// state. That may be ready or failed, and callers check which.
std::unique_ptr<Started> startListener(Listener::Parameters parameters = Listener::Parameters{}) {
    auto s = std::make_unique<Started>();
    s->listener = std::make_unique<Listener>(parameters);
    auto* raw = s.get();
    s->listener->setStateUpdateHandler([raw](const NWState& st) { raw->states.push_back(st); });
    s->listener->setNewConnectionHandler(
        [raw](std::shared_ptr<Connection> c) { raw->accepted.push_back(std::move(c)); });
    s->listener->start(dispatch::mainExecutor());
    runUntil([raw] { return !raw->states.empty(); });
    return s;
}

// Appends each state to the caller's vector, which is held by reference and so must outlive the
// connection's callbacks.
std::shared_ptr<Connection> connectTo(const std::string& host, std::uint16_t port, std::vector<NWState>& states) {
    auto c = Connection::make(host, port);
    c->setStateUpdateHandler([&states](const NWState& st) { states.push_back(st); });
    c->start(dispatch::mainExecutor());
    return c;
}

// The result of one receive. The done flag tells a completion that brought nothing from one that
// has not run yet.
struct Received {
    bool done = false;
    std::optional<Data> content;
    bool isComplete = false;
    std::optional<foundation::Error> error;
};

// Builds a completion that overwrites the whole record, which must still exist when the receive
// completes.
Connection::ReceiveCompletion into(Received& r) {
    return [&r](std::optional<Data> content, bool complete, std::optional<foundation::Error> error) {
        r = Received{true, std::move(content), complete, std::move(error)};
    };
}

// Sends one short message to an echoing peer and reads it back in small pieces, following the end
// of the stream in both directions.
TEST(Listener, ReadyOnASystemPortAndEchoes) {
    auto server = startListener();
    ASSERT_EQ(server->states.size(), 1u);
    EXPECT_EQ(server->states[0].kind, Kind::ready);
    ASSERT_TRUE(server->listener->port());
    EXPECT_NE(*server->listener->port(), 0);

    std::vector<NWState> clientStates;
    auto client = connectTo("127.0.0.1", *server->listener->port(), clientStates);
    // The accept on the server side and the connect on the client side are reported separately, in
    // no fixed order, so both are awaited.
    ASSERT_TRUE(runUntil(
        [&] { return !server->accepted.empty() && !clientStates.empty() && clientStates.back().kind == Kind::ready; }));
    auto peer = server->accepted[0];
    EXPECT_EQ(peer->remoteHost(), "127.0.0.1");
    std::vector<NWState> peerStates;
    // Set before start(), or the preparing state checked near the end could be missed.
    peer->setStateUpdateHandler([&](const NWState& s) { peerStates.push_back(s); });
    peer->start(dispatch::mainExecutor());

    // The peer echoes whatever arrives, until the end of the stream.
    std::string echoed;
    // Each completion asks for the next piece until the stream is complete. The end may arrive
    // together with data or alone: with data, the flag is passed on with the echo; alone, an empty
    // final send ends the peer's side.
    std::function<void()> echoLoop = [&] {
        peer->receive(1, 65536,
                      [&](std::optional<Data> content, bool complete, std::optional<foundation::Error> error) {
                          EXPECT_FALSE(error);
                          if (content)
                              peer->send(
                                  *content, [](auto e) { EXPECT_FALSE(e); }, complete);
                          else if (complete)
                              peer->send(Data(), nullptr, true);
                          if (!complete) echoLoop();
                      });
    };
    echoLoop();

    // Starts out holding an error, so finding it empty later proves that the completion ran and
    // reported success.
    std::optional<foundation::Error> sendError = foundation::makePOSIXError(EINVAL);
    // The final flag ends the client's sending side while it goes on reading; this is what lets
    // the echo loop finish.
    client->send(
        Data("ping pong"), [&](auto e) { sendError = e; }, true);
    std::string back;
    bool ended = false;
    std::function<void()> readLoop = [&] {
        // At most four bytes at a time, so the nine bytes of "ping pong" need at least three
        // receives, for example 4 + 4 + 1.
        client->receive(1, 4, [&](std::optional<Data> content, bool complete, std::optional<foundation::Error> error) {
            EXPECT_FALSE(error);
            if (content) {
                EXPECT_LE(content->size(), 4u);
                back += content->toString();
            }
            if (complete)
                ended = true;
            else
                readLoop();
        });
    };
    readLoop();
    ASSERT_TRUE(runUntil([&] { return ended; }));
    EXPECT_FALSE(sendError);
    EXPECT_EQ(back, "ping pong");
    // The connection reports preparing first and is still ready after both streams have ended: an
    // orderly end is not a failure.
    EXPECT_EQ(peerStates.front().kind, Kind::preparing);
    EXPECT_EQ(peerStates.back().kind, Kind::ready);

    client->cancel();
    peer->cancel();
    server->listener->cancel();
    ASSERT_TRUE(runUntil(
        [&] { return server->states.back().kind == Kind::cancelled && clientStates.back().kind == Kind::cancelled; }));
    settle();
}

// Checks the lower and upper limits of receive() on eleven bytes sent in two parts, 3 and then 8.
TEST(Listener, ReceiveWaitsForTheMinimumAndReportsTheEnd) {
    auto server = startListener(Listener::Parameters{"127.0.0.2", 0});
    ASSERT_EQ(server->states.at(0).kind, Kind::ready);
    std::vector<NWState> clientStates;
    auto client = connectTo("127.0.0.2", *server->listener->port(), clientStates);
    ASSERT_TRUE(runUntil([&] { return !server->accepted.empty(); }));
    auto peer = server->accepted[0];
    peer->start(dispatch::mainExecutor());

    Received first, second, third;
    // At least 6 bytes and at most 8. The first three do not satisfy it; once all eleven are sent
    // it takes eight and leaves "ijk".
    peer->receive(6, 8, into(first));
    client->send(Data("abc"), nullptr);
    // Three bytes are fewer than the six asked for: nothing yet.
    dispatch::mainExecutor().runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(first.done);
    client->send(Data("defghijk"), nullptr, true);
    ASSERT_TRUE(runUntil([&] { return first.done; }));
    EXPECT_EQ(first.content->toString(), "abcdefgh");
    // The sender has finished, but three bytes are still unread, so this receive must not claim
    // the end.
    EXPECT_FALSE(first.isComplete);
    peer->receive(10, 100, into(second));
    ASSERT_TRUE(runUntil([&] { return second.done; }));
    // The stream ended before ten bytes came: what is left, marked complete.
    EXPECT_EQ(second.content->toString(), "ijk");
    EXPECT_TRUE(second.isComplete);
    // Asking again after the end is not an error: it completes at once with no content and the
    // complete flag.
    peer->receive(1, 100, into(third));
    ASSERT_TRUE(runUntil([&] { return third.done; }));
    EXPECT_FALSE(third.content);
    EXPECT_TRUE(third.isComplete);
    EXPECT_FALSE(third.error);
    client->cancel();
    peer->cancel();
    server->listener->cancel();
    settle();
}

// A cancelled connection must still call its completions, both for a receive already waiting and
// for a send made afterwards.
TEST(Listener, CancelCompletesPendingReceives) {
    auto server = startListener();
    std::vector<NWState> clientStates;
    auto client = connectTo("127.0.0.1", *server->listener->port(), clientStates);
    ASSERT_TRUE(runUntil([&] { return !clientStates.empty() && clientStates.back().kind == Kind::ready; }));
    Received r;
    // Nobody sends to this client, so the receive can finish only through the cancel.
    client->receive(1, 10, into(r));
    client->cancel();
    ASSERT_TRUE(runUntil([&] { return r.done && clientStates.back().kind == Kind::cancelled; }));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->domain(), foundation::POSIXErrorDomain);
    EXPECT_EQ(r.error->code(), ECANCELED);
    std::optional<foundation::Error> late;
    bool sent = false;
    // The separate flag is needed because an empty error could mean either success or that the
    // completion has not run.
    client->send(Data("x"), [&](auto e) {
        late = e;
        sent = true;
    });
    ASSERT_TRUE(runUntil([&] { return sent; }));
    EXPECT_EQ(late->code(), ECANCELED);
    server->listener->cancel();
    // These were accepted but never started; they are cancelled too, so that nothing is left open.
    for (auto& c : server->accepted) c->cancel();
    settle();
}

// By default, writing to a socket whose peer is gone raises SIGPIPE and ends the process. Reaching
// the checks at the end shows that the error came back through the completion instead.
TEST(Listener, WritingToAClosedPeerFailsWithoutASignal) {
    auto server = startListener();
    std::vector<NWState> clientStates;
    auto client = connectTo("127.0.0.1", *server->listener->port(), clientStates);
    ASSERT_TRUE(runUntil(
        [&] { return !server->accepted.empty() && !clientStates.empty() && clientStates.back().kind == Kind::ready; }));
    server->accepted[0]->start(dispatch::mainExecutor());
    server->accepted[0]->cancel();
    // The first writes may still be taken by the kernel; keep writing until one fails.
    std::optional<foundation::Error> failure;
    // Counts the successful sends and bounds the loop: at 200 sends of 64 KiB, about 13 MB, it
    // gives up and the wait below runs into its time limit.
    int attempts = 0;
    // Starts the next send from the completion of the last, so one is outstanding at a time.
    std::function<void()> write = [&] {
        client->send(Data(std::string(65536, 'w')), [&](std::optional<foundation::Error> e) {
            if (e)
                failure = e;
            else if (++attempts < 200)
                write();
        });
    };
    write();
    ASSERT_TRUE(runUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(failure->domain(), foundation::POSIXErrorDomain);
    // Which of the two appears depends on whether the peer's reset is noticed by this write or was
    // already recorded.
    EXPECT_TRUE(failure->code() == EPIPE || failure->code() == ECONNRESET) << failure->code();
    // The failed write also moves the connection itself to the failed state.
    ASSERT_TRUE(runUntil([&] { return clientStates.back().kind == Kind::failed; }));
    server->listener->cancel();
    settle();
}

// Covers three ways to fail: a port in use and a refused connection, which arrive as states, and a
// malformed host, which throws.
TEST(Listener, FailuresAreReportedAsStates) {
    auto first = startListener();
    auto port = *first->listener->port();
    // Address reuse is on by default, but on Linux SO_REUSEADDR does not let two sockets listen on
    // the same address and port, so the bind still fails.
    auto second = startListener(Listener::Parameters{"127.0.0.1", port});
    ASSERT_EQ(second->states.size(), 1u);
    EXPECT_EQ(second->states[0].kind, Kind::failed);
    EXPECT_EQ(second->states[0].error->code(), EADDRINUSE);

    // Connecting to a port nobody listens on.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at zero, so the kernel picks a free one. Closing the socket after reading
    // the number leaves a port that very likely has no listener.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    std::vector<NWState> states;
    auto refused = connectTo("127.0.0.1", ntohs(addr.sin_port), states);
    ASSERT_TRUE(runUntil([&] { return !states.empty() && states.back().kind == Kind::failed; }));
    EXPECT_EQ(states.back().error->code(), ECONNREFUSED);

    // Thrown by the constructor, before anything is posted to the socket thread, so there is
    // nothing to cancel.
    EXPECT_THROW(Listener(Listener::Parameters{"not-an-address", 0}), foundation::Error);
    first->listener->cancel();
    settle();
}

// Follows one back-off from the failed accept, through the pause, to the accept that succeeds.
TEST(Listener, RunningOutOfDescriptorsBacksOffInsteadOfSpinning) {
    // Created before the listener, so the back-off timer is set on this clock and time passes only
    // when the test advances it.
    dispatch::ScopedVirtualClock clock;
    // Atomic because the hook runs on the socket thread while the test thread reads and changes
    // the values. The hook shares ownership, as the accept code may still hold a copy of it.
    struct Fault {
        std::atomic<int> attempts{0};
        std::atomic<bool> exhausted{true};
    };
    auto fault = std::make_shared<Fault>();
    Listener::setAcceptFaultForTesting([fault] {
        ++fault->attempts;
        dispatch::mainExecutor().enqueue([] {});  // wakes the test's loop to look
        return fault->exhausted ? EMFILE : 0;
    });
    auto server = startListener();
    ASSERT_TRUE(server->listener->port());
    std::vector<NWState> clientStates;
    auto client = connectTo("127.0.0.1", *server->listener->port(), clientStates);
    ASSERT_TRUE(runUntil([&] { return fault->attempts >= 1; }));

    // The pending connection keeps the socket readable; the loop goes round several times and
    // does not try again until the back-off is over.
    for (int i = 0; i < 5; ++i) settle();
    EXPECT_EQ(fault->attempts.load(), 1);
    EXPECT_TRUE(server->accepted.empty());

    // Cleared before the clock moves, or the retry could fail once more and start a second pause.
    fault->exhausted = false;
    // Exactly the listener's back-off time. The client's connection has been waiting in the
    // kernel's queue and is now accepted.
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(runUntil([&] { return server->accepted.size() == 1; }));
    // The hook applies to the whole process, so it would otherwise affect listeners in later
    // tests.
    Listener::setAcceptFaultForTesting(nullptr);
    client->cancel();
    server->listener->cancel();
    settle();
}

}  // namespace
