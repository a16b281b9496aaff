// XMLTV guide text as a provider sends it, plain or gzip. A reading ends with channels and batches
// or with the reader's own error (or the gzip decoder's), never anything else; every programme it
// delivers has an end after its start and a key made of its channel id and start; batches never
// exceed the batch size.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/services/guide/gzip_reader.h"
#include "app/services/guide/xmltv_parser.h"
#include "fuzz/fuzz_support.h"

namespace {

void check(bool ok, const char* what) { fuzz::check(ok, "fuzz_xmltv_parser", what); }

void read(orvane::XMLTVParser& parser,
          const std::function<orvane::XMLTVData(orvane::XMLTVParser::ProgramBatchHandler)>& run) {
    constexpr std::int64_t batch = 3;
    try {
        run([&](std::vector<orvane::XMLTVProgram>& programs) {
            check(!programs.empty() && static_cast<std::int64_t>(programs.size()) <= batch, "batch size");
            for (const auto& p : programs) {
                check(p.endTime > p.startTime, "end after start");
                check(p.id == orvane::XMLTVParser::programId(p.channelId, p.startTime), "programme key");
                check(!p.title.empty(), "title");
            }
        });
    } catch (const orvane::XMLTVParsingError&) {
    } catch (const orvane::GzipError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    orvane::XMLTVParser parser;
    read(parser, [&](auto handler) { return parser.parseText(text, 3, nullptr, handler); });
    // The file path: gzip inputs go through the streaming decoder.
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("fuzz_xmltv_" + std::to_string(::getpid()) + ".xml");
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        read(parser, [&](auto handler) { return parser.parse(file, 3, nullptr, handler); });
    }
    return 0;
}
