#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/executor.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"

namespace network {

namespace detail {
struct ConnectionCore;
class ListenerCore;
}  // namespace detail

// The states a connection or listener goes through. `waiting` is never entered here (there is no
// path monitoring); it exists for callers that handle it.
struct NWState {
    enum class Kind { setup, waiting, preparing, ready, failed, cancelled };
    Kind kind = Kind::setup;
    std::optional<foundation::Error> error;  // failed (and waiting) only: a POSIX-domain error

    static NWState setup() { return {Kind::setup, std::nullopt}; }
    static NWState preparing() { return {Kind::preparing, std::nullopt}; }
    static NWState ready() { return {Kind::ready, std::nullopt}; }
    static NWState failed(foundation::Error e) { return {Kind::failed, std::move(e)}; }
    static NWState cancelled() { return {Kind::cancelled, std::nullopt}; }
    bool operator==(const NWState& o) const { return kind == o.kind && error.has_value() == o.error.has_value(); }
};

// A TCP connection: accepted by a Listener, or opened to a host and port. Nothing happens until
// start(executor); every handler and completion then runs on that executor, in order. Sends are
// written with MSG_NOSIGNAL, so a peer that went away gives an EPIPE error, never a signal.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    // An outgoing connection to a numeric IPv4/IPv6 address or "localhost".
    static std::shared_ptr<Connection> make(std::string host, std::uint16_t port);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void setStateUpdateHandler(std::function<void(const NWState&)> handler);
    void start(dispatch::Executor& executor);
    // Closes the socket. Pending receives and sends complete with ECANCELED; the state becomes
    // cancelled.
    void cancel();
    NWState state() const;

    using ReceiveCompletion = std::function<void(std::optional<foundation::Data> content, bool isComplete,
                                                 std::optional<foundation::Error> error)>;
    // Completes once at least `minimumIncompleteLength` bytes (at least one) are there, with at most
    // `maximumLength`; or at the end of the stream with what is left (isComplete true, content
    // absent when nothing is left); or with an error. Receives complete in the order asked.
    void receive(std::size_t minimumIncompleteLength, std::size_t maximumLength, ReceiveCompletion completion);

    using SendCompletion = std::function<void(std::optional<foundation::Error> error)>;
    // Queues `content`; completion runs once it is all written (or failed). isComplete closes our
    // side for writing after it (the peer then reads the end of the stream).
    void send(foundation::Data content, SendCompletion completion, bool isComplete = false);

    const std::string& remoteHost() const;
    std::uint16_t remotePort() const;

    // Made by Listener and make(); the argument type is private.
    explicit Connection(std::shared_ptr<detail::ConnectionCore> core);

private:
    friend class detail::ListenerCore;
    std::shared_ptr<detail::ConnectionCore> core_;
};

}  // namespace network
