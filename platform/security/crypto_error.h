#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace security {

// A crypto call that cannot do what was asked: the wrong key or nonce size, a sealed box that does
// not authenticate, bad padding, or a failure inside the crypto library.
class CryptoError : public std::runtime_error {
public:
    enum class Code {
        incorrectKeySize,
        incorrectParameterSize,
        authenticationFailure,
        invalidPadding,
        randomFailure,
        libraryFailure,
    };

    CryptoError(Code code, const std::string& message) : std::runtime_error(message), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

}  // namespace security
