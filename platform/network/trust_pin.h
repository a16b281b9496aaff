#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace network::detail {

// curl's pinned-public-key form ("sha256//<base64 of the SHA-256 of the DER SubjectPublicKeyInfo>")
// of the certificate in `pem`, or nullopt when it does not parse.
std::optional<std::string> publicKeyPinOfCertificate(std::string_view pem);

}  // namespace network::detail
