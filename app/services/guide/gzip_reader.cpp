/*
 * Turns a guide file into plain bytes, inflating it with zlib only when it starts with the two
 * gzip magic bytes. The constructor decides that once; read then either copies from the file or
 * loops over inflate, calling refill when the input buffer runs dry. The z_stream keeps the
 * position in that buffer between calls, so one read can stop in the middle of a member and the
 * next goes on from there. gunzipFile drives the same reader to write a decompressed copy.
 */
#include "app/services/guide/gzip_reader.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace orvane {

struct GuideFileReader::Inflate {
    z_stream s{};
    // Set only after inflateInit2 succeeds, so the destructor never calls inflateEnd on a stream
    // that was not set up.
    bool initialised = false;
    ~Inflate() {
        if (initialised) inflateEnd(&s);
    }
};

GuideFileReader::GuideFileReader(const std::filesystem::path& path, std::uint64_t outputLimit)
    : file_(std::fopen(path.c_str(), "rb"), &std::fclose), in_(1 << 16), limit_(outputLimit) {
    if (!file_) throw std::system_error(errno, std::generic_category(), "open " + path.string());
    unsigned char magic[2];
    std::size_t n = std::fread(magic, 1, 2, file_.get());
    gzip_ = n == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
    // Goes back over the probed bytes: zlib must see the whole header, and a plain file must be
    // passed on from its first byte.
    std::rewind(file_.get());
    if (gzip_) {
        z_ = std::make_unique<Inflate>();
        // 15 + 16: gzip wrapper; zlib parses the header (all optional fields) and checks the
        // trailer's CRC-32 and length itself.
        if (inflateInit2(&z_->s, 15 + 16) != Z_OK) throw GzipError("Could not start gzip decoder");
        z_->initialised = true;
        memberOpen_ = true;
    }
}

// Defined here because unique_ptr needs the complete Inflate type to delete it.
GuideFileReader::~GuideFileReader() = default;

bool GuideFileReader::hasGzipMagic(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    unsigned char magic[2];
    return std::fread(magic, 1, 2, f.get()) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

// Overwrites in_ from its start, so call it only when avail_in is 0, and only for gzip files,
// since it writes through z_.
bool GuideFileReader::refill() {
    if (eof_) return false;
    std::size_t n = std::fread(in_.data(), 1, in_.size(), file_.get());
    if (n == 0) {
        if (std::ferror(file_.get())) throw GzipError(std::string("Read error: ") + std::strerror(errno));
        eof_ = true;
        return false;
    }
    compressedRead_ += n;
    z_->s.next_in = in_.data();
    z_->s.avail_in = static_cast<uInt>(n);
    return true;
}

std::size_t GuideFileReader::read(char* buffer, std::size_t size) {
    if (size == 0 || finished_) return 0;
    if (!gzip_) {
        std::size_t n = std::fread(buffer, 1, size, file_.get());
        if (n == 0 && std::ferror(file_.get())) throw GzipError(std::string("Read error: ") + std::strerror(errno));
        compressedRead_ += n;
        produced_ += n;
        if (n == 0) finished_ = true;
        return n;
    }
    z_stream& s = z_->s;
    s.next_out = reinterpret_cast<Bytef*>(buffer);
    s.avail_out = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    while (s.avail_out > 0) {
        if (!memberOpen_) {
            // Between members: another member may follow; trailing zero padding is tolerated.
            while (s.avail_in == 0)
                if (!refill()) {
                    finished_ = true;
                    break;
                }
            if (finished_) break;
            // Padding may span several buffers: after a zero first byte the rest of this buffer
            // must be zero too, and the loop then loads the next.
            if (s.next_in[0] == 0) {
                for (uInt i = 0; i < s.avail_in; ++i)
                    if (s.next_in[i] != 0) throw GzipError("Unexpected data after gzip member");
                s.avail_in = 0;
                continue;
            }
            // Clears the decoder's state but keeps next_in and avail_in, so the next member is
            // read from where the last trailer ended.
            if (inflateReset(&s) != Z_OK) throw GzipError("Could not restart gzip decoder");
            memberOpen_ = true;
        }
        if (s.avail_in == 0 && !refill()) throw GzipError("Gzip stream is truncated");
        int rc = inflate(&s, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            memberOpen_ = false;
        } else if (rc == Z_BUF_ERROR) {
            if (s.avail_in == 0 && eof_) throw GzipError("Gzip stream is truncated");
        } else if (rc != Z_OK) {
            throw GzipError(std::string("Gzip data is corrupt: ") + (s.msg ? s.msg : "inflate failed"));
        }
        // produced_ is updated only on return, so the total so far is produced_ + got; exactly
        // limit_ bytes still pass.
        std::size_t got = size - s.avail_out;
        if (produced_ + got > limit_)
            throw GzipError("Decompressed guide exceeds " + std::to_string(limit_) + " bytes");
        // Hands over what the finished member gave. After an empty member the loop goes on,
        // because returning 0 would tell the caller that the file has ended.
        if (rc == Z_STREAM_END && got > 0) break;
    }
    std::size_t got = size - s.avail_out;
    produced_ += got;
    return got;
}

void gunzipFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                std::uint64_t outputLimit) {
    std::error_code ec;
    auto size = std::filesystem::file_size(source, ec);
    if (ec) throw std::system_error(ec, "size of " + source.string());
    // The 10-byte header and 8-byte trailer already make 18, leaving no room for deflate data.
    if (size <= 18) throw GzipError("Gzip file too small to be valid");
    {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(source.c_str(), "rb"), &std::fclose);
        if (!f) throw std::system_error(errno, std::generic_category(), "open " + source.string());
        unsigned char head[10];
        if (std::fread(head, 1, 10, f.get()) != 10 || head[0] != 0x1F || head[1] != 0x8B || head[2] != 8)
            throw GzipError("Invalid or unsupported gzip header");
    }
    // Opened before the old destination is removed, so a source that cannot be opened leaves it in
    // place.
    GuideFileReader reader(source, outputLimit);
    std::filesystem::remove(destination, ec);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(destination.c_str(), "wb"), &std::fclose);
    if (!out) throw GzipError("Failed to create decompressed output file");
    std::vector<char> buffer(1 << 16);
    try {
        while (std::size_t n = reader.read(buffer.data(), buffer.size()))
            if (std::fwrite(buffer.data(), 1, n, out.get()) != n)
                throw GzipError("Failed to write decompressed output");
    } catch (...) {
        // Closes the partial copy before deleting it, then passes the original error on.
        out.reset();
        std::filesystem::remove(destination, ec);
        throw;
    }
}

}  // namespace orvane
