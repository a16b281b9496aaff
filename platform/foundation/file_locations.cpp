/*
 * Resolves the folders the program uses and creates them on demand, except the resources folder,
 * which is only named. A lookup copies the root override under one shared mutex and does its disk
 * work after releasing it. With a root set, the environment is not consulted; without one, the XDG
 * variables decide, then HOME, then /tmp. The overrides are process-wide, so a new root affects
 * later calls while paths already returned stay as they were.
 */
#include "platform/foundation/file_locations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

namespace foundation {
namespace fs = std::filesystem;

namespace {

std::mutex& lock() {
    static std::mutex m;
    return m;
}
// Hands out a reference to shared state, so callers hold lock() for as long as they use it.
std::optional<fs::path>& rootSlot() {
    static std::optional<fs::path> r;
    return r;
}
std::optional<fs::path>& resourcesSlot() {
    static std::optional<fs::path> r;
    return r;
}

fs::path home() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    return "/tmp";
}

// A relative value is ignored like an unset one: XDG_CACHE_HOME=cache still gives ~/.cache.
fs::path xdg(const char* var, const char* fallbackUnderHome) {
    if (const char* v = std::getenv(var); v && *v && fs::path(v).is_absolute()) return fs::path(v);
    return home() / fallbackUnderHome;
}

// Errors are dropped and the path is returned regardless, so a failed creation shows up when the
// caller uses the folder. Permissions are set only on a leaf that was missing; an existing folder
// keeps its mode.
fs::path ensure(const fs::path& p, fs::perms perms = fs::perms::owner_all) {
    std::error_code ec;
    if (!fs::exists(p, ec)) {
        fs::create_directories(p, ec);
        fs::permissions(p, perms, fs::perm_options::replace, ec);
    }
    return p;
}

// With root /r, the leaf "cache" gives /r/cache; with no root and XDG_CACHE_HOME=/c it gives
// /c/orvane.
fs::path location(const char* leafUnderRoot, const char* var, const char* fallback) {
    std::optional<fs::path> r;
    {
        std::lock_guard g(lock());
        r = rootSlot();
    }
    if (r) return ensure(*r / leafUnderRoot);
    return ensure(xdg(var, fallback) / "orvane");
}

}  // namespace

fs::path FileLocations::configDirectory() { return location("config", "XDG_CONFIG_HOME", ".config"); }
fs::path FileLocations::cachesDirectory() { return location("cache", "XDG_CACHE_HOME", ".cache"); }
fs::path FileLocations::dataDirectory() { return location("data", "XDG_DATA_HOME", ".local/share"); }
fs::path FileLocations::documentsDirectory() { return ensure(dataDirectory() / "Documents"); }

fs::path FileLocations::appGroupContainer(std::string_view groupIdentifier) {
    std::string name(groupIdentifier);
    // The identifier must stay a single path component, or the result would leave AppGroups.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw std::invalid_argument("invalid app group identifier");
    return ensure(dataDirectory() / "AppGroups" / name);
}

fs::path FileLocations::resourcesDirectory() {
    {
        std::lock_guard g(lock());
        if (resourcesSlot()) return *resourcesSlot();
    }
#ifdef ORVANE_RESOURCES_DIR
    return fs::path(ORVANE_RESOURCES_DIR);
#else
    // A relative path, resolved against the working directory at the time of use.
    return fs::path("resources");
#endif
}

fs::path FileLocations::temporaryDirectory() {
    std::optional<fs::path> r;
    {
        std::lock_guard g(lock());
        r = rootSlot();
    }
    if (r) return ensure(*r / "tmp");
    fs::path base = "/tmp";
    if (const char* t = std::getenv("TMPDIR"); t && *t) base = t;
    fs::path dir = base / ("orvane-" + std::to_string(::getuid()));
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The shared temporary folder is writable by everyone: only use the folder when it is ours and
    // private, and make it private when we just created it.
    struct stat st {};
    // lstat does not follow links, so a symlink under this name is refused. A failed creation
    // above also ends here, because lstat then finds nothing.
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw std::runtime_error("temporary folder is not owned by this user: " + dir.string());
    // Mode 0755 & 0077 leaves 0055, so the group and other bits are removed.
    if ((st.st_mode & 0077) != 0) ::chmod(dir.c_str(), 0700);
    return dir;
}

void FileLocations::setRoot(std::optional<fs::path> root) {
    std::lock_guard g(lock());
    rootSlot() = std::move(root);
}

std::optional<fs::path> FileLocations::root() {
    std::lock_guard g(lock());
    return rootSlot();
}

void FileLocations::setResourcesDirectory(std::optional<fs::path> dir) {
    std::lock_guard g(lock());
    resourcesSlot() = std::move(dir);
}

// previous_ is read before the body installs the new root. Nested scopes must end in reverse order
// to restore correctly.
ScopedFileRoot::ScopedFileRoot(fs::path root) : root_(std::move(root)), previous_(FileLocations::root()) {
    FileLocations::setRoot(root_);
}
ScopedFileRoot::~ScopedFileRoot() { FileLocations::setRoot(previous_); }

TemporaryDirectory::TemporaryDirectory() {
    fs::path base = fs::temp_directory_path();
    // mkdtemp replaces the X characters in place, so templ holds the real name afterwards.
    std::string templ = (base / "orvane-test-XXXXXX").string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}
TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

}  // namespace foundation
