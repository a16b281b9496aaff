#pragma once

#include <optional>
#include <string>

namespace foundation {
class Decoder;
class Encoder;
}  // namespace foundation

namespace orvane {

// The signed-in session of the Rezur account as it is kept in the keychain (camel-case keys, no
// defaults: a stored value that lacks a required key is no session). It holds the account's
// tokens: never log it or any of its fields but the e-mail and user id.
struct RezurSession {
    std::string accessToken;
    std::string refreshToken;
    double expiresAt = 0;  // seconds since 1970
    std::optional<std::string> userId;
    std::optional<std::string> email;

    void encode(foundation::Encoder& encoder) const;
    static RezurSession decode(foundation::Decoder& decoder);

    bool operator==(const RezurSession&) const = default;
};

}  // namespace orvane
