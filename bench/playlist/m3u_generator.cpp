/*
 * Builds one M3U playlist as a single string in memory, driven by a seeded random generator. run()
 * writes the header line and then, for each index, either a fresh entry or a copy of an earlier
 * one taken from the text already written. The fresh and the repeated path both append to the same
 * buffer and draw from the same generator, so the order of the draws is part of the result:
 * adding, removing or moving one changes the text that follows it for a given seed. Writing to
 * disk is a thin step on top of the string.
 */
#include "m3u_generator.h"

#include <array>
#include <fstream>
#include <random>
#include <string_view>
#include <vector>

namespace orvane::bench {

namespace {

constexpr std::array<std::string_view, 12> kCountries = {"UK", "US", "DE", "FR", "ES", "IT",
                                                         "NL", "PL", "TR", "AR", "RU", "PT"};
constexpr std::array<std::string_view, 10> kGenres = {"Entertainment", "News",  "Sports",    "Movies",   "Kids",
                                                      "Documentary",   "Music", "Religious", "Regional", "PPV"};
constexpr std::array<std::string_view, 14> kWords = {"One",    "Sport",  "Cinema", "News",  "Kids", "World", "Premier",
                                                     "Action", "Family", "Nature", "Arena", "Star", "Max",   "Prime"};
// Names and groups in other scripts, as lists for those regions carry them.
constexpr std::array<std::string_view, 8> kForeign = {"Первый канал",  "Россия 24",         "الجزيرة",  "قناة دبي",
                                                      "Télé Première", "Canal Extremadura", "Ελληνικό", "ТНТ"};
// The two empty strings are deliberate weight: 2 of 8 picks leave the name without a quality
// suffix.
constexpr std::array<std::string_view, 8> kQualities = {" HD", " FHD", " SD", " 4K", " UHD", " HEVC", "", ""};

class Writer {
public:
    Writer(const M3UGeneratorOptions& options) : options_(options), rng_(options.seed) {}

    std::string run() {
        // An estimate of 260 bytes per entry, so 10000 entries reserve 2.6 MB up front. It only
        // saves regrowth; longer text still fits.
        out_.reserve(options_.entries * 260);
        if (options_.byteOrderMark) out_ += "\xEF\xBB\xBF";
        out_ +=
            R"(#EXTM3U url-tvg="http://epg.example.net/guide.xml.gz" x-tvg-url="http://epg.example.net/guide.xml.gz" catchup="append" catchup-days="3")";
        eol();
        // Offsets into out_ rather than pointers, so they stay valid when the buffer is
        // reallocated.
        std::vector<std::size_t> starts;
        starts.reserve(options_.entries);
        for (std::size_t i = 0; i < options_.entries; ++i) {
            // About one entry in fifty repeats an earlier one (same address and group).
            if (i > 10 && chance(2)) {
                repeat(starts[pick(starts.size())]);
                // Adds the previous slot's offset again. starts keeps one slot per entry, and each
                // slot still points at an entry that entry() wrote.
                starts.push_back(starts.back());
                continue;
            }
            // Must be taken before entry() appends, so that a later repeat() begins at the #EXTINF
            // line.
            starts.push_back(out_.size());
            entry(i);
        }
        // out_ is a member, so without the move the return would copy the whole playlist. It ends
        // this Writer's use.
        return std::move(out_);
    }

private:
    // Draws 0 to 99, so chance(15) holds for 0 to 14, which is 15 values in 100.
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }
    // n must be at least 1, since n - 1 would wrap around for 0. The i > 10 test in run() ensures
    // that for starts.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    template <std::size_t N>
    std::string_view any(const std::array<std::string_view, N>& from) {
        return from[pick(N)];
    }
    void eol() { out_ += options_.crlf ? "\r\n" : "\n"; }

    void repeat(std::size_t start) {
        // Copy the entry that starts there up to and including its address line.
        std::size_t pos = start;
        while (pos < out_.size()) {
            std::size_t end = out_.find('\n', pos);
            if (end == std::string::npos) end = out_.size();
            // A separate copy, taken before out_ grows. The + 1 takes in the line feed; with CRLF
            // the carriage return is already inside the range.
            std::string line = out_.substr(pos, end - pos + 1);
            bool isAddress = line.starts_with("http") || line.starts_with("rtmp") || line.starts_with("udp");
            out_ += line;
            if (isAddress) break;
            pos = end + 1;
        }
    }

    void entry(std::size_t i) {
        const std::string country(any(kCountries));
        const bool foreign = chance(15);
        std::string name = foreign ? std::string(any(kForeign))
                                   : country + ": " + std::string(any(kWords)) + " " + std::string(any(kWords));
        name += any(kQualities);
        // A foreign entry draws its group separately from its name and gets no country prefix,
        // though its guide id still ends in the country.
        const std::string group = foreign ? std::string(any(kForeign)) : country + " | " + std::string(any(kGenres));
        // The number wraps, so entry 40001 gets ch1 again, followed by its own random country.
        const std::string epg = "ch" + std::to_string(i % 40000) + "." + country;
        const std::uint64_t streamId = 100000 + i;

        std::string line = "#EXTINF:-1";
        // Out of 100: 80 entries use double quotes, 10 single quotes and 10 bare values. The bare
        // form leaves out the name and logo attributes.
        const int style = static_cast<int>(pick(100));
        if (style < 80) {
            line += " tvg-id=\"" + epg + "\" tvg-name=\"" + name + "\" tvg-logo=\"http://logos.example.net/" +
                    std::to_string(streamId) + ".png\" group-title=\"" + group + "\"";
        } else if (style < 90) {
            line += " tvg-id='" + epg + "' tvg-name='" + name + "' tvg-logo='http://logos.example.net/" +
                    std::to_string(streamId) + ".png' group-title='" + group + "'";
        } else {
            line += " tvg-id=" + epg + " tvg-chno=" + std::to_string(i + 1) + " group-title=\"" + group + "\"";
        }
        // Independent of the style, so a bare entry can carry tvg-chno twice, once unquoted and
        // once quoted.
        if (chance(30))
            line += " tvg-chno=\"" + std::to_string(i + 1) + "\" tvg-language=\"en\" tvg-country=\"" + country + "\"";
        if (chance(15)) {
            switch (pick(4)) {
                case 0:
                    line += R"( catchup="default" catchup-days="7" catchup-source="?utc={utc}&lutc={lutc}")";
                    break;
                case 1:
                    line += R"( timeshift="5")";
                    break;
                case 2:
                    line += R"( tvg-rec="3" catchup="xc")";
                    break;
                default:
                    line += R"( catchup="flussonic" catchup-correction="+1.5")";
            }
        }
        if (chance(3)) line += R"( tvg-shift="+1")";
        if (chance(2)) line += R"( adult="1")";
        line += "," + name;
        out_ += line;
        eol();

        if (chance(10)) {
            out_ += "#EXTVLCOPT:http-user-agent=Mozilla/5.0 (SMART-TV; Linux; Tizen 6.0)";
            eol();
            out_ += "#EXTVLCOPT:http-referrer=http://portal.example.net/";
            eol();
        }
        if (chance(5)) {
            out_ += "#KODIPROP:inputstream.adaptive.manifest_type=mpd";
            eol();
            out_ += "#KODIPROP:inputstream.adaptive.license_type=com.widevine.alpha";
            eol();
        }
        if (chance(2)) {
            out_ += R"(#EXTHTTP:{"User-Agent":"VLC/3.0","Referer":"http://portal.example.net/"})";
            eol();
        }
        if (chance(3)) {
            out_ += "#EXTGRP:" + group;
            eol();
        }
        // Out of 100: 75 live addresses, 20 HLS addresses and 5 multicast ones. In the last kind
        // index 450 gives 200 and 50 as the final two numbers, and the pairs start over after 1000
        // indexes.
        const int kind = static_cast<int>(pick(100));
        if (kind < 75)
            out_ += "http://portal.example.net:8080/live/user" + std::to_string(i % 7) + "/pa55word/" +
                    std::to_string(streamId) + (chance(50) ? ".ts" : ".m3u8");
        else if (kind < 95)
            out_ += "https://cdn" + std::to_string(i % 13) + ".example.net/hls/" + std::to_string(streamId) +
                    "/index.m3u8?token=8c1f0a2be4d94a61";
        else
            out_ += "udp://239.1." + std::to_string(i % 250) + "." + std::to_string(i % 200) + ":1234";
        eol();
        // Comes after the address line, where repeat() stops, so a copied entry never brings this
        // blank line along.
        if (chance(4)) eol();  // stray blank line
    }

    M3UGeneratorOptions options_;
    std::mt19937 rng_;
    std::string out_;
};

}  // namespace

std::string generateM3U(const M3UGeneratorOptions& options) { return Writer(options).run(); }

std::size_t writeM3U(const std::filesystem::path& path, const M3UGeneratorOptions& options) {
    const std::string text = generateM3U(options);
    // Binary mode keeps the line endings exactly as generated on every platform.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return text.size();
}

}  // namespace orvane::bench
