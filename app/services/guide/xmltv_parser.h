#pragma once

// Reads one XMLTV guide file with a streaming XML reader (expat): no document tree is built, the
// file is read in pieces, and programmes leave in batches while the file is read, so the reader's
// memory is bounded by the batch size, not by the guide.
//
// One parser serves one reading at a time, on the calling thread; both callbacks run on that thread
// before parse() returns.
//
// Gzip files are decoded as they are read (see GuideFileReader).
//
// Entities the document defines itself are expanded within a bound (a document that expands past
// it fails); external entities and DTDs are never fetched.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/services/guide/xmltv_model.h"
#include "app/services/guide/xmltv_time_decoder.h"

namespace orvane {

class XMLTVParsingError : public std::exception {
public:
    enum class Case {
        invalidFormat,
        xmlParsingFailed,
        orphanedPrograms,
        invalidTimeFormat,
        emptyData,
        noChannelsFound,
        noProgramsFound
    };

    static XMLTVParsingError invalidFormat(std::string payload) { return {Case::invalidFormat, std::move(payload)}; }
    static XMLTVParsingError xmlParsingFailed(std::string payload) {
        return {Case::xmlParsingFailed, std::move(payload)};
    }
    static XMLTVParsingError orphanedPrograms(const std::vector<std::string>& ids);
    static XMLTVParsingError invalidTimeFormat(std::string payload) {
        return {Case::invalidTimeFormat, std::move(payload)};
    }
    static XMLTVParsingError emptyData() { return {Case::emptyData, {}}; }
    static XMLTVParsingError noChannelsFound() { return {Case::noChannelsFound, {}}; }
    static XMLTVParsingError noProgramsFound() { return {Case::noProgramsFound, {}}; }

    Case kind() const { return case_; }
    const std::string& payload() const { return payload_; }
    std::string localizedDescription() const;
    const char* what() const noexcept override { return description_.c_str(); }

private:
    XMLTVParsingError(Case c, std::string payload);
    Case case_;
    std::string payload_;
    std::string description_;
};

enum class ValidationSeverity { error, warning };

struct ValidationIssue {
    ValidationSeverity severity;
    std::string message;
    bool operator==(const ValidationIssue&) const = default;
};

struct XMLTVModelValidator {
    bool strictValidation = false;
    std::vector<ValidationIssue> validateChannel(const XMLTVChannel& channel) const;
};

class XMLTVParser {
public:
    using ChannelsHandler = std::function<void(const std::vector<XMLTVChannel>&)>;
    using ProgramBatchHandler = std::function<void(std::vector<XMLTVProgram>&)>;

    explicit XMLTVParser(bool strictValidation = false);
    ~XMLTVParser();
    XMLTVParser(const XMLTVParser&) = delete;
    XMLTVParser& operator=(const XMLTVParser&) = delete;

    // Reads the file. The batch handler receives every programme in document order, in batches of
    // `batchSize` (all in one last batch when batchSize < 1); it may move the programmes out of the
    // list it is given. The channels handler runs once, at the first programme (or at the end).
    // Throws XMLTVParsingError, or the file error when the file cannot be opened.
    XMLTVData parse(const std::filesystem::path& fileURL, std::int64_t batchSize, ChannelsHandler channelsHandler,
                    ProgramBatchHandler programBatchHandler);
    // The same over text in memory (the fuzz target and small tests).
    XMLTVData parseText(std::string_view text, std::int64_t batchSize, ChannelsHandler channelsHandler,
                        ProgramBatchHandler programBatchHandler);

    void reset();

    // Programmes dropped in the last reading because their start was missing or undecodable.
    std::int64_t droppedProgramCount() const { return droppedPrograms_; }
    std::int64_t totalProgramsFlushed() const { return totalProgramsFlushed_; }
    bool strictValidation() const { return strictValidation_; }

    static std::string programId(std::string_view channelId, foundation::Date start);
    // Start and end of a programme, or nullopt when the programme is dropped.
    std::optional<std::pair<foundation::Date, foundation::Date>> resolveTimes(
        std::optional<std::string_view> start, std::optional<std::string_view> stop) const;

    // Bounds for entity expansion: input bytes after which the amplification check starts, and the
    // largest ratio of expanded to input bytes.
    static constexpr unsigned long long entityActivationThreshold = 1 << 20;
    static constexpr float entityMaximumAmplification = 50.0f;

    struct State;

private:
    template <class Feed>
    XMLTVData run(Feed&& feed, const std::string& name, std::int64_t batchSize, ChannelsHandler channelsHandler,
                  ProgramBatchHandler programBatchHandler);

    bool strictValidation_;
    XMLTVModelValidator validator_;
    XMLTVTimeDecoder timeDecoder_;
    std::unique_ptr<State> state_;
    std::int64_t droppedPrograms_ = 0;
    std::int64_t totalProgramsFlushed_ = 0;
};

// Head check of a guide file: "<tv" or "<!DOCTYPE tv" within the first bytes.
void checkXMLTVHead(std::string_view head);

}  // namespace orvane
