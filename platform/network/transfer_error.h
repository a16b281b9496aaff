#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/error.h"
#include "platform/foundation/url.h"

namespace network::detail {

// The domain of the transfer library's own error, kept as the underlying error of URL errors.
inline constexpr const char* curlErrorDomain = "org.curl.easy";

// The URL-error code for a failed transfer: `curlCode` is the CURLcode, `osErrno` the socket
// error curl saw (0 if none), `verifyResult` OpenSSL's certificate verdict (0 if none).
int urlErrorCodeForTransfer(int curlCode, long osErrno, long verifyResult);

// A URL error with the failing URL and, when curlCode is not 0, the curl error as the underlying
// error (its text and curl's detail message).
foundation::Error makeTransferError(int urlErrorCode, const foundation::URL& url, int curlCode = 0,
                                    std::string_view detail = {});

}  // namespace network::detail
