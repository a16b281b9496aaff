#include "app/views/design/vod_poster_button.h"

#include <algorithm>
#include <cstdio>

#include "app/services/foundation/iptv_logger.h"
#include "app/views/design/layout_modifiers.h"
#include "app/views/design/plain_focusable_button_style.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/sleep.h"
#include "platform/foundation/error.h"
#include "platform/ui/images/remote_image.h"
#include "platform/ui/ui.h"

namespace orvane {

using namespace ui;

namespace vod_poster_size {

const std::array<VODPosterSize, 5>& allCases() {
    static const std::array<VODPosterSize, 5> all{VODPosterSize::smallest, VODPosterSize::small, VODPosterSize::medium,
                                                  VODPosterSize::large, VODPosterSize::largest};
    return all;
}

namespace {
struct Row {
    const char* name;
    PosterLayoutMetrics metrics;
};
const Row& row(VODPosterSize size) {
    static const Row rows[] = {
        {"Smallest", {90, 135, 14, 8}}, {"Small", {110, 165, 18, 6}},   {"Medium", {130, 195, 22, 5}},
        {"Large", {160, 240, 28, 4}},   {"Largest", {190, 285, 32, 3}},
    };
    return rows[static_cast<int>(size)];
}
}  // namespace

std::string displayName(VODPosterSize size) { return row(size).name; }
PosterLayoutMetrics metrics(VODPosterSize size) { return row(size).metrics; }
VODPosterSize fromStored(const std::optional<std::string>& raw) {
    if (!raw) return VODPosterSize::large;
    return fromRaw<VODPosterSize>(*raw).value_or(VODPosterSize::large);
}

}  // namespace vod_poster_size

// ---- artwork

namespace {

AnyView badge(const std::string& text, double fontSize) {
    return Text(text)
        .font(Font::system(fontSize, FontWeight::semibold))
        .foregroundStyle(Color::white())
        .padding(Edges::horizontal(), 6)
        .padding(Edges::vertical(), 3)
        .background(Capsule().fill(Color::black().opacity(0.6)));
}

std::string ratingText(double rating) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", rating);
    return buffer;
}

}  // namespace

bool VODPosterArtwork::operator==(const VODPosterArtwork& o) const {
    return imageURL == o.imageURL && width == o.width && height == o.height && cornerRadius == o.cornerRadius &&
           progress == o.progress && durationLabel == o.durationLabel && episodeBadge == o.episodeBadge &&
           imdbRating == o.imdbRating && playlistLabel == o.playlistLabel && badgeFontSize == o.badgeFontSize;
}

AnyView VODPosterArtwork::body() const {
    auto placeholder = ZStack({
        RoundedRectangle(cornerRadius).fill(Color::white().opacity(0.08)),
        Image::system("film").font(Font::system(36, FontWeight::medium)).foregroundStyle(Color::white().opacity(0.5)),
    });
    images::RemoteImageOptions options;
    options.placeholder = placeholder.frame(width, height);
    options.contentMode = ContentMode::fill;
    auto failure = onFailure;
    options.onFailure = [failure](const images::ImageLoadResult&) {
        if (failure) failure();
    };
    AnyView image = imageURL && services.isPresent() && services->images
                        ? images::RemoteImage(services->images, imageURL, std::move(options))
                        : AnyView(placeholder);
    const bool showsProgress = progress && *progress > 0;

    std::vector<AnyView> layers;
    layers.push_back(
        image.frame(width, height).clipShape(RoundedRectangle(cornerRadius, RoundedCornerStyle::continuous)));
    if (showsProgress) {
        const double fraction = std::min(*progress, 1.0);
        layers.push_back(
            GeometryReader([fraction](const GeometryProxy& proxy) {
                return ZStack(Alignment::leading(),
                              {Capsule().fill(Color::white().opacity(0.25)),
                               Capsule().fill(Color::orange()).frame(proxy.size.width * fraction, 5)});
            })
                .frame(std::nullopt, 5)
                .padding(EdgeInsets{0, 10, 8, 10})
                .frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::bottom()}));
    }
    if (durationLabel)
        layers.push_back(
            badge(*durationLabel, badgeFontSize)
                .padding(EdgeInsets{8, 8, 0, 0})
                .frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()}));
    if (episodeBadge && !episodeBadge->empty())
        layers.push_back(
            badge(*episodeBadge, badgeFontSize)
                .padding(EdgeInsets{0, 8, showsProgress ? 21.0 : 8.0, 0})
                .frame(
                    FlexFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::bottomLeading()}));
    std::vector<AnyView> corner;
    if (imdbRating && *imdbRating > 0)
        corner.push_back(
            HStack(HStackOptions{.spacing = 3}, {Image::system("star.fill")
                                                     .font(Font::system(badgeFontSize - 1, FontWeight::semibold))
                                                     .foregroundStyle(Color::yellow()),
                                                 Text(ratingText(*imdbRating))
                                                     .font(Font::system(badgeFontSize, FontWeight::semibold))
                                                     .foregroundStyle(Color::white())})
                .padding(Edges::horizontal(), 6)
                .padding(Edges::vertical(), 3)
                .background(Capsule().fill(Color::black().opacity(0.6))));
    if (playlistLabel) corner.push_back(badge(*playlistLabel, badgeFontSize).lineLimit(1));
    if (!corner.empty())
        layers.push_back(
            VStack(VStackOptions{.alignment = HorizontalAlignment::trailing, .spacing = 4}, std::move(corner))
                .padding(EdgeInsets{8, 0, 0, 8})
                .frame(FlexFrame{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topTrailing()}));
    return ZStack(std::move(layers)).frame(width, height);
}

// ---- tile

std::optional<foundation::URL> VODPosterButton::artworkURL() const {
    const bool current = statesAreFor(content.id);
    const std::optional<foundation::URL> replacement = current ? *metadataPosterURL : std::nullopt;
    if (current && *posterLoadFailed) return replacement;
    const auto& own = imageURLOverride ? imageURLOverride : content.posterURL;
    if (!own) return replacement;
    if (appState.isPresent() && appState->plexAuthenticatedArtworkURL)
        return appState->plexAuthenticatedArtworkURL(own, content.sourceId);
    return own;
}

std::optional<Text> VODPosterButton::subtitleLine() const {
    const double size = *fontSizeAdjustment + 13;
    std::optional<Text> marker, sub;
    if (subtitleMarker && !subtitleMarker->empty())
        marker = Text(*subtitleMarker)
                     .font(Font::system(size, FontWeight::semibold))
                     .foregroundStyle(Color::white().opacity(0.78));
    if (subtitle && !subtitle->empty())
        sub = Text(*subtitle)
                  .font(Font::system(size, FontWeight::medium))
                  .foregroundStyle(*isFocused ? Color::rgb(0.82, 0.85, 0.89) : Color::rgb(0.62, 0.65, 0.70));
    if (marker && sub) return joinedText({*marker, Text("  ").font(Font::system(size, FontWeight::medium)), *sub});
    if (marker) return marker;
    return sub;
}

void VODPosterButton::resetArtworkStates(bool keepReplacement) const {
    const bool sameTitle = statesAreFor(content.id);
    posterLoadFailed = false;
    if (!keepReplacement || !sameTitle) metadataPosterURL = std::nullopt;
    artworkContentId = content.id;
}

void VODPosterButton::applyReplacement(const VODContent& requested, const foundation::URL& url) const {
    // The poster is the requested title's whatever the tile shows now; but a tile that rows have
    // reused for another title by now must not show it.
    if (appState.isPresent() && appState->watchProgress) appState->watchProgress->backfillPosterURL(url, requested);
    if (statesAreFor(requested.id)) metadataPosterURL = url;
}

namespace {
dispatch::Task<void> runDetachedLookup(VODPosterButton tile) { co_await tile.fetchMetadataPoster(); }
}  // namespace

void VODPosterButton::handleArtworkFailure() const {
    if (!statesAreFor(content.id)) resetArtworkStates(false);
    if (*posterLoadFailed) {
        metadataPosterURL = std::nullopt;
        return;
    }
    posterLoadFailed = true;
    if (imageURLOverride) return;
    if (*metadataPosterURL) return;
    // Not tied to the tile: a copy of it (sharing its state) runs the lookup to its end.
    (void)dispatch::spawn(dispatch::mainExecutor(), runDetachedLookup(*this));
}

dispatch::Task<void> VODPosterButton::backfillMissingPoster() const {
    if (imageURLOverride || content.posterURL) co_return;
    try {
        co_await dispatch::sleep(std::chrono::milliseconds(300));
    } catch (const dispatch::CancellationError&) {
    }
    if (dispatch::isCancelled()) co_return;
    co_await fetchMetadataPoster();
}

dispatch::Task<void> VODPosterButton::fetchMetadataPoster() const {
    if (!appState.isPresent()) co_return;
    const VODContent requested = content;
    const auto services = appState.get();
    auto present = [](const std::optional<std::string>& s) { return s && !s->empty() ? s : std::nullopt; };
    const auto tmdbId = present(requested.metadata.tmdbId);
    const auto imdbId = present(requested.metadata.imdbId);
    const IPTVLogger& log = services->log();

    if (!tmdbId && !imdbId) {
        log.verbose([&] {
            return "[metadataposter] VODPosterButton: '" + requested.title +
                   "' has no tmdbId — falling back to Xtream metadata fetch.";
        });
        if (!services->vodManager) co_return;
        std::optional<VODMetadata> metadata;
        std::string failure;
        try {
            metadata = co_await services->vodManager->fetchMetadata(requested);
        } catch (const dispatch::CancellationError&) {
            throw;
        } catch (const foundation::Error& error) {
            failure = error.localizedDescription();
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (!metadata) {
            log.verbose([&] {
                return "[metadataposter] VODPosterButton: '" + requested.title + "' metadata fetch FAILED: " + failure;
            });
            co_return;
        }
        if (!metadata->posterURL || metadata->posterURL == requested.posterURL) co_return;
        applyReplacement(requested, *metadata->posterURL);
        co_return;
    }

    if (!services->tmdb) co_return;
    const bool isSeries = requested.type == VODType::series;
    try {
        auto id =
            co_await services->tmdb->resolveTMDBID(tmdbId, imdbId, requested.title, requested.metadata.year, isSeries);
        if (!id) co_return;
        auto details = co_await services->tmdb->fetchDetails((isSeries ? "/tv/" : "/movie/") + std::to_string(*id), {});
        if (!details || !details->posterPath) co_return;
        auto url = services->tmdb->imageURL(details->posterPath, "w342");
        if (!url) co_return;
        applyReplacement(requested, *url);
    } catch (const dispatch::CancellationError&) {
        throw;
    } catch (const std::exception&) {
        // A TMDB miss of any kind leaves the tile as it is.
    }
}

AnyView VODPosterButton::body() const {
    VODPosterArtwork artwork;
    artwork.imageURL = artworkURL();
    artwork.width = width;
    artwork.height = height;
    artwork.cornerRadius = cornerRadius;
    artwork.progress = progress;
    artwork.durationLabel =
        formatShortDuration(durationSecondsOverride ? durationSecondsOverride : content.metadata.duration);
    artwork.episodeBadge = episodeBadge;
    artwork.imdbRating = content.metadata.imdbRating;
    artwork.playlistLabel = playlistLabel;
    artwork.badgeFontSize = 10;
    artwork.onFailure = detail::keepingViewAlive<void()>([this] { handleArtworkFailure(); });

    const bool focused = *isFocused;
    AnyView art =
        AnyView(artwork)
            .equatable()
            .overlay(RoundedRectangle(cornerRadius).strokeBorder(focused ? Color::white() : Color::clear(), 3))
            .shadow(Color::black().opacity(focused ? 0.4 : 0.2), focused ? 15 : 5, 0, focused ? 8 : 4);

    std::vector<AnyView> texts;
    texts.push_back(Text(content.title)
                        .font(Font::system(*fontSizeAdjustment + 16, FontWeight::semibold))
                        .foregroundStyle(focused ? Color::white() : Color::white().opacity(0.88))
                        .lineLimit(2)
                        .multilineTextAlignment(TextAlignment::leading)
                        .fixedSize(false, true));
    if (auto line = subtitleLine())
        texts.push_back(AnyView(*line).lineLimit(2).multilineTextAlignment(TextAlignment::leading));
    texts.push_back(Spacer(0));
    auto column = VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 4}, std::move(texts))
                      .frame(width, 60, Alignment::topLeading())
                      .animation(Animation::easeInOut(0.2), focused);

    auto label = VStack(VStackOptions{.alignment = HorizontalAlignment::leading, .spacing = 8}, {art, column});
    auto select = onSelect;
    AnyView tile = Button(
                       [select] {
                           if (select) select();
                       },
                       label)
                       .buttonStyle(PlainFocusableButtonStyle{})
                       .contentShape(Rectangle());
    if (contextMenuItems) tile = tile.contextMenu(CardContextMenuItem::menuButtons(contextMenuItems));

    const std::string idText = content.id.uuidString();
    const auto posterText = content.posterURL ? content.posterURL->string() : std::string();
    return tile
        .onAppear([this] {
            if (!statesAreFor(content.id)) resetArtworkStates(false);
        })
        .onChange(idText, [this](const std::string&) { resetArtworkStates(false); })
        .onChange(posterText, [this](const std::string&) { resetArtworkStates(true); })
        .task(ID(idText), [this]() -> dispatch::Task<void> { return backfillMissingPoster(); });
}

}  // namespace orvane
