#include "app/shell/local_record_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/foundation/file_locations.h"
#include "platform/oslog/logger.h"

namespace orvane {
namespace fs = std::filesystem;

namespace {

// True when `path` names a plain file (not a link, not a folder) directly or deeper inside `folder`.
bool isStoreFileInside(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    fs::path resolvedFolder = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    fs::path resolvedParent = fs::weakly_canonical(path.parent_path(), ec);
    if (ec || path.filename().empty() || path.filename() == "." || path.filename() == "..") return false;
    auto [f, p] =
        std::mismatch(resolvedFolder.begin(), resolvedFolder.end(), resolvedParent.begin(), resolvedParent.end());
    if (f != resolvedFolder.end()) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;  // a missing file is skipped later
    return S_ISREG(st.st_mode);
}

}  // namespace

fs::path syncedRecordStoreFolder() { return foundation::FileLocations::dataDirectory() / "records"; }
fs::path syncedRecordStoreFile() { return syncedRecordStoreFolder() / "default.store"; }

void performPendingCloudStoreRebuild(foundation::UserDefaults& defaults, const fs::path& storeFolder) {
    if (!defaults.boolValue(kCloudStoreRebuildPendingKey)) return;
    defaults.set(kCloudStoreRebuildPendingKey, false);
    std::optional<std::string> stored = defaults.string(kCloudStoreURLPathKey);
    if (!stored) {
        oslog::print("⚠️ Cloud store rebuild requested but no stored path — skipping file delete");
        defaults.set(kCloudStoreRepushPendingKey, true);
        return;
    }
    int deleted = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        fs::path file = *stored + suffix;
        if (!isStoreFileInside(file, storeFolder)) {
            oslog::print("⚠️ Cloud store rebuild: refused to delete " + file.string() +
                         ": it is not a store file inside " + storeFolder.string());
            continue;
        }
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(file, ec))) continue;
        if (fs::remove(file, ec) && !ec) {
            ++deleted;
        } else {
            oslog::print("⚠️ Cloud store rebuild: failed to delete " + file.string() + ": " + ec.message());
        }
    }
    oslog::print("♻️ Cloud store rebuild: deleted " + std::to_string(deleted) + " local store file(s) at " +
                 *stored);
    defaults.set(kCloudStoreRepushPendingKey, true);
}

std::unique_ptr<data::ModelContainer> makeSyncedRecordContainer(const fs::path& storeFile) {
    data::Schema schema{"1.0.0",
                        {"SyncedPlaylist", "SyncedWatchProgress", "SyncedEncryptionKey", "SyncedUserPreferences",
                         "SyncedContentFavourite", "SyncedLibraryItem", "SyncedRemovalTombstone"}};
    data::ModelConfiguration configuration;
    configuration.url = storeFile;
    return std::make_unique<data::ModelContainer>(std::move(schema), std::move(configuration));
}

}  // namespace orvane
