// The parse of a large generated playlist, entry by entry, field by field and line by line, must not
// change when the parser is made faster: the expected digest was taken from the parser before its
// speed work (sha256 of the JSON of every channel, the guide address and every log line).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/services/foundation/iptv_logger.h"
#include "app/services/playlist/m3u_parser.h"
#include "platform/dispatch/executor.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/json_coder.h"
#include "platform/oslog/log_capture.h"
#include "platform/security/digest.h"

namespace orvane {
namespace {

// A small linear congruential generator: the same text on every platform and library.
class Dice {
public:
    // The state wraps modulo 2^64 by unsigned overflow, which C++ defines. The shift by 33 keeps
    // the top 31 bits, because the low bits of such a generator repeat after short cycles and
    // would show up in the small remainders taken from them.
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // Needs n above zero, since it is the divisor.
    std::size_t below(std::size_t n) { return next() % n; }
    // Uses up one draw whatever p is. percent(3) holds for the remainders 0, 1 and 2 out of 100.
    bool percent(unsigned p) { return below(100) < p; }

private:
    // The fixed seed makes every new Dice replay the same sequence, so the expected sizes and
    // digests can be constants.
    std::uint64_t state_ = 20240501;
};

// Every shape the parser tells apart: quoting styles, logos of every kind, catch-up forms, option
// lines, header lines, custom attributes, repeated entries and identities, empty titles, names in
// other scripts, CR LF and blank lines, addresses without entries and entries without addresses.
std::string generatedPlaylist(std::size_t entries) {
    // All choices below come from one sequence of draws. Adding, removing or moving a draw, or
    // changing a table's length, shifts everything after it and makes the expected values in the
    // test obsolete.
    static const char* countries[] = {"UK", "US", "DE", "FR", "TR", "AR"};
    static const char* words[] = {"One", "Sport", "Cinema", "News", "Kids", "World", "Arena", "Max"};
    static const char* foreign[] = {"Первый канал", "الجزيرة", "Télé Première", "Ελληνικό", "ТНТ 4K"};
    static const char* qualities[] = {" HD", " FHD", " SD", " 4K", " UHD", " HEVC", " H.265", "", " 720p", " 1080"};
    static const char* logos[] = {"http://logos.example.net/%.png",
                                  "https://img.example.org/a b/%.jpg",
                                  "/relative/%.png",
                                  "",
                                  "not a url %",
                                  "http://h/%.png?x=1&y=2#f",
                                  "HTTP://LOGO.EXAMPLE/%.PNG",
                                  "http://[::1]:8080/%.png",
                                  "data:image/png;base64,AAAA"};
    Dice dice;
    // The text opens with the three bytes of a UTF-8 byte order mark, so the header tag isn't at
    // offset zero. The header also carries playlist-wide catch-up settings, which most entries
    // leave unmentioned.
    std::string out =
        "\xEF\xBB\xBF#EXTM3U url-tvg=\"http://epg.example.net/guide.xml.gz\" catchup=\"append\" "
        "catchup-days=\"3\" catchup-source=\"?utc={utc}\"\r\n";
    std::vector<std::string> earlier;
    for (std::size_t i = 0; i < entries; ++i) {
        // Drawn before the repeat check, so a repeated entry uses up this draw too but keeps the
        // line endings stored in its text. Endings are therefore mixed within one playlist.
        const bool crlf = dice.percent(30);
        const char* eol = crlf ? "\r\n" : "\n";
        // The first eleven turns always build an entry, so the list has something to pick from and
        // below() never gets zero. Those turns also skip the percent draw, as && stops early.
        if (i > 10 && dice.percent(3)) {  // an entry repeated word for word
            out += earlier[dice.below(earlier.size())];
            continue;
        }
        std::string entry;
        const std::string country = countries[dice.below(6)];
        const bool isForeign = dice.percent(12);
        std::string name =
            isForeign ? foreign[dice.below(5)] : country + ": " + words[dice.below(8)] + " " + words[dice.below(8)];
        name += qualities[dice.below(10)];
        const std::string group =
            isForeign ? std::string(foreign[dice.below(5)]) : country + " | " + words[dice.below(8)];
        // The number wraps at 700, so entries 5 and 705 are both "ch5.UK" when both draw UK. Their
        // names are drawn separately, so a guide id can come back with the same name or with
        // another one.
        const std::string epg = "ch" + std::to_string(i % 700) + "." + country;  // identities repeat
        std::string logo = logos[dice.below(9)];
        // Only the first % becomes the entry number. Logos without one stay as they are, and the
        // npos check matters because replace() throws for a position past the end.
        if (auto at = logo.find('%'); at != std::string::npos) logo.replace(at, 1, std::to_string(i));

        std::string line = "#EXTINF:-1";
        // Two labels share the double-quoted style, giving it two draws in five. The third style
        // leaves its id and number unquoted and has no logo.
        switch (dice.below(5)) {
            case 0:
            case 1:
                line += " tvg-id=\"" + epg + "\" tvg-name=\"" + name + "\" tvg-logo=\"" + logo + "\" group-title=\"" +
                        group + "\"";
                break;
            case 2:
                line += " tvg-id='" + epg + "' tvg-logo='" + logo + "' group-title='" + group + "'";
                break;
            case 3:
                line += " tvg-id=" + epg + " tvg-chno=" + std::to_string(i + 1) + " group-title=\"" + group + "\"";
                break;
            default:
                // The comma in "en, fr" comes before the one that starts the title, so splitting
                // at the first comma would cut the attributes short. This style also varies the
                // case and the names of the keys.
                line += " TVG-ID=\"" + epg + "\" logo=\"" + logo + "\" group=\"" + group + "\" tvg-language=\"en, fr\"";
        }
        if (dice.percent(20)) line += " tvg-country=\"" + country + "\" tvg-language=\"English\"";
        if (dice.percent(15))
            line += " x-custom=\"v" + std::to_string(i) + "\" provider-id=\"p" + std::to_string(i % 9) + "\"";
        if (dice.percent(15)) {
            switch (dice.below(5)) {
                case 0:
                    line += R"( catchup="default" catchup-days="7" catchup-source="?utc={utc}&lutc={lutc}")";
                    break;
                case 1:
                    line += R"( timeshift="5")";
                    break;
                case 2:
                    line += R"( tvg-rec="3" catchup="xc")";
                    break;
                case 3:
                    line += R"( catchup="flussonic" catchup-correction="+1.5")";
                    break;
                default:
                    line += R"( catchup-days="x" tvg-rec="-2")";
            }
        }
        if (dice.percent(3)) line += R"( tvg-shift="+1")";
        if (dice.percent(2)) line += R"( adult="1")";
        if (dice.percent(2)) line += R"( audio-track="eng,fra" subtitles="deu")";
        // Both keys are doubled only in the double-quoted style. The single-quoted and unquoted
        // styles double just group-title, and the last style has neither key before this.
        if (dice.percent(2)) line += " tvg-name=\"" + name + "\" group-title=\"" + group + "\"";  // twice
        line += ",";
        if (!dice.percent(2)) line += (dice.percent(10) ? "  " : "") + name;  // sometimes no title
        entry += line + eol;

        if (dice.percent(10)) {
            entry += std::string("#EXTVLCOPT:http-user-agent=Mozilla/5.0 (SMART-TV; Linux; Tizen 6.0)") + eol;
            entry += std::string("#EXTVLCOPT:http-referrer=http://portal.example.net/") + eol;
        }
        if (dice.percent(4)) entry += std::string("#KODIPROP:inputstream.adaptive.manifest_type=mpd") + eol;
        if (dice.percent(3))
            entry +=
                std::string(R"(#EXTHTTP:{"User-Agent":"VLC/3.0","Referer":"http://r/","Origin":"http://o"})") + eol;
        if (dice.percent(3)) entry += "#EXTGRP:" + group + eol;
        if (dice.percent(2)) entry += std::string("#EXTGRP:   ") + eol;
        if (dice.percent(1)) entry += std::string("# a comment line") + eol;
        // One draw picks the address kind, so the limits are cumulative: 60, 10, 20, 6 and 4
        // percent. The multicast and rtmp addresses wrap after 250 and 40 entries, so unrelated
        // entries can share an address, in the same group or in different ones.
        const std::size_t kind = dice.below(100);
        std::string address;
        if (kind < 60)
            address = "http://portal.example.net:8080/live/user" + std::to_string(i % 5) + "/pa55word/" +
                      std::to_string(100000 + i) + (dice.percent(50) ? ".ts" : ".m3u8");
        else if (kind < 70)
            address = "http://portal.example.net:8080/user/pass/" + std::to_string(100000 + i);
        else if (kind < 90)
            address = "https://cdn" + std::to_string(i % 13) + ".example.net/hls/" + std::to_string(i) +
                      "/index.m3u8?token=8c1f0a2be4d94a61";
        else if (kind < 96)
            address = "udp://239.1." + std::to_string(i % 250) + ".1:1234";
        else
            address = "rtmp://live.example.net/app/stream" + std::to_string(i % 40);
        if (dice.percent(1)) {
            entry += std::string("http://orphan.example.net/") + std::to_string(i) + eol;  // entry continues after
        }
        // A dropped address leaves two #EXTINF lines with no address between them. The stored copy
        // lacks it as well, so a later repeat brings the same gap.
        if (!dice.percent(1)) entry += address + eol;  // else the next entry takes over
        if (dice.percent(4)) entry += "   " + std::string(eol);
        out += entry;
        earlier.push_back(entry);
    }
    return out;
}

// Writes the high half of each byte first, so 0x69 becomes "69" and a SHA-256 digest gives 64
// lowercase characters, the form of the expected values.
std::string hexDigest(const std::string& text) {
    foundation::Data digest = security::sha256(security::ByteView(text));
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest.view()) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

TEST(M3UParserGoldenTest, GeneratedPlaylistParsesExactlyAsBefore) {
    const std::string text = generatedPlaylist(6000);
    // Opened before the parse starts, because the captured lines are compared as well: a changed,
    // missing or reordered log message fails the test.
    oslog::CaptureScope capture{oslog::CaptureOptions{.silence = true, .includeDisabledDebug = true}};
    IPTVLogger logger{true};
    auto parser = std::make_shared<M3UParser>(logger);
    // Capturing by reference works because syncWait below holds this function until the job ends,
    // so the text and the parser outlive it.
    auto handle = dispatch::spawn(dispatch::mainExecutor(), [&]() -> dispatch::Task<M3UParser::ParseResult> {
        co_return co_await parser->parse(text, "http://portal.example.net/get.php?username=u&password=p");
    });
    const M3UParser::ParseResult result = dispatch::syncWait(handle);

    std::string channels;
    for (const auto& channel : result.channels) {
        foundation::JSONValue json = foundation::JSONEncoder().encodeToJSONValue(channel);
        // Announced tracks get a fresh random id on every parse.
        for (const char* tracks : {"audioTracks", "subtitleTracks"}) {
            // A pointer into the JSON tree, so the ids are overwritten in place before the channel
            // is written out. The number, order and other fields of the tracks still count.
            foundation::JSONValue* list = json.objectValue()->find("metadata")->objectValue()->find(tracks);
            ASSERT_TRUE(list && list->isArray());
            for (auto& track : *list->arrayValue()) track.objectValue()->set("id", foundation::JSONValue(""));
        }
        channels += foundation::JSONEncoder().write(json) + "\n";
    }
    std::string lines;
    for (const auto& line : capture.lines()) lines += line.category + " " + line.text + "\n";

    // Read this result first: if the length differs, the input has changed and the checks below
    // say nothing about the parser. An edit that keeps the length gets past it.
    EXPECT_EQ(text.size(), 1292561u);  // the generator itself is unchanged
    EXPECT_EQ(result.channels.size(), 5710u);
    EXPECT_EQ(result.epgURL, "http://epg.example.net/guide.xml.gz");
    // A digest shows that something differs, not where. To find the place, write out this string
    // under both parser versions and compare them line by line, one channel per line.
    EXPECT_EQ(hexDigest(channels), "69ce716a28b22f29d4cec0ccd3b7dd68901918e7c785cd9457f59ef954bee448");
    EXPECT_EQ(hexDigest(lines), "47087d009d7851723c0f06a788a79a3ded38a017529dbdb79f7bffbf194a3458");
}

}  // namespace
}  // namespace orvane
