#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/data.h"
#include "platform/network/http_url_response.h"

namespace orvane {

// The body of a portal answer as text bytes: inflated when the server compressed it with gzip or
// deflate (the client asks for those itself, so the session hands them over as sent). A body that
// does not inflate is returned as it came. One that inflates past `maximumBytes` throws
// IPTVError::xtreamInvalidResponse with oversizeResponseReason.
std::string decodedResponseBody(const foundation::Data& body, const network::HTTPURLResponse& response,
                                std::int64_t maximumBytes);

// Why an answer over the size cap was refused.
std::string oversizeResponseReason(std::int64_t maximumBytes);

}  // namespace orvane
