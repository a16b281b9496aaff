/*
 * Builds the request headers and the shown title of an on-demand item, and turns a past programme
 * of a live channel into such an item. For the latter, the channel gives the stream, the logo and
 * the headers, which pass through fromChannelHeaders, and the programme gives most of the
 * descriptive data. The resulting year also depends on the current calendar.
 */
#include "app/model/vod/vod_content.h"

#include <cstdio>

#include "app/model/playlist/channel.h"
#include "app/model/playlist/epg_program.h"
#include "platform/foundation/calendar.h"

namespace orvane {

namespace {

bool nonEmpty(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

std::unordered_map<std::string, std::string> VODHTTPHeaders::headerFields() const {
    std::unordered_map<std::string, std::string> fields;
    if (nonEmpty(userAgent)) fields["User-Agent"] = *userAgent;
    if (nonEmpty(referrer)) fields["Referer"] = *referrer;
    if (nonEmpty(origin)) fields["Origin"] = *origin;
    // Runs last so that an extra header overwrites a named one. Unlike the named values, an extra
    // with an empty value is kept.
    if (extraHeaders)
        for (const auto& [name, value] : *extraHeaders) fields[name] = value;
    return fields;
}

bool VODHTTPHeaders::hasHeaders() const {
    // Uses the same tests as headerFields, so it is true exactly when that map has an entry. A new
    // named value has to be added in both places.
    return nonEmpty(referrer) || nonEmpty(userAgent) || nonEmpty(origin) || (extraHeaders && !extraHeaders->empty());
}

std::optional<VODHTTPHeaders> VODHTTPHeaders::fromChannelHeaders(
    const std::optional<ChannelHTTPHeaders>& channelHeaders) {
    if (!channelHeaders) return std::nullopt;
    VODHTTPHeaders headers;
    headers.referrer = channelHeaders->referrer;
    headers.userAgent = channelHeaders->userAgent;
    headers.origin = channelHeaders->origin;
    return headers;
}

std::string VODContent::displayTitle() const {
    // Only an absent number drops the prefix; a season 0 is kept and shows as "S00".
    if (type != VODType::episode || !seasonNumber || !episodeNumber) return title;
    char prefix[64];
    // The padding widens but never cuts, so 1 and 5 give "S01E05" and 10 and 100 give "S10E100".
    // Two 64-bit numbers take at most 20 characters each, which with the 5 fixed ones fits the
    // buffer.
    std::snprintf(prefix, sizeof prefix, "S%02lldE%02lld - ", static_cast<long long>(*seasonNumber),
                  static_cast<long long>(*episodeNumber));
    return prefix + title;
}

VODContent VODContent::catchup(const Channel& channel, const EPGProgram& program) {
    VODContent item;
    item.id = foundation::UUID();
    item.title = program.title;
    // No season or episode number is set below, so displayTitle gives the plain title.
    item.type = VODType::episode;
    item.category = channel.category;
    // Joined without a separator: the parameters must bring their own "?".
    item.streamUrl = channel.streamUrl + channel.epgParams.value_or(std::string());

    std::optional<foundation::URL> logo;
    if (channel.logo.remoteURL) logo = *channel.logo.remoteURL;
    std::optional<foundation::URL> firstImage;
    if (!program.images.empty()) firstImage = program.images.front().url;
    // The programme's first image stands in for a missing logo here, but not in parentPosterURL.
    item.posterURL = logo ? logo : firstImage;
    item.backdropURL = firstImage;
    item.parentPosterURL = logo;
    item.xtreamId = channel.streamId;
    std::optional<ChannelHTTPHeaders> channelHeaders;
    if (channel.httpHeaders) channelHeaders = *channel.httpHeaders;
    item.httpHeaders = VODHTTPHeaders::fromChannelHeaders(channelHeaders);
    item.catchUp = true;

    VODMetadata& m = item.metadata;
    m.description = program.description;
    m.plot = program.description;
    m.releaseDate = program.startTime;
    // Not clamped: a programme that ends before it starts gets a negative duration.
    m.duration = program.endTime - program.startTime;
    if (program.category) m.genre = {*program.category};
    if (program.credits) {
        m.cast = program.credits->actors;
        if (!program.credits->directors.empty()) m.director = program.credits->directors.front();
    }
    m.language = channel.metadata.language;
    m.country = channel.metadata.country;
    // The year is read in the current time zone, so a start close to New Year can fall in either
    // year.
    m.year = foundation::Calendar::current().component(foundation::CalendarComponent::year, program.startTime);
    return item;
}

}  // namespace orvane
