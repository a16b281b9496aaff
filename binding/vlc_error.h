/*
 * Carries a failure as a case, a payload and a finished text. Errors are made through the static
 * functions, which pass the payload to a private constructor that builds the description. Callers
 * can branch on kind(), read the detail from payload() and show description() or what().
 */
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tesmora {

// The binding's one error type. Every throwing operation of the binding throws only this.
class VLCError final : public std::exception {
public:
    enum class Case : std::uint8_t {
        instanceCreationFailed,
        mediaCreationFailed,
        playbackFailed,
        parseFailed,
        parseTimeout,
        trackNotFound,
        invalidState,
        invalidInput,
        operationFailed,
    };

    static VLCError instanceCreationFailed() { return VLCError(Case::instanceCreationFailed, {}); }
    static VLCError mediaCreationFailed(std::string source) {
        return VLCError(Case::mediaCreationFailed, std::move(source));
    }
    static VLCError playbackFailed(std::string reason) { return VLCError(Case::playbackFailed, std::move(reason)); }
    static VLCError parseFailed(std::string reason) { return VLCError(Case::parseFailed, std::move(reason)); }
    static VLCError parseTimeout() { return VLCError(Case::parseTimeout, {}); }
    static VLCError trackNotFound(std::string id) { return VLCError(Case::trackNotFound, std::move(id)); }
    static VLCError invalidState(std::string message) { return VLCError(Case::invalidState, std::move(message)); }
    static VLCError invalidInput(std::string message) { return VLCError(Case::invalidInput, std::move(message)); }
    static VLCError operationFailed(std::string operation) {
        return VLCError(Case::operationFailed, std::move(operation));
    }

    Case kind() const { return case_; }
    const std::string& payload() const { return payload_; }
    const std::string& description() const { return description_; }
    // Returns a pointer into this object, valid while the error lives; the text already exists, so
    // nothing here can throw.
    const char* what() const noexcept override { return description_.c_str(); }

    // description_ is left out because it follows from the other two.
    bool operator==(const VLCError& other) const { return case_ == other.case_ && payload_ == other.payload_; }

private:
    VLCError(Case c, std::string payload);
    // Declaration order matters: the constructor builds description_ from the two members before
    // it.
    Case case_;
    std::string payload_;
    std::string description_;
};

}  // namespace tesmora
