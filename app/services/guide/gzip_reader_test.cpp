/*
 * Checks the reader against gzip files assembled in memory, so that header fields and trailer
 * values can be set or spoiled on purpose. member joins a header, rawDeflate's output and le32's
 * trailer; the fixture writes the bytes to a fresh file and readAll streams them back. Damage must
 * surface as GzipError, while zero padding, joined members and optional fields must leave the text
 * intact.
 */
#include "app/services/guide/gzip_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>

#include "app/services/guide/guide_test_support.h"

namespace orvane {
namespace {

using namespace orvane::testing;

// Negative window bits make zlib emit bare deflate data, leaving header and trailer to member. The
// buffer is larger than compressBound, so one Z_FINISH call completes the stream.
std::string rawDeflate(const std::string& plain) {
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(compressBound(static_cast<uLong>(plain.size())) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    s.avail_in = static_cast<uInt>(plain.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Least significant byte first, as the gzip trailer stores numbers: 5000 is 0x1388 and becomes 88
// 13 00 00.
void le32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A gzip member laid out by hand (RFC 1952), optionally with every optional header field.
std::string member(const std::string& plain, bool allFields = false) {
    // Flag byte 0x1E is 0x02 + 0x04 + 0x08 + 0x10: header CRC, extra field, name and comment, all
    // appended below.
    std::string out = {'\x1f', '\x8b', '\x08', static_cast<char>(allFields ? 0x1E : 0), 0, 0, 0, 0, 0, 3};
    if (allFields) {
        // The explicit length keeps the embedded zero byte, and the split literal stops \x00 from
        // taking "abcd" as more hex digits.
        out += std::string(
            "\x04\x00"
            "abcd",
            6);                                 // FEXTRA, XLEN 4
        out += std::string("guide.xml\0", 10);  // FNAME
        out += std::string("comment\0", 8);     // FCOMMENT
        std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
        out.push_back(static_cast<char>(crc & 0xFF));  // FHCRC: low 16 bits of the header's CRC
        out.push_back(static_cast<char>((crc >> 8) & 0xFF));
    }
    out += rawDeflate(plain);
    le32(out, crc32(0, reinterpret_cast<const Bytef*>(plain.data()), static_cast<uInt>(plain.size())));
    le32(out, static_cast<std::uint32_t>(plain.size()));
    return out;
}

std::string readAll(const std::filesystem::path& path, std::uint64_t limit = GuideFileReader::defaultOutputLimit) {
    GuideFileReader r(path, limit);
    std::string out;
    char buf[7];  // small pieces cross member and buffer borders
    while (std::size_t n = r.read(buf, sizeof buf)) out.append(buf, n);
    return out;
}

class GzipReaderTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path write(const std::string& bytes) {
        auto p = dir / ("f" + std::to_string(n++));
        // The temporary stream closes at the end of this statement, so the bytes are flushed
        // before a reader opens the file.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    int n = 0;
};

TEST_F(GzipReaderTest, ReadsPlainFilesMembersAndOptionalFields) {
    const std::string text = "<tv><channel id=\"a\"/></tv>\n";
    EXPECT_EQ(readAll(write(text)), text);
    EXPECT_EQ(readAll(write(member(text))), text);
    EXPECT_EQ(readAll(write(member(text, true))), text);
    EXPECT_EQ(readAll(write(member("<tv>") + member("</tv>"))), "<tv></tv>");
    EXPECT_EQ(readAll(write(member(text) + std::string(16, '\0'))), text);
}

TEST_F(GzipReaderTest, RefusesDamagedStreams) {
    const std::string text(5000, 'x');
    std::string badCrc = member(text);
    // The last eight bytes are the CRC, then the length, so size - 6 spoils the CRC and size - 2
    // below spoils the length.
    badCrc[badCrc.size() - 6] ^= 0x55;
    std::string badSize = member(text);
    badSize[badSize.size() - 2] ^= 0x01;
    std::string truncated = member(text).substr(0, 20);
    std::string noTrailer = member(text);
    noTrailer.resize(noTrailer.size() - 8);
    // Unlike zero padding, "junk" starts with a non-zero byte, so it is taken for a new member and
    // fails zlib's header check.
    for (const auto& bytes : {badCrc, badSize, truncated, noTrailer, member(text) + "junk"}) {
        auto p = write(bytes);
        EXPECT_THROW(readAll(p), GzipError);
    }
    // The output cap.
    EXPECT_THROW(readAll(write(member(std::string(100000, 'z'))), 50000), GzipError);
}

TEST_F(GzipReaderTest, GunzipFileChecksTheHeaderFirst) {
    auto out = dir / "out.xml";
    try {
        // 3 + 15 = 18 bytes, the largest size refused; the valid magic shows that size alone is
        // the reason.
        gunzipFile(write(std::string("\x1f\x8b\x08", 3) + std::string(15, '\0')), out);
        FAIL();
    } catch (const GzipError& e) {
        EXPECT_STREQ(e.what(), "Gzip file too small to be valid");
    }
    try {
        gunzipFile(write(std::string(40, 'a')), out);
        FAIL();
    } catch (const GzipError& e) {
        EXPECT_STREQ(e.what(), "Invalid or unsupported gzip header");
    }
    gunzipFile(write(member("hello guide")), out);
    std::ifstream in(out);
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, "hello guide");
}

}  // namespace
}  // namespace orvane
