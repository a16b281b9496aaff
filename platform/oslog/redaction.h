#pragma once

#include <string>
#include <string_view>

namespace oslog {

// What a secret is replaced with in every written line.
inline constexpr std::string_view kRedacted = "<redacted>";

// Secret values known at run time (a portal password, an access token). Every line written through
// the log or print has each registered value replaced with kRedacted, wherever it stands. A value
// registered twice must be unregistered twice. Values shorter than kMinimumSecretLength are ignored:
// they would blank out ordinary words everywhere; the pattern rules still cover them in key=value form.
// A value with characters that URLs escape is also matched in its percent-encoded form.
inline constexpr std::size_t kMinimumSecretLength = 4;
void registerSecret(std::string secret);
void unregisterSecret(std::string_view secret);

// Registers a secret for the lifetime of the object.
class ScopedSecret {
public:
    explicit ScopedSecret(std::string secret);
    ~ScopedSecret();
    ScopedSecret(const ScopedSecret&) = delete;
    ScopedSecret& operator=(const ScopedSecret&) = delete;

private:
    std::string secret_;
};

// The text as it may be written: registered secrets first, then the pattern rules (credentials in
// URLs, secret-named parameters and members, authorization headers and bearer tokens). Applied by
// the log to every line; callers never need to call it themselves before logging.
std::string redact(std::string_view text);

}  // namespace oslog
