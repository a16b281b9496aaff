/*
 * Holds the state of one playlist load while it runs: the current phase, the counters for
 * channels, movies and shows, and the errors met so far. A load starts in the connecting phase
 * with zero counters, and its owner then updates the public members directly. The phase is a
 * closed variant in which just the failed case carries data. Nothing here enforces an order of
 * phases or ties the counters to the phase.
 */
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/date.h"
#include "platform/foundation/uuid.h"

namespace orvane {

// One failure recorded while a playlist loads.
struct LoadingError {
    enum class ErrorType { network, authentication, parsing, validation, timeout, unknown };

    foundation::UUID id;
    ErrorType type = ErrorType::unknown;
    std::string message;  // the error's user-facing description
    foundation::Date timestamp;

    // The id is left to the default constructor of the UUID, which gives each error its own, so
    // two errors with the same type and text stay distinguishable. The timestamp is the moment of
    // construction.
    LoadingError(ErrorType type, std::string message)
        : type(type), message(std::move(message)), timestamp(foundation::Date::now()) {}
};

// The live state of one running load.
struct PlaylistLoadingProgress {
    // The step a load is in; `failed` carries the error that ended it.
    class LoadingPhase {
    public:
        // The empty structs serve as tags: the type alone tells the phase.
        struct Connecting {};
        struct Authenticating {};
        struct DownloadingPlaylist {};
        struct ParsingChannels {};
        struct LoadingVOD {};
        struct LoadingTVShows {};
        struct IntegratingEPG {};
        struct Caching {};
        struct Completed {};
        // The pointer shares ownership of the exception, so it outlives the catch block in which
        // it was captured.
        struct Failed {
            std::exception_ptr error;
        };
        using Value = std::variant<Connecting, Authenticating, DownloadingPlaylist, ParsingChannels, LoadingVOD,
                                   LoadingTVShows, IntegratingEPG, Caching, Completed, Failed>;

        static LoadingPhase connecting() { return LoadingPhase(Connecting{}); }
        static LoadingPhase authenticating() { return LoadingPhase(Authenticating{}); }
        static LoadingPhase downloadingPlaylist() { return LoadingPhase(DownloadingPlaylist{}); }
        static LoadingPhase parsingChannels() { return LoadingPhase(ParsingChannels{}); }
        static LoadingPhase loadingVOD() { return LoadingPhase(LoadingVOD{}); }
        static LoadingPhase loadingTVShows() { return LoadingPhase(LoadingTVShows{}); }
        static LoadingPhase integratingEPG() { return LoadingPhase(IntegratingEPG{}); }
        static LoadingPhase caching() { return LoadingPhase(Caching{}); }
        static LoadingPhase completed() { return LoadingPhase(Completed{}); }
        static LoadingPhase failed(std::exception_ptr error) { return LoadingPhase(Failed{std::move(error)}); }

        // Asking for a type that isn't one of the variant's alternatives fails to compile.
        template <class Case>
        bool is() const {
            return std::holds_alternative<Case>(value_);
        }
        // The error of a failed load, or null.
        std::exception_ptr failedError() const {
            // A failed phase built with a null pointer also returns null here, so is<Failed>() is
            // the test for failure.
            auto f = std::get_if<Failed>(&value_);
            return f ? f->error : nullptr;
        }
        const Value& value() const { return value_; }

    private:
        // Being private, this leaves the named factories as the way for outside code to build a
        // phase from a case.
        explicit LoadingPhase(Value v) : value_(std::move(v)) {}
        Value value_;
    };

    foundation::UUID id;
    foundation::UUID playlistId;
    std::string playlistName;
    LoadingPhase phase = LoadingPhase::connecting();
    std::int64_t channelsProcessed = 0;
    std::int64_t totalChannels = 0;
    std::int64_t moviesProcessed = 0;
    std::int64_t totalMovies = 0;
    std::int64_t tvShowsProcessed = 0;
    std::int64_t totalTVShows = 0;
    std::vector<LoadingError> errors;  // oldest first
    foundation::Date startTime;

    PlaylistLoadingProgress(foundation::UUID playlistId, std::string playlistName)
        : playlistId(playlistId), playlistName(std::move(playlistName)), startTime(foundation::Date::now()) {}

    // Items handled over items expected; 0 when nothing is expected, not clamped above 1.
    double overallProgress() const {
        // The three kinds are pooled by item count, not averaged: 300 of 300 channels, 50 of 100
        // movies and 0 of 100 shows give 350 / 500 = 0.7.
        std::int64_t total = totalChannels + totalMovies + totalTVShows;
        std::int64_t processed = channelsProcessed + moviesProcessed + tvShowsProcessed;
        // Checked before dividing, as a zero total would give NaN or infinity.
        if (total <= 0) return 0;
        return static_cast<double>(processed) / static_cast<double>(total);
    }
};

}  // namespace orvane
