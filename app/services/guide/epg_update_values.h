/*
 * Progress and result are plain records: the first is a snapshot handed to the progress handler
 * during a run, the second sums the run up at its end. EPGUpdateError carries a failure as a case
 * to branch on together with a finished description to show. Messages for single sources are kept
 * in the result by source id, apart from the error of the run itself.
 */
#pragma once

// The values and the error of one guide update run.

#include <array>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/model/playlist/raw_values.h"
#include "platform/foundation/date.h"
#include "platform/foundation/uuid.h"

namespace orvane {

enum class UpdateStep { downloading, parsing, validating, comparing, storing, indexing, cleanup };
enum class UpdateType { full, incremental, manual, automatic };

template <>
struct RawValues<UpdateStep> {
    static constexpr std::string_view typeName = "UpdateStep";
    using E = UpdateStep;
    // The size is written out, so it must grow with the enum. Too many entries do not compile, but
    // too few leave a default pair at the end: downloading with an empty name.
    static constexpr std::array<std::pair<E, std::string_view>, 7> table{{
        {E::downloading, "downloading"},
        {E::parsing, "parsing"},
        {E::validating, "validating"},
        {E::comparing, "comparing"},
        {E::storing, "storing"},
        {E::indexing, "indexing"},
        {E::cleanup, "cleanup"},
    }};
};

template <>
struct RawValues<UpdateType> {
    static constexpr std::string_view typeName = "UpdateType";
    using E = UpdateType;
    static constexpr std::array<std::pair<E, std::string_view>, 4> table{{
        {E::full, "full"},
        {E::incremental, "incremental"},
        {E::manual, "manual"},
        {E::automatic, "automatic"},
    }};
};

struct UpdateProgress {
    foundation::UUID sourceId;
    std::string sourceName;
    UpdateStep currentStep = UpdateStep::downloading;
    double progress = 0;
    std::int64_t channelsProcessed = 0;
    std::int64_t programsProcessed = 0;
    // Absent means that no estimate is known, which differs from an estimate of zero.
    std::optional<std::int64_t> totalEstimated;
    foundation::Date startTime;
    std::int64_t bytesReceived = 0;
    std::optional<std::int64_t> bytesExpected;
};

// Success does not mean that every source worked: a run with one good and one failed source has
// success true, sourcesProcessed 2 and one entry in sourceErrors.
struct UpdateResult {
    UpdateType type = UpdateType::full;
    bool success = false;
    std::int64_t channelsUpdated = 0;
    std::int64_t programsUpdated = 0;
    std::int64_t sourcesProcessed = 0;
    // Holds one message per id, so sources that shared an id would share an entry.
    std::map<foundation::UUID, std::string> sourceErrors;
    double duration = 0;
    // Null unless set; describeError turns null into an empty text.
    std::exception_ptr error;
};

// The description of any error the update meets, as the user sees it.
std::string describeError(const std::exception_ptr& e);

// Made only through the static factories, since the constructor is private. That keeps case,
// fields and description in step.
class EPGUpdateError : public std::exception {
public:
    // Being scoped, these names do not clash with the factories of the same names below.
    enum class Case {
        downloadFailed,
        invalidResponse,
        httpError,
        validationFailed,
        databaseError,
        networkError,
        parsingError,
        databaseCorruption,
        updateInProgress,
        noEnabledSources,
        emptyResponse
    };

    static EPGUpdateError downloadFailed(std::string t) { return {Case::downloadFailed, std::move(t)}; }
    static EPGUpdateError invalidResponse(std::string t) { return {Case::invalidResponse, std::move(t)}; }
    static EPGUpdateError httpError(int status, std::optional<std::string> detail);
    static EPGUpdateError validationFailed(std::string t) { return {Case::validationFailed, std::move(t)}; }
    static EPGUpdateError databaseError(std::exception_ptr e) { return wrapping(Case::databaseError, std::move(e)); }
    static EPGUpdateError networkError(std::exception_ptr e) { return wrapping(Case::networkError, std::move(e)); }
    static EPGUpdateError parsingError(std::exception_ptr e) { return wrapping(Case::parsingError, std::move(e)); }
    static EPGUpdateError databaseCorruption(std::string t) { return {Case::databaseCorruption, std::move(t)}; }
    static EPGUpdateError updateInProgress() { return {Case::updateInProgress, {}}; }
    static EPGUpdateError noEnabledSources() { return {Case::noEnabledSources, {}}; }
    static EPGUpdateError emptyResponse() { return {Case::emptyResponse, {}}; }

    Case kind() const { return case_; }
    const std::string& text() const { return text_; }
    // Stays 0 for cases other than httpError.
    int statusCode() const { return status_; }
    const std::optional<std::string>& detail() const { return detail_; }
    std::string localizedDescription() const { return description_; }
    std::string recoverySuggestion() const;
    // The pointer leads into this object's own string, so it is valid only while the error lives.
    // As the text is built beforehand, nothing here can throw.
    const char* what() const noexcept override { return description_.c_str(); }

private:
    // Must not become explicit: the factories above return braced lists, which need an implicit
    // conversion.
    EPGUpdateError(Case c, std::string text);
    static EPGUpdateError wrapping(Case c, std::exception_ptr e);
    Case case_;
    std::string text_;
    int status_ = 0;
    std::optional<std::string> detail_;
    // Shares ownership of the inner exception, so it outlives the handler that caught it and
    // copies of this error refer to the same one.
    std::exception_ptr wrapped_;
    std::string description_;
};

}  // namespace orvane
