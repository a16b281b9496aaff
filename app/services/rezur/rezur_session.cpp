/*
 * Maps the session to and from keyed fields, using the same key names in both directions so that a
 * stored session reads back equal.
 */
#include "app/services/rezur/rezur_session.h"

#include "platform/foundation/codable.h"

namespace orvane {

void RezurSession::encode(foundation::Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("accessToken", accessToken);
    c.encode("refreshToken", refreshToken);
    c.encode("expiresAt", expiresAt);
    // An absent value leaves its key out, which the matching decodeIfPresent reads back as none.
    c.encodeIfPresent("userId", userId);
    c.encodeIfPresent("email", email);
}

RezurSession RezurSession::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    RezurSession s;
    s.accessToken = c.decode<std::string>("accessToken");
    s.refreshToken = c.decode<std::string>("refreshToken");
    s.expiresAt = c.decode<double>("expiresAt");
    s.userId = c.decodeIfPresent<std::string>("userId");
    s.email = c.decodeIfPresent<std::string>("email");
    return s;
}

}  // namespace orvane
