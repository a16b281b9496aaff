#pragma once

// Fast readers of the guide store's three JSON columns (credits, images, episode data). They read
// the compact form the store writes, and any other valid JSON of the same shape; for anything they
// do not understand they answer nullopt and the caller falls back to the general decoder.

#include <optional>
#include <string_view>
#include <vector>

#include "app/model/playlist/epg_program.h"

namespace orvane::guidejson {

std::optional<ProgramCredits> readCredits(std::string_view text);
std::optional<std::vector<ProgramImage>> readImages(std::string_view text);
std::optional<EpisodeInfo> readEpisodeInfo(std::string_view text);

}  // namespace orvane::guidejson
