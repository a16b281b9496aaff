/*
 * Builds a made-up XMLTV guide of the requested size, plain or gzip, and returns the size of the
 * file on disk. Text passes through a Sink, which gathers strings in memory and hands them to zlib
 * or stdio in large blocks. Channels are written first, then the programmes channel by channel,
 * each channel's airings back to back. The random source has a fixed seed, so runs of one build
 * with the same shape give the same guide text.
 */
#include "xmltv_generator.h"

#include <zlib.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <random>
#include <stdexcept>
#include <string>

namespace orvane::bench {
namespace {

// These go into the XML unescaped, so an entry must hold no ampersands or angle brackets.
const std::array<const char*, 12> words{"news",  "world", "sport",  "match", "final", "story",
                                        "night", "live",  "report", "city",  "river", "season"};
const std::array<const char*, 8> categories{"News", "Sport", "Movie", "Series", "Documentary", "Kids", "Music", "Talk"};

// gmtime_r gives UTC, so the literal +0000 is right whatever zone the machine is in: 0 becomes
// 19700101000000 +0000.
std::string stamp(std::int64_t unix) {
    std::time_t t = static_cast<std::time_t>(unix);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S +0000", &tm);
    return buf;
}

class Sink {
public:
    // Opens exactly one of gz_ and f_, which flush and the destructor rely on. gzbuffer has to
    // come before the first write to take effect.
    Sink(const std::filesystem::path& path, bool gzip) : gzip_(gzip) {
        if (gzip) {
            gz_ = gzopen(path.c_str(), "wb6");
            if (!gz_) throw std::runtime_error("cannot write " + path.string());
            gzbuffer(gz_, 1 << 20);
        } else {
            f_ = std::fopen(path.c_str(), "wb");
            if (!f_) throw std::runtime_error("cannot write " + path.string());
        }
    }
    // Closes the handle but does not write buffer_, so the caller must flush after its last write.
    ~Sink() {
        if (gz_) gzclose(gz_);
        if (f_) std::fclose(f_);
    }
    void write(const std::string& s) {
        buffer_ += s;
        if (buffer_.size() > (1 << 20)) flush();
    }
    void flush() {
        if (buffer_.empty()) return;
        if (gzip_)
            gzwrite(gz_, buffer_.data(), static_cast<unsigned>(buffer_.size()));
        else
            std::fwrite(buffer_.data(), 1, buffer_.size(), f_);
        buffer_.clear();
    }

private:
    bool gzip_;
    gzFile gz_ = nullptr;
    std::FILE* f_ = nullptr;
    std::string buffer_;
};

}  // namespace

std::uint64_t writeGuide(const std::filesystem::path& path, const GuideShape& shape) {
    std::mt19937_64 rng(42);
    auto word = [&] { return std::string(words[rng() % words.size()]); };
    {
        // The inner block ends the Sink's life before file_size runs. Closing writes out what zlib
        // or stdio still holds, so a size read earlier could be short.
        Sink out(path, shape.gzip);
        out.write(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
            "<tv generator-info-name=\"orvane-bench\" generator-info-url=\"http://bench.example/\">\n");
        for (std::int64_t c = 0; c < shape.channels; ++c) {
            std::string id = "ch" + std::to_string(c) + ".bench";
            out.write("  <channel id=\"" + id + "\">\n    <display-name lang=\"en\">Channel " + std::to_string(c) +
                      "</display-name>\n    <display-name>" + std::to_string(100 + c) +
                      "</display-name>\n    <display-name>Channel " + std::to_string(c) +
                      " HD</display-name>\n    <icon src=\"http://logos.example/" + id +
                      ".png\" width=\"256\" height=\"256\"/>\n    <url>http://channels.example/" + id +
                      "</url>\n  </channel>\n");
        }
        // Rounds up so the channels have room for all programmes: 10 programmes on 4 channels
        // gives 3 each, and the check on written in both loops cuts the last channel to 1.
        std::int64_t perChannel = (shape.programmes + shape.channels - 1) / shape.channels;
        std::int64_t written = 0;
        for (std::int64_t c = 0; c < shape.channels && written < shape.programmes; ++c) {
            std::string id = "ch" + std::to_string(c) + ".bench";
            // The first airing begins 0 to 1799 seconds before shape.start, so channels do not all
            // change programme at the same moment.
            std::int64_t t = shape.start - static_cast<std::int64_t>(rng() % 1800);
            for (std::int64_t k = 0; k < perChannel && written < shape.programmes; ++k, ++written) {
                std::int64_t len = 900 * (1 + static_cast<std::int64_t>(rng() % 8));
                std::string title = word() + " " + word();
                // One programme a line, as most providers write them.
                std::string s =
                    "<programme start=\"" + stamp(t) + "\" stop=\"" + stamp(t + len) + "\" channel=\"" + id + "\">";
                s += "<title lang=\"en\">" + title + "</title>";
                if (k % 2 == 0)
                    s += "<sub-title lang=\"en\">Part " + std::to_string(k % 7 + 1) + ": " + word() + "</sub-title>";
                s += "<desc lang=\"en\">The " + word() + " of the " + word() + " &amp; the " + word() +
                     ", with guests from the " + word() + " and " + word() + ".</desc>";
                if (k % 3 == 0)
                    s += "<credits><director>Dana " + word() + "</director><actor role=\"Lead\">Alex " + word() +
                         "</actor><actor>Sam " + word() + "</actor></credits>";
                s += "<category lang=\"en\">" + std::string(categories[rng() % categories.size()]) + "</category>";
                if (k % 4 == 0) s += "<icon src=\"http://images.example/p/" + std::to_string(written) + ".jpg\"/>";
                // xmltv_ns counts from zero and onscreen from one: k = 30 gives 0 . 6/24 . 0/1
                // here and S1E7 below.
                s += "<episode-num system=\"xmltv_ns\">" + std::to_string(k % 5) + " . " + std::to_string(k % 24) +
                     "/24 . 0/1</episode-num>";
                s += "<episode-num system=\"onscreen\">S" + std::to_string(k % 5 + 1) + "E" +
                     std::to_string(k % 24 + 1) + "</episode-num>";
                if (k % 2 == 1) s += "<rating system=\"VCHIP\"><value>TV-PG</value></rating>";
                if (k % 10 == 0) s += "<new/>";
                s += "</programme>\n";
                out.write(s);
                t += len;
            }
        }
        out.write("</tv>\n");
        out.flush();
    }
    return std::filesystem::file_size(path);
}

}  // namespace orvane::bench
