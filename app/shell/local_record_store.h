#pragma once

#include <filesystem>
#include <memory>

#include "platform/data/model_container.h"
#include "platform/foundation/user_defaults.h"

namespace orvane {

inline constexpr const char* kCloudStoreRebuildPendingKey = "Orvane.cloudStoreRebuildPending";
inline constexpr const char* kCloudStoreURLPathKey = "Orvane.cloudStoreURLPath";
inline constexpr const char* kCloudStoreRepushPendingKey = "Orvane.cloudStoreRepushPending";

// The folder the synced-record store lives in, and its main file.
std::filesystem::path syncedRecordStoreFolder();
std::filesystem::path syncedRecordStoreFile();

// Carries out a rebuild of the local record store that an earlier run asked for: the request is
// consumed first, then the stored path and its "-wal" and "-shm" files are removed, and a re-push
// is marked pending. Only files inside `storeFolder` are ever removed: a stored path that points
// anywhere else (or is not a plain file) is refused and logged. Off the main executor.
void performPendingCloudStoreRebuild(foundation::UserDefaults& defaults, const std::filesystem::path& storeFolder);

// The container of the synced records (schema 1.0.0, seven models, no cloud mirroring), opening
// or creating the store at `storeFile`. Off the main executor; throws data::ModelContainerError.
std::unique_ptr<data::ModelContainer> makeSyncedRecordContainer(const std::filesystem::path& storeFile);

}  // namespace orvane
