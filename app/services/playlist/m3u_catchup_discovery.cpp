// Catch-up discovery for M3U playlists that an Xtream portal serves: one get_live_streams request
// to the portal of the first Xtream-shaped address, merged into the channels by stream id.

#include <exception>

#include "app/services/foundation/iptv_error.h"
#include "app/services/foundation/iptv_logger.h"
#include "app/services/foundation/localized_error.h"
#include "app/services/playlist/catchup_url_builder.h"
#include "app/services/playlist/lenient_json.h"
#include "app/services/playlist/m3u_parser.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/error.h"
#include "platform/foundation/json_value.h"
#include "platform/foundation/text.h"
#include "platform/network/url_request.h"
#include "platform/network/url_session.h"

namespace orvane {

namespace {

std::string userFacingDescription(const std::exception& error) {
    if (const auto* localized = dynamic_cast<const LocalizedError*>(&error))
        if (auto text = localized->errorDescription()) return *text;
    if (const auto* platform = dynamic_cast<const foundation::Error*>(&error)) return platform->localizedDescription();
    return error.what();
}

std::string codingPathLine(const foundation::CodingPath& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i) out += " -> ";
        out += path[i].stringValue;
    }
    return out;
}

// The reply as an array of live-stream elements, or the decoding error the typed decoder reports.
std::vector<M3UParser::XtreamStream> decodeStreams(std::string_view body) {
    auto json = foundation::JSONValue::parseIfValid(body);
    if (!json) throw foundation::DecodingError::dataCorrupted({}, "The given data was not valid JSON.");
    const foundation::JSONArray* array = json->arrayValue();
    if (!array)
        throw foundation::DecodingError::typeMismatch(
            "Array<XtreamStream>", {},
            "Expected to decode Array<Any> but found " + m3u::jsonTypePhrase(*json) + " instead.");
    std::vector<M3UParser::XtreamStream> streams;
    streams.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        const foundation::JSONObject* object = (*array)[i].objectValue();
        if (!object)
            throw foundation::DecodingError::typeMismatch("XtreamStream",
                                                          {foundation::CodingKey::index(static_cast<int>(i))},
                                                          "Expected to decode Dictionary<String, Any> but found " +
                                                              m3u::jsonTypePhrase((*array)[i]) + " instead.");
        M3UParser::XtreamStream stream;
        stream.streamId = m3u::lenientInteger(*object, "stream_id");
        stream.tvArchive = m3u::lenientInteger(*object, "tv_archive").value_or(0);
        stream.tvArchiveDuration = m3u::lenientInteger(*object, "tv_archive_duration");
        streams.push_back(stream);
    }
    return streams;
}

}  // namespace

dispatch::Task<std::vector<Channel>> M3UParser::discoverXtreamCatchup(std::vector<Channel> channels) {
    co_await dispatch::hop(dispatch::mainExecutor());
    const oslog::Logger& log = logger_.generalLogger;
    log.info("%s", std::string_view("Checking for Xtream Codes catchup support in M3U channels"));

    std::optional<XtreamLiveURLParts> provider;
    for (const auto& channel : channels) {
        provider = CatchupURLBuilder::parseXtreamLiveURL(channel.streamUrl);
        if (provider) break;
    }
    if (!provider) {
        log.info("%s", std::string_view("No Xtream Codes URLs found in M3U - skipping catchup discovery"));
        co_return channels;
    }
    log.info("%s", "Found Xtream Codes provider: " + provider->server);

    CatchupTable table;
    std::string failure;
    try {
        table = co_await fetchXtreamCatchupInfo(provider->server, provider->username, provider->password);
    } catch (const std::exception& error) {
        failure = "Failed to fetch catchup info from Xtream API: " + userFacingDescription(error);
    } catch (...) {
        failure = "Failed to fetch catchup info from Xtream API: unknown error";
    }
    if (!failure.empty()) {
        logger_.logErrorMessage(failure);
        co_return channels;
    }
    log.info("%s", "Retrieved catchup info for " + std::to_string(table.size()) + " streams");

    std::size_t withCatchup = 0;
    for (auto& channel : channels) {
        if (!table.empty()) {
            if (auto parts = CatchupURLBuilder::parseXtreamLiveURL(channel.streamUrl)) {
                if (auto it = table.find(parts->streamId); it != table.end()) {
                    channel.supportsCatchup = it->second.hasArchive;
                    channel.catchupDays = it->second.days;
                    channel.streamId = parts->streamId;
                }
            }
        }
        if (channel.supportsCatchup) ++withCatchup;
    }
    log.info("%s", "Found " + std::to_string(withCatchup) + " channels with catchup support");
    co_return channels;
}

dispatch::Task<M3UParser::CatchupTable> M3UParser::fetchXtreamCatchupInfo(std::string server, std::string username,
                                                                          std::string password) {
    const oslog::Logger& log = logger_.generalLogger;
    // The credentials come from the live address's path; in the query they are query values.
    const std::string text =
        server + "/player_api.php?username=" + m3u::queryComponent(m3u::credentialFromPath(username)) +
        "&password=" + m3u::queryComponent(m3u::credentialFromPath(password)) + "&action=get_live_streams";
    log.info("%s", "📡 Fetching Xtream catchup info from: " + server +
                       "/player_api.php?username=***&password=***&action=get_live_streams");
    auto url = foundation::URL::fromString(text);
    if (!url) throw IPTVError::invalidURL("Invalid Xtream API URL");

    auto [body, response] = co_await network::URLSession::shared().data(network::URLRequest(*url));
    const int status = response.statusCode();
    log.info("%s", "📊 HTTP Status: " + std::to_string(status) +
                       ", Content-Type: " + response.value("Content-Type").value_or("unknown"));
    if (status != 200) {
        logger_.logErrorMessage("❌ Bad HTTP status code: " + std::to_string(status));
        throw IPTVError::networkError(foundation::makeURLError(foundation::URLError::badServerResponse, *url));
    }
    const std::string bodyText = body.toString();
    if (foundation::isValidUTF8(bodyText)) {
        log.info("%s", "📥 API Response preview (first 500 chars): " + foundation::prefixCharacters(bodyText, 500));
        log.info("%s", "📏 Total response size: " + std::to_string(body.size()) + " bytes");
    }

    std::vector<XtreamStream> streams;
    try {
        streams = decodeStreams(bodyText);
    } catch (const foundation::DecodingError& error) {
        auto contextLines = [&] {
            logger_.logErrorMessage("   Context: " + error.debugDescription());
            logger_.logErrorMessage("   Coding path: " + codingPathLine(error.codingPath()));
        };
        switch (error.kind()) {
            case foundation::DecodingError::Kind::typeMismatch:
                logger_.logErrorMessage("❌ JSON Decoding Error - Type mismatch for type: " + error.typeName());
                contextLines();
                if (!error.underlyingError().empty())
                    logger_.logErrorMessage("   Underlying error: " + error.underlyingError());
                throw IPTVError::parseError("Type mismatch: expected " + error.typeName(), "Xtream API");
            case foundation::DecodingError::Kind::valueNotFound:
                logger_.logErrorMessage("❌ JSON Decoding Error - Value not found for type: " + error.typeName());
                contextLines();
                throw IPTVError::parseError("Missing value for type: " + error.typeName(), "Xtream API");
            case foundation::DecodingError::Kind::keyNotFound: {
                std::string key = error.key() ? error.key()->stringValue : std::string();
                logger_.logErrorMessage("❌ JSON Decoding Error - Missing key: " + key);
                contextLines();
                throw IPTVError::parseError("Missing required field: " + key, "Xtream API");
            }
            case foundation::DecodingError::Kind::dataCorrupted:
                logger_.logErrorMessage("❌ JSON Decoding Error - Data corrupted");
                contextLines();
                throw IPTVError::parseError("Corrupted JSON data", "Xtream API");
        }
        throw;
    }
    log.info("%s", "✅ Successfully decoded " + std::to_string(streams.size()) + " streams from Xtream API");

    CatchupTable table;
    table.reserve(streams.size());
    std::size_t archiveCount = 0;
    std::string samples;
    std::size_t sampleCount = 0;
    for (const auto& stream : streams) {
        if (!stream.streamId) continue;
        XtreamCatchupEntry entry;
        entry.hasArchive = stream.tvArchive == 1;
        entry.days = stream.tvArchiveDuration.value_or(0);
        if (entry.days < 1 && entry.hasArchive) entry.days = 7;
        table.insert_or_assign(*stream.streamId, entry);
        if (entry.hasArchive) {
            ++archiveCount;
            if (sampleCount < 3) {
                if (sampleCount) samples += ", ";
                samples += "Stream " + std::to_string(*stream.streamId) + ": " + std::to_string(entry.days) + " days";
                ++sampleCount;
            }
        }
    }
    log.info("%s", "📊 Processed " + std::to_string(streams.size()) + " streams: " + std::to_string(archiveCount) +
                       " with catchup enabled");
    if (sampleCount) log.info("%s", "📺 Sample catchup streams: " + samples);
    co_return table;
}

}  // namespace orvane
