#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace foundation {

// Where the program keeps its own files. Each location is an XDG folder with an "orvane" leaf, or a
// folder under one root when a root is set (tests and demos use that). Folders are created on first
// use; the temporary folder is private to the user (0700).
class FileLocations {
public:
    // Settings and the keychain store: $XDG_CONFIG_HOME/orvane (~/.config/orvane).
    static std::filesystem::path configDirectory();
    // Caches: $XDG_CACHE_HOME/orvane (~/.cache/orvane).
    static std::filesystem::path cachesDirectory();
    // Application data (guide database, downloads): $XDG_DATA_HOME/orvane (~/.local/share/orvane).
    static std::filesystem::path dataDirectory();
    // The user's documents of the app: dataDirectory()/Documents.
    static std::filesystem::path documentsDirectory();
    // The shared container of an app group: dataDirectory()/AppGroups/<group>.
    static std::filesystem::path appGroupContainer(std::string_view groupIdentifier);
    // Bundle resources of the program (read-only).
    static std::filesystem::path resourcesDirectory();
    // $TMPDIR/orvane-<uid>, created 0700, or <root>/tmp.
    static std::filesystem::path temporaryDirectory();

    // Moves every location under `root` (config/, cache/, data/, tmp/); nullopt restores the
    // XDG locations. Not meant to change while the program runs, only at start and in tests.
    static void setRoot(std::optional<std::filesystem::path> root);
    static std::optional<std::filesystem::path> root();

    // Overrides where bundle resources are read from (default: the source tree's resources folder
    // or the one installed beside the program).
    static void setResourcesDirectory(std::optional<std::filesystem::path> dir);
};

// Sets a root for the lifetime of the object and restores the previous one after. For tests.
class ScopedFileRoot {
public:
    explicit ScopedFileRoot(std::filesystem::path root);
    ~ScopedFileRoot();
    ScopedFileRoot(const ScopedFileRoot&) = delete;
    ScopedFileRoot& operator=(const ScopedFileRoot&) = delete;
    const std::filesystem::path& path() const { return root_; }

private:
    std::filesystem::path root_;
    std::optional<std::filesystem::path> previous_;
};

// A fresh temporary folder, removed with everything in it when the object goes. For tests.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace foundation
