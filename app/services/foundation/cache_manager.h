#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/model/playlist/raw_values.h"
#include "app/services/foundation/localized_error.h"
#include "app/services/foundation/playlist_cache_codec.h"
#include "platform/dispatch/actor.h"
#include "platform/dispatch/task.h"
#include "platform/foundation/codable.h"
#include "platform/foundation/date.h"
#include "platform/foundation/json_coder.h"
#include "platform/foundation/url.h"

namespace orvane {

class IPTVLogger;
struct PlaylistData;

enum class CacheType { playlist, metadata, vodContent };

template <>
struct RawValues<CacheType> {
    static constexpr std::string_view typeName = "CacheType";
    static constexpr std::array<std::pair<CacheType, std::string_view>, 3> table{{
        {CacheType::playlist, "Playlist"},
        {CacheType::metadata, "Metadata"},
        {CacheType::vodContent, "VODContent"},
    }};
};

struct CacheTypeStatistics {
    std::int64_t fileCount = 0;
    std::int64_t totalSize = 0;
    bool operator==(const CacheTypeStatistics&) const = default;
};

class CacheError final : public LocalizedError {
public:
    enum class Case {
        writeError,
        operationFailed,
        writeVerificationFailed,
        integrityCheckFailed,
        checksumCalculationFailed,
        corruptedData,
    };
    static CacheError writeError(std::string message) { return CacheError(Case::writeError, std::move(message)); }
    static CacheError operationFailed(std::string message) {
        return CacheError(Case::operationFailed, std::move(message));
    }
    explicit CacheError(Case c, std::string message = {});

    Case errorCase() const { return case_; }
    const std::string& message() const { return message_; }
    std::optional<std::string> errorDescription() const override { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Case case_;
    std::string message_;
    std::string description_;
};

// The content of one cache file: the value, when it was written and when it expires.
template <class T>
struct CacheEntry {
    T data;
    foundation::Date timestamp;
    foundation::Date expiresAt;
    std::string version = "1.0";
    std::optional<std::string> checksum;

    void encode(foundation::Encoder& encoder) const {
        auto c = encoder.container();
        c.encode("data", data);
        c.encode("timestamp", timestamp);
        c.encode("expiresAt", expiresAt);
        c.encode("version", version);
        c.encodeIfPresent("checksum", checksum);
    }
    static CacheEntry decode(foundation::Decoder& decoder) {
        auto c = decoder.container();
        return CacheEntry{c.decode<T>("data"), c.decode<foundation::Date>("timestamp"),
                          c.decode<foundation::Date>("expiresAt"), c.decode<std::string>("version"),
                          c.decodeIfPresent<std::string>("checksum")};
    }
};

// The header of any cache file, whatever its value type: a file is intact when this decodes.
struct GenericCacheEntry {
    foundation::Date timestamp;
    foundation::Date expiresAt;
    std::string version;
    std::optional<std::string> checksum;
    static GenericCacheEntry decode(foundation::Decoder& decoder);
};

// The value and its expiry alone, for light reads.
template <class T>
struct ProjectedCacheEntry {
    T data;
    foundation::Date expiresAt;
    static ProjectedCacheEntry decode(foundation::Decoder& decoder) {
        auto c = decoder.container();
        return ProjectedCacheEntry{c.decode<T>("data"), c.decode<foundation::Date>("expiresAt")};
    }
};

// Codable values on disk under string keys, one JSON file per key, in three folders by type under
// the cache root (FileLocations' caches folder + "OrvaneCache"). Expired entries read as absent and
// are deleted; unreadable ones are deleted before their error is raised; maintenance removes
// expired files, caps the total size by evicting the oldest, and repairs folders with undecodable
// files. Every operation runs on the cache's own executor and works on the disk directly. Time
// comes from the dispatch clock.
//
// A file's name is the key made safe for the file system plus a short digest of the key itself, so
// keys that only differ in characters the file system cannot take ("a/b", "a:b") keep apart.
//
// Playlist content is written and read by its own codec (PlaylistCacheCodec), in the same text the
// JSON coder writes; a file that codec does not read is read by the JSON decoder.
class CacheManager : public dispatch::Actor {
public:
    static constexpr std::int64_t maximumTotalSize = 524288000;   // 500 MiB
    static constexpr std::int64_t sizeAfterEviction = 419430400;  // 400 MiB

    static CacheManager& shared();
    // `root`: the cache root to use instead of FileLocations' (tests); `logger`: instead of the
    // shared one.
    explicit CacheManager(std::optional<std::filesystem::path> root = std::nullopt, const IPTVLogger* logger = nullptr);

    dispatch::Task<foundation::URL> cacheDirectory();
    dispatch::Task<foundation::URL> playlistCacheDirectory();
    dispatch::Task<foundation::URL> cacheFileURL(std::string key, CacheType type);

    template <class T>
    dispatch::Task<void> store(T value, std::string key, CacheType type, double expiration);
    template <class T>
    dispatch::Task<std::optional<T>> retrieve(std::string key, CacheType type);
    template <class T>
    dispatch::Task<std::optional<T>> retrieveProjected(std::string key, CacheType type,
                                                       foundation::CodingUserInfo userInfo = {});

    dispatch::Task<void> removeCache(std::string key, CacheType type);
    dispatch::Task<std::pair<std::int64_t, std::map<CacheType, CacheTypeStatistics>>> cacheStatistics();
    dispatch::Task<void> removeExpiredEntries();
    dispatch::Task<void> enforceSizeLimits();
    dispatch::Task<void> validateCacheIntegrity();
    dispatch::Task<void> performMaintenance();
    dispatch::Task<int> repairCache(CacheType type);

    // The key made safe for a file name: "%" and ten reserved characters become "_", anything not
    // a letter, mark, digit, "_", "-" or "." goes; "cache_item" when nothing is left; at most 200
    // characters (and 200 bytes).
    static std::string sanitizedFileName(std::string_view key);
    // The entry file's name: sanitized key, "-", twelve hex digits of the key's SHA-256, ".cache".
    static std::string entryFileName(std::string_view key);

private:
    std::filesystem::path rootPath();
    std::filesystem::path playlistPath();
    std::filesystem::path folder(CacheType type);
    std::filesystem::path entryPath(std::string_view key, CacheType type);
    foundation::Date now() const;
    const IPTVLogger& logger() const;

    void storeEncoded(const std::string* encoded, const std::exception_ptr& encodeError, std::string_view key,
                      CacheType type);
    // The file's bytes, or nothing when there is no file; raises a file error, touching nothing.
    std::optional<std::string> readRaw(std::string_view key, CacheType type);
    // The file's bytes, or nothing when there is no file; a read failure is logged, the file
    // deleted and the error raised.
    std::optional<std::string> readEntryFile(std::string_view key, CacheType type);
    // Logs a decoding failure of a read, deletes the file; the caller raises.
    void handleDecodingFailure(std::string_view key, CacheType type, const foundation::DecodingError& error);
    // True (after logging and deleting) when the entry has expired.
    bool expireIfNeeded(std::string_view key, CacheType type, foundation::Date expiresAt);
    void projectedReadFailed(std::string_view key, CacheType type);

    CacheTypeStatistics directoryStatistics(const std::filesystem::path& directory);
    std::pair<std::int64_t, std::map<CacheType, CacheTypeStatistics>> statisticsNow();
    void removeExpiredNow();
    void enforceSizeLimitsNow();
    int repairNow(CacheType type);
    void validateNow();

    std::optional<std::filesystem::path> rootOverride_;
    const IPTVLogger* logger_;
    std::optional<std::filesystem::path> cacheDirectory_;
    std::optional<std::filesystem::path> playlistCacheDirectory_;
};

template <class T>
dispatch::Task<void> CacheManager::store(T value, std::string key, CacheType type, double expiration) {
    co_await isolated();
    foundation::Date at = now();
    CacheEntry<T> entry{std::move(value), at, at + expiration, "1.0", std::nullopt};
    std::string encoded;
    std::exception_ptr encodeError;
    try {
        bool done = false;
        if constexpr (std::is_same_v<T, PlaylistData>) {
            try {
                encoded = PlaylistCacheCodec::encode(entry.data, entry.timestamp, entry.expiresAt, entry.version,
                                                     entry.checksum);
                done = true;
            } catch (...) {
                // The JSON encoder says what it cannot write.
            }
        }
        if (!done) encoded = foundation::JSONEncoder().encodeToString(entry);
    } catch (...) {
        encodeError = std::current_exception();
    }
    storeEncoded(encodeError ? nullptr : &encoded, encodeError, key, type);
}

template <class T>
dispatch::Task<std::optional<T>> CacheManager::retrieve(std::string key, CacheType type) {
    co_await isolated();
    std::optional<std::string> bytes = readEntryFile(key, type);
    if (!bytes) co_return std::nullopt;
    std::optional<CacheEntry<T>> entry;
    if constexpr (std::is_same_v<T, PlaylistData>) {
        T data;
        PlaylistCacheCodec::Entry read;
        read.data = &data;
        if (PlaylistCacheCodec::decode(*bytes, read))
            entry = CacheEntry<T>{std::move(data), read.timestamp, read.expiresAt, std::move(read.version),
                                  std::move(read.checksum)};
    }
    if (!entry) {
        try {
            entry = foundation::JSONDecoder().decode<CacheEntry<T>>(*bytes);
        } catch (const foundation::DecodingError& error) {
            handleDecodingFailure(key, type, error);
            throw;
        }
    }
    if (expireIfNeeded(key, type, entry->expiresAt)) co_return std::nullopt;
    co_return std::move(entry->data);
}

template <class T>
dispatch::Task<std::optional<T>> CacheManager::retrieveProjected(std::string key, CacheType type,
                                                                 foundation::CodingUserInfo userInfo) {
    co_await isolated();
    std::optional<ProjectedCacheEntry<T>> entry;
    try {
        std::optional<std::string> bytes = readRaw(key, type);
        if (!bytes) co_return std::nullopt;
        foundation::JSONDecoder decoder;
        for (auto& [k, v] : userInfo) decoder.userInfo[k] = v;
        entry = decoder.decode<ProjectedCacheEntry<T>>(*bytes);
    } catch (...) {
        projectedReadFailed(key, type);
        co_return std::nullopt;
    }
    if (expireIfNeeded(key, type, entry->expiresAt)) co_return std::nullopt;
    co_return std::move(entry->data);
}

}  // namespace orvane
