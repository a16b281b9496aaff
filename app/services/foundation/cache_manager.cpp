/*
 * Keeps expiring values on disk, one file per key, and looks after the folders that hold them.
 * Public tasks first move onto the actor with `co_await isolated()` and then call plain
 * synchronous helpers, which is why the remembered folder paths need no lock. A store turns
 * encoded text into a private temporary file and renames it over the entry. For reads, the class
 * templates fetch the bytes here, decode them, and call back to report failures or drop expired
 * entries. Maintenance scans the same folders for expired files, then for total size, then for
 * undecodable files.
 */
#include "app/services/foundation/cache_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/services/foundation/iptv_logger.h"
#include "platform/dispatch/clock.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/text.h"
#include "platform/security/digest.h"

namespace orvane {
namespace fs = std::filesystem;
namespace {

// Entries hold stream addresses with their credentials: the cache folders are the user's alone
// (0700) and so are the entry files (0600), whatever the umask.
void makePrivateFolder(const fs::path& folder, std::error_code& ec) {
    fs::create_directories(folder, ec);
    if (ec) return;
    // `create_directories` leaves the mode of a folder that already exists alone, so setting it
    // here also tightens older folders.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
}

// Writes `bytes` to a new 0600 file at `path` (an older file there is replaced). False with errno set
// on failure.
bool writePrivateFile(const fs::path& path, std::string_view bytes) {
    ::unlink(path.c_str());
    // With O_EXCL the open fails if something has taken the name again since the unlink, instead
    // of writing into a file this code did not create.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // The umask can only take bits away from the mode given to `open`: with umask 0400 the file
    // would start as 0200. Setting the mode again gives 0600 exactly.
    bool ok = ::fchmod(fd, 0600) == 0;
    // One `write` may accept only part of the data. If 4096 of 10000 bytes go through, the next
    // turn starts at the remaining 5904. An interrupted call is simply repeated.
    while (ok && !bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A `write` that returns 0 sets no errno, so one is supplied for the caller's error.
            if (n == 0) errno = EIO;
            ok = false;
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // `close` may overwrite errno, so the cause of an earlier failure is kept and put back. If
    // only `close` fails, its own errno stands and the write counts as failed.
    const int saved = errno;
    if (::close(fd) != 0 && ok) return false;
    errno = saved;
    return ok;
}

std::string_view raw(CacheType type) { return toRaw(type); }

// Statistics and maintenance visit just the types listed here, in this order. A new cache type
// must be added, or its files are neither counted nor cleaned up.
constexpr std::array<CacheType, 3> kTypes{CacheType::playlist, CacheType::metadata, CacheType::vodContent};

// Write and operation errors show the text their caller composed. The other cases have a fixed
// sentence and ignore `message`.
std::string cacheErrorDescription(CacheError::Case c, const std::string& message) {
    switch (c) {
        case CacheError::Case::writeError:
        case CacheError::Case::operationFailed:
            return message;
        case CacheError::Case::writeVerificationFailed:
            return "Failed to verify written cache data";
        case CacheError::Case::integrityCheckFailed:
            return "Cache integrity check failed";
        case CacheError::Case::checksumCalculationFailed:
            return "Failed to calculate data checksum";
        case CacheError::Case::corruptedData:
            return "Cache data is corrupted";
    }
    return message;
}

// A zero code is replaced with EIO, so the resulting error does not carry "success" as its cause.
foundation::Error fileError(const std::error_code& ec, const fs::path& path, bool writing) {
    return foundation::makeFileError(ec.value() ? ec.value() : EIO, path.string(), writing);
}

// A file's size and the time its entry was written. Every store writes a fresh file and moves it
// into place, so the modification time is the entry's creation time (birth times are not kept by
// every file system).
struct ItemValues {
    std::optional<std::int64_t> size;
    std::optional<foundation::Date> created;
};

// Only regular files get a size and a time; for anything else both stay empty and callers must
// check. A failing `stat` raises, so a file that vanishes during a scan ends that scan.
ItemValues itemValues(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw foundation::makeFileError(errno, path.string(), false);
    ItemValues v;
    if (S_ISREG(st.st_mode)) {
        v.size = static_cast<std::int64_t>(st.st_size);
        v.created = foundation::Date::fromTimeIntervalSince1970(static_cast<double>(st.st_mtim.tv_sec) +
                                                                st.st_mtim.tv_nsec / 1e9);
    }
    return v;
}

// The whole listing is collected before it is returned, so callers can delete items while looping
// over it. Sorting makes the scan order repeatable, as directory order is unspecified.
std::vector<fs::path> listFolder(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> items;
    fs::directory_iterator it(folder, ec);
    if (ec) throw fileError(ec, folder, false);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw fileError(ec, folder, false);
        items.push_back(it->path());
    }
    std::sort(items.begin(), items.end());
    return items;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw foundation::makeFileError(errno ? errno : EIO, path.string(), false);
    // Read straight into a text of the file's size: a playlist's entry can be tens of megabytes,
    // and a string stream would copy it twice on the way.
    std::string out;
    std::error_code ec;
    // If the size cannot be read, the code falls through to the plain stream copy at the end.
    if (auto size = fs::file_size(path, ec); !ec) {
        out.resize(static_cast<std::size_t>(size));
        in.read(out.data(), static_cast<std::streamsize>(out.size()));
        // A file that shrank after its size was taken yields fewer bytes: with 1000 expected and
        // 800 read, the text is cut to 800 so no zero padding reaches the decoder.
        out.resize(static_cast<std::size_t>(in.gcount()));
        if (in.bad()) throw foundation::makeFileError(EIO, path.string(), false);
        if (in && in.peek() != std::char_traits<char>::eof()) {
            // The file grew while being read: take the rest too.
            std::ostringstream rest;
            rest << in.rdbuf();
            out += rest.str();
        }
        return out;
    }
    std::ostringstream whole;
    whole << in.rdbuf();
    if (in.bad()) throw foundation::makeFileError(EIO, path.string(), false);
    return whole.str();
}

// Any exception counts as "not decodable". Only the header fields are asked for, so a value of the
// wrong shape for its reader still passes.
bool isDecodableHeader(const std::string& bytes) {
    try {
        foundation::JSONDecoder().decode<GenericCacheEntry>(bytes);
        return true;
    } catch (...) {
        return false;
    }
}

void removeIgnoringFailure(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// `fs::remove` returns false without an error code when there was nothing to delete. Here that is
// a failure too, reported as "no such file".
void removeOrThrow(const fs::path& path) {
    std::error_code ec;
    if (!fs::remove(path, ec) || ec)
        throw fileError(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory), path, true);
}

// Unicode letters, marks and digits (the platform's alphanumerics set).
bool isAlphanumeric(char32_t c) {
    // The category of the character becomes one bit, tested against the letter, mark and number
    // groups together. The number group is wider than decimal digits, so "½" is kept as well.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace

// `description_` is built from the member `message_`, since the parameter has been moved from by
// then. This relies on `message_` being declared before `description_`.
CacheError::CacheError(Case c, std::string message)
    : case_(c), message_(std::move(message)), description_(cacheErrorDescription(c, message_)) {}

// The "data" field is left unread, which lets one type check files of any value type. Only the
// checksum may be missing; the lack of another field raises a decoding error.
GenericCacheEntry GenericCacheEntry::decode(foundation::Decoder& decoder) {
    auto c = decoder.container();
    return GenericCacheEntry{c.decode<foundation::Date>("timestamp"), c.decode<foundation::Date>("expiresAt"),
                             c.decode<std::string>("version"), c.decodeIfPresent<std::string>("checksum")};
}

// Built on first use; the language guarantees that threads arriving together still get a single,
// fully constructed instance.
CacheManager& CacheManager::shared() {
    static CacheManager manager;
    return manager;
}

CacheManager::CacheManager(std::optional<fs::path> root, const IPTVLogger* logger)
    : Actor("com.orvane.cache-manager"), rootOverride_(std::move(root)), logger_(logger) {}

// The logger passed to the constructor is held as a plain pointer and not owned, so it must
// outlive the manager.
const IPTVLogger& CacheManager::logger() const { return logger_ ? *logger_ : IPTVLogger::shared(); }

foundation::Date CacheManager::now() const { return dispatch::clock().wallNow(); }

fs::path CacheManager::rootPath() {
    // The path is worked out and the folder made on the first call only. Later calls return the
    // remembered path without looking at the disk, so a folder deleted meanwhile is not made again
    // here.
    if (!cacheDirectory_) {
        fs::path base = rootOverride_ ? *rootOverride_ : foundation::FileLocations::cachesDirectory();
        cacheDirectory_ = base / "OrvaneCache";
        std::error_code ec;
        makePrivateFolder(*cacheDirectory_, ec);  // a failure shows up when a store needs it
    }
    return *cacheDirectory_;
}

fs::path CacheManager::playlistPath() {
    if (!playlistCacheDirectory_) {
        playlistCacheDirectory_ = rootPath() / "Playlists";
        std::error_code ec;
        makePrivateFolder(*playlistCacheDirectory_, ec);
    }
    return *playlistCacheDirectory_;
}

fs::path CacheManager::folder(CacheType type) {
    switch (type) {
        case CacheType::playlist:
            return playlistPath();
        case CacheType::metadata:
            // Unlike the playlist folder, this one and the next are not created here. They appear
            // with the first store, so scans must expect them to be absent.
            return rootPath() / "Metadata";
        case CacheType::vodContent:
            return rootPath() / "VODContent";
    }
    return rootPath();
}

fs::path CacheManager::entryPath(std::string_view key, CacheType type) { return folder(type) / entryFileName(key); }

std::string CacheManager::sanitizedFileName(std::string_view key) {
    std::string out;
    // Going by code point keeps letters of several bytes whole. For example "Movies: Été 1"
    // becomes "Movies_Été1": the colon is replaced and the spaces are dropped.
    for (char32_t c : foundation::codePoints(key)) {
        switch (c) {
            case U'%':
            case U':':
            case U'/':
            case U'\\':
            case U'?':
            case U'*':
            case U'|':
            case U'"':
            case U'<':
            case U'>':
                out += '_';
                continue;
            default:
                break;
        }
        if (c == U'_' || c == U'-' || c == U'.') {
            out += static_cast<char>(c);
            continue;
        }
        // letters, marks and digits of any script stay
        if (isAlphanumeric(c)) foundation::appendUTF8(out, c);
    }
    // Reached for an empty key or one made only of dropped characters, such as "!!".
    if (out.empty()) return "cache_item";
    // 200 characters, and never more bytes than a file name can hold with its suffixes.
    std::string cut;
    std::size_t count = 0;
    for (const std::string& character : foundation::characters(out)) {
        // Characters are added whole, so the cut does not split a UTF-8 sequence. With letters of
        // three bytes, 66 make 198 bytes and the next would make 201, so the name stops at 66.
        if (count == 200 || cut.size() + character.size() > 200) break;
        cut += character;
        ++count;
    }
    return cut;
}

std::string CacheManager::entryFileName(std::string_view key) {
    // The digest covers the untouched key, so two long keys that agree up to the cut still get
    // different files. At most the name takes 200 + 1 + 12 + 6 = 219 bytes, or 223 with ".tmp",
    // within the usual limit of 255.
    std::string digest = security::sha256(key).hexString().substr(0, 12);
    return sanitizedFileName(key) + "-" + digest + ".cache";
}

dispatch::Task<foundation::URL> CacheManager::cacheDirectory() {
    co_await isolated();
    co_return foundation::URL::fileURL(rootPath(), true);
}

dispatch::Task<foundation::URL> CacheManager::playlistCacheDirectory() {
    co_await isolated();
    co_return foundation::URL::fileURL(playlistPath(), true);
}

dispatch::Task<foundation::URL> CacheManager::cacheFileURL(std::string key, CacheType type) {
    co_await isolated();
    // The address is computed from the key alone; it says nothing about whether an entry exists
    // there.
    co_return foundation::URL::fileURL(entryPath(key, type), false);
}

// ---- storing ----

void CacheManager::storeEncoded(const std::string* encoded, const std::exception_ptr& encodeError, std::string_view key,
                                CacheType type) {
    // A null `encoded` means that encoding failed and `encodeError` holds the reason. The template
    // passes the failure in instead of throwing, so it is logged and wrapped in the same way as a
    // folder failure.
    fs::path path = entryPath(key, type);
    std::string fileName = path.filename().string();
    // This always throws, so the code after the null check below can rely on `encoded` being set.
    auto operationFailed = [&](const std::string& description) {
        CacheError error =
            CacheError::operationFailed("Cache store operation failed for key '" + fileName + "': " + description);
        logger().logCacheError("store", error);
        throw error;
    };
    if (!encoded) operationFailed(localizedDescriptionOf(encodeError));

    std::error_code ec;
    // Called for its side effect: the first call creates the root with private permissions. The
    // next line alone would set the mode of the innermost folder only.
    rootPath();
    makePrivateFolder(path.parent_path(), ec);
    if (ec || !fs::is_directory(path.parent_path()))
        operationFailed(fileError(ec ? ec : std::make_error_code(std::errc::not_a_directory), path.parent_path(), true)
                            .localizedDescription());

    // The temporary file sits beside its target so that the rename stays within one file system.
    // Its name is fixed per entry, which works because this function runs on the actor without
    // suspending, so two stores in one manager cannot overlap. A leftover from an interrupted
    // store is replaced by the next store of that key.
    fs::path temporary = path;
    temporary += ".tmp";
    auto writeFailed = [&](const foundation::Error& cause) {
        // Only the temporary file is cleared away; an earlier entry under this key stays readable
        // after a failed write.
        removeIgnoringFailure(temporary);
        CacheError error = CacheError::writeError("Failed to write cache file '" + fileName + "' to " +
                                                  std::string(raw(type)) + " cache: " + cause.localizedDescription());
        logger().logCacheError("store", error);
        throw error;
    };
    // Cleared so that a stale code from an earlier call is not reported if the write fails without
    // setting one.
    errno = 0;
    if (!writePrivateFile(temporary, *encoded))
        writeFailed(foundation::makeFileError(errno ? errno : EIO, temporary.string(), true));
    // One step: a reader sees the old entry or the new one, never half of one.
    fs::rename(temporary, path, ec);
    if (ec) writeFailed(fileError(ec, path, true));
    logger().logCacheStore(key, raw(type), static_cast<std::int64_t>(encoded->size()));
}

// ---- reading ----

std::optional<std::string> CacheManager::readRaw(std::string_view key, CacheType type) {
    fs::path path = entryPath(key, type);
    std::error_code ec;
    // If the existence check itself fails, the result is false as well, so the entry reads as
    // absent and no error is raised.
    if (!fs::exists(path, ec)) return std::nullopt;
    return readFile(path);
}

// Used by the full `retrieve`. The projected read calls `readRaw` directly, so a failure there
// does not delete the file.
std::optional<std::string> CacheManager::readEntryFile(std::string_view key, CacheType type) {
    try {
        return readRaw(key, type);
    } catch (const std::exception& error) {
        logger().logErrorMessage("Cache retrieval failed for key '" + std::string(key) +
                                 "': " + localizedDescriptionOf(error));
        logger().logCacheEviction(key, raw(type), "Retrieval error");
        removeIgnoringFailure(entryPath(key, type));
        throw;
    }
}

// Runs inside the catch block of `retrieve`, which rethrows afterwards. The caller sees the
// original error, and once the file is deleted the next read of the key finds no entry.
void CacheManager::handleDecodingFailure(std::string_view key, CacheType type, const foundation::DecodingError& error) {
    std::string path = foundation::codingPathText(error.codingPath());
    logger().logErrorMessage("Cache decoding failed for key '" + std::string(key) + "': " + error.description());
    using Kind = foundation::DecodingError::Kind;
    switch (error.kind()) {
        case Kind::typeMismatch:
            logger().logErrorMessage("Type mismatch (expected " + error.typeName() + ") at path: " + path);
            break;
        case Kind::valueNotFound:
            logger().logErrorMessage("Value not found (expected " + error.typeName() + ") at path: " + path);
            break;
        case Kind::keyNotFound:
            logger().logErrorMessage("Missing key '" + (error.key() ? error.key()->stringValue : std::string()) +
                                     "' at path: " + path);
            break;
        case Kind::dataCorrupted:
            logger().logErrorMessage("Data corrupted at path: " + path);
            logger().logErrorMessage("Debug description: " + error.debugDescription());
            break;
    }
    logger().logCacheEviction(key, raw(type), "Decoding failed - corrupted data");
    removeIgnoringFailure(entryPath(key, type));
}

bool CacheManager::expireIfNeeded(std::string_view key, CacheType type, foundation::Date expiresAt) {
    // An entry is still good at the exact moment it expires. Stored at second 100 with an
    // expiration of 60, it is returned at 160 and deleted at 160.5.
    if (!(expiresAt < now())) return false;
    logger().logCacheEviction(key, raw(type), "Expired");
    removeIgnoringFailure(entryPath(key, type));
    return true;
}

// Only the log is written; the file stays, so a full `retrieve` of the same key can still try it.
void CacheManager::projectedReadFailed(std::string_view key, CacheType type) {
    logger().logCacheEviction(key, raw(type), "Projected read failed");
}

dispatch::Task<void> CacheManager::removeCache(std::string key, CacheType type) {
    co_await isolated();
    fs::path path = entryPath(key, type);
    std::error_code ec;
    // Removing an entry that does not exist succeeds quietly and logs nothing, whereas a failed
    // deletion below raises.
    if (!fs::exists(path, ec)) co_return;
    removeOrThrow(path);
    logger().logCacheEviction(key, raw(type), "Manual removal");
}

// ---- statistics ----

CacheTypeStatistics CacheManager::directoryStatistics(const fs::path& directory) {
    std::error_code ec;
    if (!fs::exists(directory, ec)) return {};
    CacheTypeStatistics stats;
    for (const auto& item : listFolder(directory)) {
        ItemValues values = itemValues(item);
        // Each item in the folder counts as a file, a leftover ".tmp" included, but only regular
        // files add to the size.
        ++stats.fileCount;
        if (values.size) stats.totalSize += *values.size;
    }
    return stats;
}

std::pair<std::int64_t, std::map<CacheType, CacheTypeStatistics>> CacheManager::statisticsNow() {
    std::int64_t total = 0;
    std::map<CacheType, CacheTypeStatistics> byType;
    for (CacheType type : kTypes) {
        CacheTypeStatistics stats = directoryStatistics(folder(type));
        byType[type] = stats;
        total += stats.totalSize;
    }
    return {total, byType};
}

dispatch::Task<std::pair<std::int64_t, std::map<CacheType, CacheTypeStatistics>>> CacheManager::cacheStatistics() {
    co_await isolated();
    co_return statisticsNow();
}

// ---- maintenance ----

void CacheManager::removeExpiredNow() {
    // Taken once, so the whole pass judges entries against the same moment however long it runs.
    foundation::Date at = now();
    int removed = 0;
    for (CacheType type : kTypes) {
        fs::path dir = folder(type);
        std::error_code ec;
        if (!fs::exists(dir, ec)) continue;
        for (const auto& item : listFolder(dir)) {
            std::string name = item.filename().string();
            bool failed = false;
            try {
                std::string bytes = readFile(item);
                std::optional<GenericCacheEntry> header;
                try {
                    header = foundation::JSONDecoder().decode<GenericCacheEntry>(bytes);
                } catch (const foundation::DecodingError&) {
                    continue;  // not readable as an entry: validation deals with it
                }
                if (header->expiresAt < at) {
                    std::error_code rc;
                    // `remove` must both report a deletion and leave the error code clear;
                    // otherwise the file goes to the fallback below.
                    if (fs::remove(item, rc) && !rc) {
                        ++removed;
                        logger().logCacheEviction(name, raw(type), "Expired");
                    } else {
                        failed = true;
                    }
                }
            } catch (const std::exception&) {
                // Reached when the file cannot be read, for instance. Undecodable content does not
                // get here, as the inner handler has already skipped it.
                failed = true;
            }
            if (failed) {
                removeIgnoringFailure(item);
                ++removed;
                logger().logCacheEviction(name, raw(type), "Corrupted");
            }
        }
    }
    if (removed >= 1) logger().info("Removed " + std::to_string(removed) + " expired cache entries");
}

dispatch::Task<void> CacheManager::removeExpiredEntries() {
    co_await isolated();
    removeExpiredNow();
}

void CacheManager::enforceSizeLimitsNow() {
    auto [total, byType] = statisticsNow();
    // A total of exactly the limit is still allowed. Past it, eviction goes down to the lower
    // mark, which leaves room for new stores before the next eviction.
    if (total <= maximumTotalSize) return;
    logger().warning("Cache size (" + std::to_string(total) + " bytes) exceeds limit (" +
                     std::to_string(maximumTotalSize) + " bytes)");
    struct Candidate {
        fs::path path;
        foundation::Date created;
        std::int64_t size;
    };
    std::vector<Candidate> candidates;
    for (CacheType type : kTypes) {
        fs::path dir = folder(type);
        std::error_code ec;
        if (!fs::exists(dir, ec)) continue;
        for (const auto& item : listFolder(dir)) {
            ItemValues values = itemValues(item);
            // Items that are not regular files have neither size nor time and are never evicted.
            if (values.size && values.created) candidates.push_back({item, *values.created, *values.size});
        }
    }
    // Oldest first. The stable sort keeps files with equal times in scan order, by type and then
    // by path, so the choice is repeatable.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.created < b.created; });
    std::int64_t current = total;
    int removed = 0;
    for (const auto& c : candidates) {
        // With 520 MiB in files of 50 MiB each or smaller remainder, the total falls to 470, 420
        // and then 370 MiB, and the loop stops after three full-sized files.
        if (current <= sizeAfterEviction) break;
        // A failed deletion raises and ends the pass; files evicted before it stay deleted.
        removeOrThrow(c.path);
        current -= c.size;
        ++removed;
        logger().logCacheEviction(c.path.filename().string(), "Size limit", "Size limit exceeded");
    }
    logger().info("Removed " + std::to_string(removed) + " files to enforce size limits");
}

dispatch::Task<void> CacheManager::enforceSizeLimits() {
    co_await isolated();
    enforceSizeLimitsNow();
}

int CacheManager::repairNow(CacheType type) {
    foundation::Date at = now();
    int removed = 0;
    // The folder must exist, because `listFolder` raises when it cannot open it. `validateNow`
    // checks this before calling.
    for (const auto& item : listFolder(folder(type))) {
        std::string name = item.filename().string();
        bool corrupted = false;
        try {
            auto header = foundation::JSONDecoder().decode<GenericCacheEntry>(readFile(item));
            if (header.expiresAt < at) {
                std::error_code ec;
                if (fs::remove(item, ec) && !ec) {
                    ++removed;
                    logger().logCacheEviction(name, raw(type), "Expired during repair");
                } else {
                    // An expired file that could not be deleted joins the corrupted ones, so the
                    // second attempt below raises if it fails too.
                    corrupted = true;
                }
            }
        } catch (const std::exception&) {
            corrupted = true;
        }
        if (corrupted) {
            removeOrThrow(item);
            ++removed;
            logger().logCacheEviction(name, raw(type), "Corrupted during repair");
        }
    }
    // The count covers expired and corrupted files together.
    return removed;
}

dispatch::Task<int> CacheManager::repairCache(CacheType type) {
    co_await isolated();
    co_return repairNow(type);
}

void CacheManager::validateNow() {
    for (CacheType type : kTypes) {
        fs::path dir = folder(type);
        std::error_code ec;
        if (!fs::exists(dir, ec)) continue;
        int corrupted = 0;
        for (const auto& item : listFolder(dir)) {
            try {
                // This pass only counts. Nothing is deleted until the folder is known to hold at
                // least one bad file, and then the repair reads the folder again.
                if (!isDecodableHeader(readFile(item))) ++corrupted;
            } catch (const std::exception&) {
                ++corrupted;
            }
        }
        if (corrupted > 0) {
            logger().warning("Found " + std::to_string(corrupted) + " corrupted files in " + std::string(raw(type)) +
                             " cache");
            // The repair may remove more than was counted: two corrupted files and one expired
            // file give 2 in the warning and 3 here.
            int repaired = repairNow(type);
            logger().info("Cache repair completed for " + std::string(raw(type)) + ": removed " +
                          std::to_string(repaired) + " files");
        }
    }
}

dispatch::Task<void> CacheManager::validateCacheIntegrity() {
    co_await isolated();
    validateNow();
}

dispatch::Task<void> CacheManager::performMaintenance() {
    co_await isolated();
    auto timer = logger().startPerformanceTracking("Cache cleanup");
    std::exception_ptr failure;
    try {
        // Expired files go first, so they no longer count towards the size limit and fewer live
        // entries are evicted. A step that throws skips the steps after it.
        removeExpiredNow();
        enforceSizeLimitsNow();
        validateNow();
        logger().info("Cache cleanup completed");
    } catch (...) {
        // The exception is held back so that the timer stops on success and failure alike, and is
        // then raised again unchanged.
        failure = std::current_exception();
    }
    timer->stop();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace orvane
