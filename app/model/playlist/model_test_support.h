/*
 * Builds sample channels and playlists, loads JSON fixtures and turns values into JSON and back
 * for tests. Decoding runs in two steps, text to JSONValue and then to the wanted type, and
 * decodeFailure wraps both to hand back the error as a value.
 */
#pragma once

// Small builders shared by this folder's tests.

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/codable.h"
#include "platform/foundation/json_value.h"

#include "app/model/playlist/channel.h"
#include "app/model/playlist/multi_playlist_configuration.h"

namespace orvane::testing {

inline Channel makeChannel(std::string name = "BBC One", std::string category = "UK") {
    Channel c;
    // The id is fixed so that tests can expect exact text; two built channels share it unless a
    // test changes one.
    c.id = *foundation::UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    c.number = 1;
    c.name = std::move(name);
    c.logo.systemImage = "tv";
    c.category = std::move(category);
    c.streamUrl = "http://example.com/live/1.ts";
    return c;
}

inline MultiPlaylistConfiguration makePlaylist(MultiPlaylistSourceType type, PlaylistConnectionDetails details,
                                               std::string name = "My playlist") {
    return MultiPlaylistConfiguration(std::nullopt, name, type, details);
}

// A hand-written fixture of testdata/model/playlist.
inline foundation::JSONValue fixture(const std::string& name) {
    std::ifstream in(std::string(ORVANE_TESTDATA_DIR) + "/model/playlist/" + name);
    std::stringstream text;
    text << in.rdbuf();
    // A file that can't be opened leaves the text empty, so it is reported here too. EXPECT does
    // not stop the function, so parse still receives the empty text.
    EXPECT_FALSE(text.str().empty()) << "missing fixture " << name;
    return foundation::JSONValue::parse(text.str());
}

template <class T>
T decodeJSON(std::string_view text, const foundation::DecodingOptions& options = {}) {
    return foundation::decodeFromJSONValue<T>(foundation::JSONValue::parse(text), options);
}

template <class T>
foundation::JSONValue encodeJSON(const T& value, const foundation::EncodingOptions& options = {}) {
    return foundation::encodeToJSONValue(value, options);
}

// The error a document gives when decoded as T, or nullopt when it decodes.
template <class T>
std::optional<foundation::DecodingError> decodeFailure(std::string_view text) {
    // Only DecodingError becomes a result; other exceptions pass through to the test.
    try {
        (void)decodeJSON<T>(text);
    } catch (const foundation::DecodingError& e) {
        return e;
    }
    return std::nullopt;
}

inline std::vector<std::string> keysOf(const foundation::JSONValue& value) {
    // A value that is no object gives the same empty list as an object without keys.
    return value.objectValue() ? value.objectValue()->keys() : std::vector<std::string>{};
}

}  // namespace orvane::testing
