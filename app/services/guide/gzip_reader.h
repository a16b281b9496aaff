#pragma once

// Reads a guide file that may be gzip-compressed, as a stream of plain bytes.
//
// A gzip file is read member by member (concatenated members are one file, as gzip(1) reads them);
// each member's CRC-32 and length are checked against its trailer, a stream that stops before its
// end is an error, and the plain output is capped so a small file cannot expand without bound.
// Plain files pass through unchanged.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane {

class GzipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class GuideFileReader {
public:
    // 16 GiB: far above any real guide, far below what a crafted file could expand to.
    static constexpr std::uint64_t defaultOutputLimit = 16ULL << 30;

    // Throws std::system_error when the file cannot be opened.
    explicit GuideFileReader(const std::filesystem::path& path, std::uint64_t outputLimit = defaultOutputLimit);
    ~GuideFileReader();
    GuideFileReader(const GuideFileReader&) = delete;
    GuideFileReader& operator=(const GuideFileReader&) = delete;

    bool isGzip() const { return gzip_; }
    // Up to `size` plain bytes; 0 at the end. Throws GzipError for a damaged or oversized stream.
    std::size_t read(char* buffer, std::size_t size);

    std::uint64_t compressedBytesRead() const { return compressedRead_; }
    std::uint64_t plainBytesProduced() const { return produced_; }

    static bool hasGzipMagic(const std::filesystem::path& path);

private:
    bool refill();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
    bool gzip_ = false;
    struct Inflate;
    std::unique_ptr<Inflate> z_;
    std::vector<unsigned char> in_;
    std::uint64_t limit_;
    std::uint64_t produced_ = 0;
    std::uint64_t compressedRead_ = 0;
    bool memberOpen_ = false;
    bool eof_ = false;
    bool finished_ = false;
};

// Decompresses `source` (gzip) into `destination`, with the checks above. Throws GzipError with
// "Gzip file too small to be valid" or "Invalid or unsupported gzip header" for what is not gzip,
// and the stream's own failure otherwise.
void gunzipFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                std::uint64_t outputLimit = GuideFileReader::defaultOutputLimit);

}  // namespace orvane
