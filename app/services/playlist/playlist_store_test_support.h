#pragma once

// Helpers shared by the playlist store's tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/services/foundation/iptv_configuration.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/json_value.h"
#include "platform/foundation/user_defaults.h"

namespace orvane::testing {

inline std::string readFixture(const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(ORVANE_TESTDATA_DIR) / "playlist_store" / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// JSON equality where object members may come in any order; numbers compare by value.
inline bool sameJSON(const foundation::JSONValue& a, const foundation::JSONValue& b) {
    if (a.isObject() && b.isObject()) {
        const auto& x = *a.objectValue();
        const auto& y = *b.objectValue();
        if (x.size() != y.size()) return false;
        for (const auto& [key, value] : x) {
            const foundation::JSONValue* other = y.find(key);
            if (!other || !sameJSON(value, *other)) return false;
        }
        return true;
    }
    if (a.isArray() && b.isArray()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameJSON(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

// Every test gets its own file root: fresh settings, keychain and app configuration.
class IsolatedFiles {
public:
    IsolatedFiles() : root_(temp_.path()) { reset(); }
    ~IsolatedFiles() { reset(); }
    IsolatedFiles(const IsolatedFiles&) = delete;
    IsolatedFiles& operator=(const IsolatedFiles&) = delete;

    const std::filesystem::path& path() const { return temp_.path(); }

    // Stores app settings as the settings screen would.
    static void saveSettings(const IPTVConfiguration& settings) {
        settings.save();
        IPTVConfiguration::resetCacheForTesting();
    }

private:
    static void reset() {
        foundation::UserDefaults::resetForTesting();
        IPTVConfiguration::resetCacheForTesting();
    }
    foundation::TemporaryDirectory temp_;
    foundation::ScopedFileRoot root_;
};

}  // namespace orvane::testing
