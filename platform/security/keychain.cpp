/*
 * Stores secrets as one JSON file per service and account, with the value sealed by AES-GCM under
 * a master key kept in the same folder. The item operations share one order: take the mutex, ask
 * the fault hooks, check the names as UTF-8, prepare the folder, then touch files. Items and the
 * key are written under a temporary name first and then renamed or linked into place, so a reader
 * does not meet a half-written file. The fault hooks change the same state under the same mutex.
 * Failures come back as OSStatus values.
 */
#include "platform/security/keychain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/foundation/file_locations.h"
#include "platform/oslog/logger.h"
#include "platform/security/aes.h"
#include "platform/security/digest.h"
#include "platform/security/random.h"

namespace security {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFolderName = "keychain";
constexpr std::string_view kMasterKeyName = "master.key";
constexpr std::string_view kItemSuffix = ".item";
// Both writers put this marker in their temporary names and the sweep looks for it, so a temporary
// file named without it would never be cleaned up.
constexpr std::string_view kTempMarker = ".tmp.";
constexpr std::size_t kMasterKeySize = 32;
// Goes into the item file and also into the sealing context. Raising it makes parseItem reject
// existing items, so they would need a migration.
constexpr int kFormatVersion = 1;
// Item files are small; anything far larger is not one of ours.
constexpr off_t kMaxItemFileSize = 64 * 1024 * 1024;
// A younger temporary file may belong to another process that is still writing it, so only older
// ones are removed.
constexpr auto kStaleTempAge = std::chrono::minutes(10);

using MasterKey = std::array<std::uint8_t, kMasterKeySize>;

const oslog::Logger& logger() {
    static const oslog::Logger instance("org.orvane.security", "Keychain");
    return instance;
}

// Decodes each sequence and checks its code point. Names must pass this before they reach
// serializeItem, because the JSON library throws when it dumps invalid UTF-8. For example, C3 A9
// gives extra 1 and cp 3, then (3 << 6) | 0x29 = 0xE9, which is accepted.
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so that index must lie inside the string.
        // A lone C3 at the end gives i + 1 == size and is refused.
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past the Unicode range. C0 80, for
        // instance, decodes to 0 with one extra byte, but 0 fits in a single byte.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Hashing gives every pair a fixed-length name that is valid on disk, whatever characters the
// service or account contains. The zero byte keeps the pairs "ab", "c" and "a", "bc" apart.
std::string itemFileName(std::string_view service, std::string_view account) {
    std::string key(service);
    key += '\0';
    key += account;
    return hexDigest(HashAlgorithm::sha256, key) + std::string(kItemSuffix);
}

bool isItemFileName(std::string_view name) {
    // The length test comes first, so the loop may index 64 characters freely. It also keeps out
    // the master key and temporary files, whose names carry more text after the item suffix.
    if (name.size() != 64 + kItemSuffix.size() || !name.ends_with(kItemSuffix)) return false;
    for (std::size_t i = 0; i < 64; ++i) {
        char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The associated data that binds a sealed value to its item.
std::string sealingContext(std::string_view service, std::string_view account, Accessibility accessibility) {
    // Opening an item must rebuild exactly these bytes, so any change to the layout leaves stored
    // items unopenable. With the accessibility included, editing that field alone in the file also
    // makes the open fail.
    std::string aad = "orvane.keychain.v" + std::to_string(kFormatVersion);
    aad += '\0';
    aad += service;
    aad += '\0';
    aad += account;
    aad += '\0';
    aad += toRaw(accessibility);
    return aad;
}

std::string errnoText(int error) { return std::strerror(error); }

// A rename, link or unlink changes the folder's own entry, which needs its own fsync to survive a
// power loss. This is best effort: the change has already taken effect, so callers get no error
// from here.
void syncFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Loops because write may accept fewer bytes than asked. On false, errno still holds the cause for
// the caller.
bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            // Interrupted by a signal before anything was written, so the same range is tried
            // again.
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Missing is kept apart from failed because it is an ordinary answer: it leads to a new master key
// or to an item-not-found status, while failed is reported as an I/O error.
enum class ReadOutcome { ok, missing, failed };

// Reads a whole regular file into out. The error argument is meaningful only when the outcome is
// not ok.
ReadOutcome readSmallFile(const fs::path& path, std::string& out, int& error) {
    // O_NOFOLLOW makes a symbolic link at the final path component fail to open, so it ends as
    // failed and its target is not read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = errno;
        return error == ENOENT ? ReadOutcome::missing : ReadOutcome::failed;
    }
    struct stat st {};
    // Checks the opened descriptor rather than the path, so the answer concerns the very file that
    // is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxItemFileSize) {
        error = errno ? errno : EINVAL;
        ::close(fd);
        return ReadOutcome::failed;
    }
    out.clear();
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            ::close(fd);
            return ReadOutcome::failed;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ReadOutcome::ok;
}

// Eight random bytes give 16 hex digits. Without a random source, the process id and a counter
// still separate processes and calls. The name needs to be unique, not secret, and O_EXCL at the
// open catches a collision.
std::string tempSuffix() {
    static std::atomic<unsigned> counter{0};
    if (auto bytes = secureRandomBytes(8)) return bytes->hexString();
    return std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// Only the value is sealed. The names and accessibility stay readable in the file, which lets
// accounts be listed without the master key.
struct StoredItem {
    std::string service;
    std::string account;
    Accessibility accessibility = Accessibility::afterFirstUnlock;
    foundation::Data sealed;
};

// Parses an item file's text; false when it is not one.
bool parseItem(const std::string& text, StoredItem& item) {
    // The false argument turns parse exceptions off, so malformed text yields a discarded value,
    // tested next.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    auto version = j.find("version");
    auto service = j.find("service");
    auto account = j.find("account");
    auto accessibility = j.find("accessibility");
    auto sealed = j.find("sealed");
    // Each field's type is checked before its value is fetched, because the JSON library throws on
    // a type mismatch.
    if (version == j.end() || !version->is_number_integer() || version->get<int>() != kFormatVersion) return false;
    if (service == j.end() || !service->is_string() || account == j.end() || !account->is_string()) return false;
    if (accessibility == j.end() || !accessibility->is_string() || sealed == j.end() || !sealed->is_string())
        return false;
    auto access = accessibilityFromRaw(accessibility->get<std::string>());
    auto bytes = foundation::Data::fromBase64(sealed->get<std::string>());
    if (!access || !bytes) return false;
    // The item is filled only after every check has passed, so a false return leaves it as the
    // caller made it. Keychain::update relies on this for its default accessibility.
    item.service = service->get<std::string>();
    item.account = account->get<std::string>();
    item.accessibility = *access;
    item.sealed = std::move(*bytes);
    return true;
}

std::string serializeItem(const StoredItem& item) {
    nlohmann::ordered_json j;
    j["version"] = kFormatVersion;
    j["service"] = item.service;
    j["account"] = item.account;
    j["accessibility"] = std::string(toRaw(item.accessibility));
    j["sealed"] = item.sealed.base64EncodedString();
    return j.dump();
}

// One armed refusal for an operation. A positive count is used up call by call, and the entry is
// erased when it reaches zero.
struct Refusal {
    OSStatus status = errSecSuccess;
    int remaining = 0;  // -1: every call
};

}  // namespace

// State and file work behind Keychain. The methods here take no lock themselves: the public
// operations already hold the mutex, which is not recursive, so locking it again in here would
// deadlock.
struct Keychain::Impl {
    std::optional<fs::path> fixedFolder;
    mutable std::mutex mutex;

    // Fault hooks.
    mutable std::map<KeychainOperation, Refusal> refusals;
    // While set, every operation is refused, whatever the refusals map says.
    bool locked = false;
    bool crashNextWrite = false;

    // Master keys by folder, read or made once.
    mutable std::map<std::string, MasterKey> keys;
    // Folders whose stale temporary files were already looked for by this object.
    mutable std::set<std::string> swept;

    // The default location is looked up on each call rather than remembered, so the caches are
    // indexed by folder path and stay right if it changes.
    fs::path folder() const {
        if (fixedFolder) return *fixedFolder;
        return foundation::FileLocations::configDirectory() / kFolderName;
    }

    // Answers the fault hooks for an operation; errSecSuccess lets it run.
    OSStatus faultStatus(KeychainOperation operation) const {
        // Tested first, so calls made while locked do not use up counted refusals.
        if (locked) return errSecInteractionNotAllowed;
        auto it = refusals.find(operation);
        if (it == refusals.end()) return errSecSuccess;
        // Copied before the entry can be erased. With a count of 2, the first call leaves 1, the
        // second reaches 0 and erases the entry, and the third runs normally. A count of -1 fails
        // the > 0 test and so is never used up.
        OSStatus status = it->second.status;
        if (it->second.remaining > 0 && --it->second.remaining == 0) refusals.erase(it);
        return status;
    }

    // Makes sure the folder exists with owner-only access.
    OSStatus prepareFolder(const fs::path& folder, bool create) const {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) {
            if (errno != ENOENT) return logIO("cannot reach the keychain folder", folder, errno);
            // Without a folder there can be no items, so readers and deleters get the ordinary
            // not-found answer and nothing is created on disk.
            if (!create) return errSecItemNotFound;
            std::error_code ec;
            // An error here is not examined, because the mkdir that follows then fails and reports
            // the cause.
            fs::create_directories(folder.parent_path(), ec);
            // Another process may create the folder between the stat and this call, so EEXIST is
            // accepted. The second stat then loads the mode and type of whatever is there.
            if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
                return logIO("cannot create the keychain folder", folder, errno);
            if (::stat(folder.c_str(), &st) != 0) return logIO("cannot reach the keychain folder", folder, errno);
        }
        if (!S_ISDIR(st.st_mode)) return logIO("the keychain folder is not a folder", folder, ENOTDIR);
        // An existing folder with mode 0755, for example, is narrowed to 0700 before any file in
        // it is used.
        if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
            return logIO("cannot restrict the keychain folder", folder, errno);
        sweepOnce(folder);
        return errSecSuccess;
    }

    // Removes temporary files left by interrupted writes, the first time this object uses a
    // folder. Errors are ignored, since a leftover file does not affect stored items.
    void sweepOnce(const fs::path& folder) const {
        if (!swept.insert(folder.string()).second) return;
        std::error_code ec;
        auto now = fs::file_time_type::clock::now();
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            auto name = it->path().filename().string();
            if (name.find(kTempMarker) == std::string::npos) continue;
            std::error_code timeError;
            auto written = fs::last_write_time(it->path(), timeError);
            // The error code is passed to remove only to select the overload that does not throw.
            // A file that has vanished meanwhile is fine.
            if (!timeError && now - written > kStaleTempAge) fs::remove(it->path(), timeError);
        }
    }

    // Logs an I/O failure and returns errSecIO, so callers can do both in one return statement.
    // The error is a parameter because cleanup calls may overwrite errno before the log line is
    // made.
    static OSStatus logIO(std::string_view what, const fs::path& path, int error) {
        logger().error("%s %s: %s", what, path.string(), errnoText(error));
        return errSecIO;
    }

    // A key file that others may read (a copy, a restore or a stray chmod) is made owner-only again
    // before it is used; one that cannot be is refused. Said once, since the key is then cached.
    static OSStatus restrictKeyFile(const fs::path& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return logIO("cannot reach the keychain master key", path, errno);
        // Checked before the mode, because a key file owned by someone else could be changed by
        // that owner whatever its mode is now.
        if (st.st_uid != ::geteuid()) {
            logger().fault("keychain master key %s belongs to another user; its items are not opened", path.string());
            return errSecIO;
        }
        // Looks only at the group and other bits. Mode 0644 gives 0044 and is corrected, while
        // 0600 gives 0 and passes.
        if ((st.st_mode & 0077) == 0) return errSecSuccess;
        if (::chmod(path.c_str(), 0600) != 0) return logIO("cannot restrict the keychain master key", path, errno);
        // The mode logged is the one read before the chmod, as st is not refreshed.
        logger().error("keychain master key %s was open to other users (mode %o); it is owner-only again",
                       path.string(), static_cast<unsigned>(st.st_mode & 0777));
        return errSecSuccess;
    }

    // The folder's master key; made on first use when `create`.
    OSStatus masterKey(const fs::path& folder, bool create, MasterKey& key) const {
        // Once cached, the key file is not read again by this object, so a key file replaced while
        // the process runs is not noticed.
        if (auto it = keys.find(folder.string()); it != keys.end()) {
            key = it->second;
            return errSecSuccess;
        }
        const fs::path path = folder / kMasterKeyName;
        std::string bytes;
        int error = 0;
        switch (readSmallFile(path, bytes, error)) {
            case ReadOutcome::ok:
                // A damaged key file is reported and left in place. Making a new key instead would
                // leave every item sealed with the old one unopenable.
                if (bytes.size() != kMasterKeySize) {
                    logger().fault("keychain master key %s has the wrong size; its items cannot be read",
                                   path.string());
                    return errSecDecode;
                }
                // Runs before the key is cached, so a refused key file is checked again on the
                // next call.
                if (OSStatus s = restrictKeyFile(path); s != errSecSuccess) return s;
                std::memcpy(key.data(), bytes.data(), kMasterKeySize);
                keys[folder.string()] = key;
                return errSecSuccess;
            case ReadOutcome::failed:
                return logIO("cannot read the keychain master key", path, error);
            case ReadOutcome::missing:
                break;
        }
        if (!create) return errSecDecode;  // items without a key cannot be opened
        if (!fillSecureRandom(key.data(), key.size())) {
            logger().error("no secure random bytes for a keychain master key");
            return errSecNotAvailable;
        }
        // Written aside and linked into place, so two writers never replace each other's key.
        fs::path temp = folder / (std::string(kMasterKeyName) + std::string(kTempMarker) + tempSuffix());
        // O_EXCL insists on a new file, so nothing already present under this name is written
        // into.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return logIO("cannot create the keychain master key", temp, errno);
        // The umask can clear bits from the mode given to open, and fchmod sets it exactly. The
        // chain stops at the first failure, and errno is saved on the next line before close can
        // change it.
        bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
        int writeError = errno;
        ::close(fd);
        if (!ok) {
            ::unlink(temp.c_str());
            return logIO("cannot write the keychain master key", temp, writeError);
        }
        // link fails with EEXIST when the name is taken, where rename would silently replace the
        // key another process has just begun sealing with. On success the file has two names, so
        // the temporary one is removed afterwards.
        if (::link(temp.c_str(), path.c_str()) != 0) {
            int linkError = errno;
            ::unlink(temp.c_str());
            if (linkError != EEXIST) return logIO("cannot place the keychain master key", path, linkError);
            keys.erase(folder.string());
            // With create false this call cannot come back here, so the recursion is one level
            // deep. It overwrites the key generated above with the winner's.
            return masterKey(folder, false, key);  // another writer was first: use its key
        }
        ::unlink(temp.c_str());
        syncFolder(folder);
        keys[folder.string()] = key;
        return errSecSuccess;
    }

    // Outcome of looking up one item. Missing also covers a file whose stored names differ from
    // those asked for.
    enum class Lookup { found, missing, failed };

    // Reads the item file at path into item; failed sets status.
    Lookup readItem(const fs::path& path, std::string_view service, std::string_view account, StoredItem& item,
                    OSStatus& status) const {
        std::string text;
        int error = 0;
        switch (readSmallFile(path, text, error)) {
            case ReadOutcome::missing:
                return Lookup::missing;
            case ReadOutcome::failed:
                status = logIO("cannot read keychain item", path, error);
                return Lookup::failed;
            case ReadOutcome::ok:
                break;
        }
        if (!parseItem(text, item)) {
            logger().error("keychain item %s cannot be decoded", path.string());
            status = errSecDecode;
            return Lookup::failed;
        }
        // A file of another item under this name is not this item.
        if (item.service != service || item.account != account) return Lookup::missing;
        return Lookup::found;
    }

    // Seals the value and replaces the item's file in one step, making the master key if there is
    // none. The caller decides beforehand whether an existing item may be overwritten.
    OSStatus writeItem(const fs::path& folder, const std::string& fileName, std::string_view service,
                       std::string_view account, ByteView data, Accessibility accessibility) {
        MasterKey key{};
        if (OSStatus s = masterKey(folder, true, key); s != errSecSuccess) return s;
        StoredItem item{std::string(service), std::string(account), accessibility, {}};
        try {
            // The context uses the same accessibility that is stored in the file, since
            // Keychain::copy rebuilds it from there. GCM would refuse to open the item if the two
            // differed.
            item.sealed =
                aesGcmSeal(ByteView(key.data(), key.size()), data, sealingContext(service, account, accessibility))
                    .combined();
        } catch (const CryptoError& e) {
            logger().error("cannot seal keychain item: %s", e.what());
            return errSecNotAvailable;
        }
        const std::string text = serializeItem(item);
        const fs::path path = folder / fileName;
        // Kept in the same folder because rename cannot move a file between file systems. The
        // marker and suffix after the item name also keep isItemFileName from listing it.
        const fs::path temp = folder / (fileName + std::string(kTempMarker) + tempSuffix());
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return logIO("cannot create keychain item", temp, errno);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        // The temporary file stays behind for the sweep, and an earlier item under the real name
        // is still whole.
        if (crashNextWrite) {
            // As if the process died here: half a file, never synced, never renamed.
            crashNextWrite = false;
            writeAll(fd, bytes, text.size() / 2);
            ::close(fd);
            logger().error("keychain write of %s interrupted (fault hook)", path.string());
            return errSecIO;
        }
        // The contents are synced before the rename. Otherwise a power loss could leave the final
        // name pointing at a file whose data never reached the disk.
        bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, bytes, text.size()) && ::fsync(fd) == 0;
        int writeError = errno;
        // Some file systems report a delayed write error only at close, so a failure here also
        // counts. An earlier error is kept, as it is closer to the cause.
        if (::close(fd) != 0 && ok) {
            ok = false;
            writeError = errno;
        }
        if (!ok) {
            ::unlink(temp.c_str());
            return logIO("cannot write keychain item", temp, writeError);
        }
        // Replaces the old file atomically, so a concurrent reader gets either the previous item
        // or the new one. If it fails, the previous item remains.
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            int renameError = errno;
            ::unlink(temp.c_str());
            return logIO("cannot replace keychain item", path, renameError);
        }
        syncFolder(folder);
        return errSecSuccess;
    }

    // Calls f(path, item) for every readable item of a service.
    template <class F>
    OSStatus forEachItemOf(const fs::path& folder, std::string_view service, F&& f) const {
        std::error_code ec;
        // The listing is completed before any file is opened, so slow reads do not stretch the
        // directory walk.
        std::vector<fs::path> paths;
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            if (isItemFileName(it->path().filename().string())) paths.push_back(it->path());
        // A failed listing is an error for the whole call, since the paths may be incomplete. A
        // single bad file below is only skipped, so that it does not hide the others.
        if (ec) return logIO("cannot list the keychain folder", folder, ec.value());
        for (const auto& path : paths) {
            std::string text;
            int error = 0;
            if (readSmallFile(path, text, error) != ReadOutcome::ok) continue;  // gone meanwhile, or unreadable
            StoredItem item;
            if (!parseItem(text, item)) {
                logger().error("keychain item %s cannot be decoded", path.string());
                continue;
            }
            // The service is compared from the file's contents, because the hashed file name
            // cannot be turned back into it.
            if (item.service == service) f(path, item);
        }
        return errSecSuccess;
    }
};

Keychain::Keychain() : impl_(std::make_unique<Impl>()) {}

Keychain::Keychain(fs::path directory) : impl_(std::make_unique<Impl>()) { impl_->fixedFolder = std::move(directory); }

Keychain::~Keychain() = default;

Keychain& Keychain::shared() {
    static Keychain* instance = new Keychain;  // lives for the whole process, also during static teardown
    return *instance;
}

// Takes no lock: the fixed folder is set only during construction.
fs::path Keychain::directory() const { return impl_->folder(); }

OSStatus Keychain::add(std::string_view service, std::string_view account, ByteView data, Accessibility accessibility) {
    std::lock_guard lock(impl_->mutex);
    if (OSStatus s = impl_->faultStatus(KeychainOperation::add); s != errSecSuccess) return s;
    if (!isValidUtf8(service) || !isValidUtf8(account)) return errSecParam;
    const fs::path folder = impl_->folder();
    if (OSStatus s = impl_->prepareFolder(folder, true); s != errSecSuccess) return s;
    const std::string fileName = itemFileName(service, account);
    struct stat st {};
    // Presence of the name is enough, and the contents are not parsed. A file that no longer
    // decodes therefore still counts as a duplicate, and update or deleteItem is the way past it.
    // lstat also sees a dangling symbolic link.
    if (::lstat((folder / fileName).c_str(), &st) == 0) return errSecDuplicateItem;
    if (errno != ENOENT) return Impl::logIO("cannot reach keychain item", folder / fileName, errno);
    return impl_->writeItem(folder, fileName, service, account, data, accessibility);
}

// Replaces the value of an existing item and keeps its accessibility unless a new one is given.
// The old value is not opened, so no key is needed for the lookup.
OSStatus Keychain::update(std::string_view service, std::string_view account, ByteView data,
                          std::optional<Accessibility> accessibility) {
    std::lock_guard lock(impl_->mutex);
    if (OSStatus s = impl_->faultStatus(KeychainOperation::update); s != errSecSuccess) return s;
    if (!isValidUtf8(service) || !isValidUtf8(account)) return errSecParam;
    const fs::path folder = impl_->folder();
    if (OSStatus s = impl_->prepareFolder(folder, false); s != errSecSuccess) return s;
    const std::string fileName = itemFileName(service, account);
    StoredItem existing;
    OSStatus status = errSecSuccess;
    switch (impl_->readItem(folder / fileName, service, account, existing, status)) {
        case Impl::Lookup::missing:
            return errSecItemNotFound;
        case Impl::Lookup::failed:
            // An item that no longer decodes may still be overwritten by its owner.
            if (status != errSecDecode) return status;
            break;
        case Impl::Lookup::found:
            break;
    }
    // After a decode failure, existing still has its initial accessibility, so afterFirstUnlock is
    // used when the caller gives none.
    return impl_->writeItem(folder, fileName, service, account, data, accessibility.value_or(existing.accessibility));
}

KeychainReadResult Keychain::copy(std::string_view service, std::string_view account) const {
    std::lock_guard lock(impl_->mutex);
    KeychainReadResult result;
    if (OSStatus s = impl_->faultStatus(KeychainOperation::copy); s != errSecSuccess) {
        result.status = s;
        return result;
    }
    if (!isValidUtf8(service) || !isValidUtf8(account)) {
        result.status = errSecParam;
        return result;
    }
    const fs::path folder = impl_->folder();
    if (OSStatus s = impl_->prepareFolder(folder, false); s != errSecSuccess) {
        result.status = s;
        return result;
    }
    StoredItem item;
    OSStatus status = errSecSuccess;
    switch (impl_->readItem(folder / itemFileName(service, account), service, account, item, status)) {
        case Impl::Lookup::missing:
            result.status = errSecItemNotFound;
            return result;
        case Impl::Lookup::failed:
            result.status = status;
            return result;
        case Impl::Lookup::found:
            break;
    }
    MasterKey key{};
    // No key is created when reading: a fresh key could not open an item sealed earlier, so a
    // missing key file gives errSecDecode.
    if (OSStatus s = impl_->masterKey(folder, false, key); s != errSecSuccess) {
        result.status = s;
        return result;
    }
    try {
        // The context is rebuilt from the requested names and the stored accessibility. A
        // different key, altered bytes or a changed accessibility fails GCM authentication and
        // ends in the catch below.
        result.data = aesGcmOpen(ByteView(key.data(), key.size()), AesGcmSealedBox::fromCombined(item.sealed),
                                 sealingContext(service, account, item.accessibility));
    } catch (const CryptoError&) {
        logger().error("keychain item %s does not open with the store's key", itemFileName(service, account));
        result.status = errSecDecode;
        return result;
    }
    result.status = errSecSuccess;
    // Set only after the open has succeeded, which also authenticated this field.
    result.accessibility = item.accessibility;
    return result;
}

OSStatus Keychain::deleteItem(std::string_view service, std::string_view account) {
    std::lock_guard lock(impl_->mutex);
    if (OSStatus s = impl_->faultStatus(KeychainOperation::remove); s != errSecSuccess) return s;
    if (!isValidUtf8(service) || !isValidUtf8(account)) return errSecParam;
    const fs::path folder = impl_->folder();
    if (OSStatus s = impl_->prepareFolder(folder, false); s != errSecSuccess) return s;
    const fs::path path = folder / itemFileName(service, account);
    StoredItem item;
    OSStatus status = errSecSuccess;
    // Only missing stops the deletion. A failed lookup goes on to unlink, so an item that is
    // damaged or cannot be read can still be removed.
    if (impl_->readItem(path, service, account, item, status) == Impl::Lookup::missing) return errSecItemNotFound;
    if (::unlink(path.c_str()) != 0) {
        // Another process deleted the file after the lookup.
        if (errno == ENOENT) return errSecItemNotFound;
        return Impl::logIO("cannot delete keychain item", path, errno);
    }
    syncFolder(folder);
    return errSecSuccess;
}

OSStatus Keychain::deleteAll(std::string_view service) {
    std::lock_guard lock(impl_->mutex);
    if (OSStatus s = impl_->faultStatus(KeychainOperation::remove); s != errSecSuccess) return s;
    if (!isValidUtf8(service)) return errSecParam;
    const fs::path folder = impl_->folder();
    if (OSStatus s = impl_->prepareFolder(folder, false); s != errSecSuccess) return s;
    std::vector<fs::path> doomed;
    // Only collects paths here, so a listing error returns before anything has been deleted.
    if (OSStatus s = impl_->forEachItemOf(folder, service,
                                          [&](const fs::path& path, const StoredItem&) { doomed.push_back(path); });
        s != errSecSuccess)
        return s;
    if (doomed.empty()) return errSecItemNotFound;
    // Stops at the first real failure, and items removed before it stay removed. A file that is
    // already gone counts as deleted.
    for (const auto& path : doomed)
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return Impl::logIO("cannot delete keychain item", path, errno);
    syncFolder(folder);
    return errSecSuccess;
}

// Lists account names without opening any value, so it works even when the master key is missing.
KeychainAccountsResult Keychain::copyAll(std::string_view service) const {
    std::lock_guard lock(impl_->mutex);
    KeychainAccountsResult result;
    if (OSStatus s = impl_->faultStatus(KeychainOperation::copyAll); s != errSecSuccess) {
        result.status = s;
        return result;
    }
    if (!isValidUtf8(service)) {
        result.status = errSecParam;
        return result;
    }
    const fs::path folder = impl_->folder();
    if (OSStatus s = impl_->prepareFolder(folder, false); s != errSecSuccess) {
        result.status = s;
        return result;
    }
    if (OSStatus s = impl_->forEachItemOf(
            folder, service, [&](const fs::path&, const StoredItem& item) { result.accounts.push_back(item.account); });
        s != errSecSuccess) {
        result.status = s;
        return result;
    }
    // Directory order is unspecified, so sorting gives callers the same order for the same
    // accounts.
    std::sort(result.accounts.begin(), result.accounts.end());
    result.status = result.accounts.empty() ? errSecItemNotFound : errSecSuccess;
    return result;
}

// ---- faults ----

KeychainFaults::KeychainFaults(Keychain& keychain) : keychain_(keychain) {}

// Disarms every hook, so none outlives this object. The Keychain must still exist at this point,
// as clear reaches into it.
KeychainFaults::~KeychainFaults() { clear(); }

// Each call adds one more refusal. All pending refusals of an operation share a single status, so
// the latest one given applies to them all.
void KeychainFaults::refuseNext(KeychainOperation operation, OSStatus status) {
    std::lock_guard lock(keychain_.impl_->mutex);
    auto& refusal = keychain_.impl_->refusals[operation];
    refusal.status = status;
    // A new entry starts at 0 and becomes 1, and a second call makes it 2. After refuseAll the
    // count is -1, and this turns it into a single refusal.
    refusal.remaining = refusal.remaining < 0 ? 1 : refusal.remaining + 1;
}

// Replaces any counted refusals of the operation and stays in force until clear or a later
// refuseNext.
void KeychainFaults::refuseAll(KeychainOperation operation, OSStatus status) {
    std::lock_guard lock(keychain_.impl_->mutex);
    keychain_.impl_->refusals[operation] = Refusal{status, -1};
}

void KeychainFaults::setLocked(bool locked) {
    std::lock_guard lock(keychain_.impl_->mutex);
    keychain_.impl_->locked = locked;
}

// Stays armed until a write reaches its temporary file. An add that ends earlier, for example on a
// duplicate, does not use it up.
void KeychainFaults::crashNextWrite() {
    std::lock_guard lock(keychain_.impl_->mutex);
    keychain_.impl_->crashNextWrite = true;
}

// Resets the hooks only. Cached master keys and the record of swept folders are kept.
void KeychainFaults::clear() {
    std::lock_guard lock(keychain_.impl_->mutex);
    keychain_.impl_->refusals.clear();
    keychain_.impl_->locked = false;
    keychain_.impl_->crashNextWrite = false;
}

}  // namespace security
