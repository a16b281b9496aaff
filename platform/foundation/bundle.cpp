/*
 * Finds a program's resources and translated texts on disk according to the user's languages.
 * Language tags come from the override or the POSIX locale variables, are shortened subtag by
 * subtag and matched against the .lproj folders; the resulting list steers both file lookup and
 * string lookup. String tables are decoded to UTF-8, parsed and then kept per bundle behind
 * tablesLock_. The language override belongs to the whole process and has its own lock, so setting
 * it changes the next lookup of every Bundle.
 */
#include "platform/foundation/bundle.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/foundation/file_locations.h"

#ifndef ORVANE_VERSION
// Applies when the build defines no version. The value must be a string literal, because
// Bundle::main() puts it in a map of strings.
#define ORVANE_VERSION "0.0.0"
#endif
#ifndef ORVANE_BUILD
#define ORVANE_BUILD "1"
#endif

namespace foundation {

namespace fs = std::filesystem;

namespace {

// The mutex and the override are function-local statics, so they are built on first use and are
// ready even for code that runs during static initialisation. Hold this lock around every use of
// languagesOverride().
std::mutex& languagesLock() {
    static std::mutex m;
    return m;
}
std::optional<std::vector<std::string>>& languagesOverride() {
    static std::optional<std::vector<std::string>> v;
    return v;
}

std::string lower(std::string s) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // bytes above 0x7F have where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// "de_DE.UTF-8" -> "de-DE"; "zh_CN" -> "zh-Hans-CN"; "C"/"POSIX" -> none.
std::optional<std::string> posixLocaleToTag(std::string_view posix) {
    // Cutting off encoding and modifier first lets "C.UTF-8" be recognised as "C". When neither is
    // present, find_first_of gives npos and the whole text is kept.
    std::string s(posix.substr(0, posix.find_first_of(".@")));
    if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
    std::replace(s.begin(), s.end(), '_', '-');
    auto dash = s.find('-');
    std::string language = lower(s.substr(0, dash));
    std::string region = dash == std::string::npos ? "" : s.substr(dash + 1);
    // The script is derived from the region so that fallbacks() can reach a script folder: "zh_TW"
    // becomes "zh-Hant-TW" and shortens to "zh-Hant", while "zh-TW" could shorten only to "zh". A
    // region part that still holds a dash, as from "zh_Hant_TW", already names more subtags and is
    // left alone.
    if (language == "zh" && region.find('-') == std::string::npos && !region.empty()) {
        std::string r = region;
        std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::toupper(c); });
        if (r == "CN" || r == "SG") return "zh-Hans-" + r;
        if (r == "TW" || r == "HK" || r == "MO") return "zh-Hant-" + r;
    }
    return region.empty() ? language : language + "-" + region;
}

// "zh-Hans-CN" -> {"zh-Hans-CN", "zh-Hans", "zh"}
std::vector<std::string> fallbacks(const std::string& tag) {
    std::vector<std::string> out;
    std::string t = tag;
    std::replace(t.begin(), t.end(), '_', '-');
    // Dropping the last subtag on each pass yields the most specific candidate first, an order
    // preferredLocalizations() relies on.
    while (!t.empty()) {
        out.push_back(t);
        auto dash = t.rfind('-');
        if (dash == std::string::npos) break;
        t.erase(dash);
    }
    return out;
}

// Shifts bind tighter than & and |, so cp >> 6 & 0x3F shifts first and then masks. U+00E9 takes
// the two-byte form: 0xC0 | 0x03 gives C3 and 0x80 | 0x29 gives A9.
void appendUTF8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// .strings files are UTF-8 or, in older tools, UTF-16 with a byte-order mark.
std::string toUTF8(const std::string& raw) {
    if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return raw.substr(3);
    if (raw.size() >= 2 && (raw.compare(0, 2, "\xFF\xFE") == 0 || raw.compare(0, 2, "\xFE\xFF") == 0)) {
        bool little = raw[0] == '\xFF';
        std::string out;
        // Starts behind the two-byte mark. The bound i + 1 drops a single odd byte at the end
        // instead of reading past it.
        for (std::size_t i = 2; i + 1 < raw.size(); i += 2) {
            auto a = static_cast<unsigned char>(raw[i]), b = static_cast<unsigned char>(raw[i + 1]);
            std::uint32_t u = little ? (b << 8 | a) : (a << 8 | b);
            // A high surrogate is joined only when a complete second unit follows and that unit is
            // a low surrogate.
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < raw.size()) {
                auto c = static_cast<unsigned char>(raw[i + 2]), d = static_cast<unsigned char>(raw[i + 3]);
                std::uint32_t lo = little ? (d << 8 | c) : (c << 8 | d);
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                    // 0x1F600. The extra step of two below skips the low half, which would
                    // otherwise be decoded again.
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                    i += 2;
                }
            }
            appendUTF8(out, u);
        }
        return out;
    }
    return raw;
}

std::optional<std::string> readFile(const fs::path& p) {
    // Binary mode keeps the bytes untouched, so toUTF8() sees the byte-order mark and UTF-16 units
    // as stored.
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    // An empty file gives an empty string; nullopt is kept for a file that cannot be opened.
    ss << in.rdbuf();
    return ss.str();
}

// A single-pass reader with one cursor, i_, that all helpers move forward. It holds a view, so the
// text must outlive the reader; the returned map owns its strings.
class StringsReader {
public:
    explicit StringsReader(std::string_view t) : t_(t) {}

    std::map<std::string, std::string> read() {
        std::map<std::string, std::string> out;
        while (true) {
            skipSpace();
            if (i_ >= t_.size()) break;
            auto key = token();
            // token() may fail without moving the cursor, for instance on a stray '='. skipEntry()
            // then consumes at least one character, which keeps this loop from spinning.
            if (!key) {
                skipEntry();
                continue;
            }
            skipSpace();
            if (peek() == ';') {  // "key"; stands for "key" = "key";
                ++i_;
                out[*key] = *key;
                continue;
            }
            if (peek() != '=') {
                skipEntry();
                continue;
            }
            ++i_;
            skipSpace();
            auto value = token();
            skipSpace();
            // Nothing is stored until the semicolon is seen, so an incomplete entry leaves no
            // trace in the map.
            if (!value || peek() != ';') {
                skipEntry();
                continue;
            }
            ++i_;
            // Assignment lets the last of several entries with the same key win.
            out[*key] = *value;
        }
        return out;
    }

private:
    // Yields NUL at the end of the text, so callers can compare against ';', '=' or a quote
    // without a bounds check.
    char peek() const { return i_ < t_.size() ? t_[i_] : '\0'; }

    void skipSpace() {
        while (i_ < t_.size()) {
            if (std::isspace(static_cast<unsigned char>(t_[i_]))) {
                ++i_;
            } else if (t_.compare(i_, 2, "/*") == 0) {
                auto end = t_.find("*/", i_ + 2);
                i_ = end == std::string_view::npos ? t_.size() : end + 2;
            } else if (t_.compare(i_, 2, "//") == 0) {
                auto end = t_.find('\n', i_);
                i_ = end == std::string_view::npos ? t_.size() : end + 1;
            } else {
                break;
            }
        }
    }

    // Resumes behind the next semicolon. Quoted strings are consumed whole through token(), so a
    // semicolon inside quotes does not end the entry.
    void skipEntry() {
        while (i_ < t_.size() && t_[i_] != ';') {
            if (t_[i_] == '"') {
                token();
            } else {
                ++i_;
            }
        }
        if (i_ < t_.size()) ++i_;
    }

    // Leaves the cursor right behind the token. Comments are recognised between tokens by
    // skipSpace(), so a bare word such as a/b keeps its slash.
    std::optional<std::string> token() {
        if (peek() == '"') return quoted();
        std::string s;
        while (i_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[i_])) || t_[i_] == '_' || t_[i_] == '.' ||
                                  t_[i_] == '-' || t_[i_] == '$' || t_[i_] == '/' || t_[i_] == ':'))
            s += t_[i_++];
        if (s.empty()) return std::nullopt;
        return s;
    }

    std::optional<std::string> quoted() {
        ++i_;
        std::string s;
        while (i_ < t_.size()) {
            char c = t_[i_++];
            if (c == '"') return s;
            if (c != '\\') {
                s += c;
                continue;
            }
            if (i_ >= t_.size()) break;
            char e = t_[i_++];
            switch (e) {
                case 'n':
                    s += '\n';
                    break;
                case 't':
                    s += '\t';
                    break;
                case 'r':
                    s += '\r';
                    break;
                case '0':
                    s += '\0';
                    break;
                case 'U':
                case 'u': {
                    std::uint32_t cp = 0;
                    int n = 0;
                    // Takes up to four hex digits and stops early at another character: "\U00e9"
                    // gives 0xE9, appended as C3 A9.
                    while (n < 4 && i_ < t_.size() && std::isxdigit(static_cast<unsigned char>(t_[i_]))) {
                        cp = cp * 16 + static_cast<std::uint32_t>(std::stoi(std::string(1, t_[i_]), nullptr, 16));
                        ++i_;
                        ++n;
                    }
                    appendUTF8(s, cp);
                    break;
                }
                // An escape without a meaning of its own stands for the character itself, which
                // covers \" and \\.
                default:
                    s += e;
                    break;
            }
        }
        return std::nullopt;  // unterminated
    }

    std::string_view t_;
    std::size_t i_ = 0;
};

}  // namespace

std::map<std::string, std::string> parseStringsFile(std::string_view text) { return StringsReader(text).read(); }

Bundle& Bundle::main() {
    // Built once, on the first call. The empty path makes resourcePath() ask FileLocations each
    // time instead of fixing the folder here.
    static Bundle bundle(fs::path(), InfoDictionary{
                                         {"CFBundleIdentifier", "com.pellmark.Orvane"},
                                         {"CFBundleName", "Orvane"},
                                         {"CFBundleDisplayName", "Orvane"},
                                         {"CFBundleExecutable", "orvane"},
                                         {"CFBundleShortVersionString", ORVANE_VERSION},
                                         {"CFBundleVersion", ORVANE_BUILD},
                                         {"CFBundleDevelopmentRegion", "en"},
                                     });
    return bundle;
}

Bundle::Bundle(fs::path resources, InfoDictionary info, std::string developmentLocalization)
    : resources_(std::move(resources)),
      info_(std::move(info)),
      developmentLocalization_(std::move(developmentLocalization)) {}

std::optional<std::string> Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    auto it = info_.find(std::string(key));
    if (it == info_.end()) return std::nullopt;
    return it->second;
}

fs::path Bundle::resourcePath() const { return resources_.empty() ? FileLocations::resourcesDirectory() : resources_; }

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error_code overloads a missing or unreadable folder ends the loop and gives an
    // empty list instead of an exception.
    for (fs::directory_iterator it(resourcePath(), ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        // The suffix is six characters long; requiring more than six rules out a folder named just
        // ".lproj".
        if (name.size() > 6 && name.compare(name.size() - 6, 6, ".lproj") == 0 && it->is_directory(ec)) {
            auto loc = name.substr(0, name.size() - 6);
            if (loc != "Base") out.push_back(loc);
        }
    }
    // Directory order is unspecified. Sorting makes results repeatable and settles which folder
    // matches first when two differ only in '_' and '-': "zh-Hans" sorts before "zh_Hans".
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Bundle::preferredLocalizations() const {
    auto available = localizations();
    std::vector<std::string> out;
    auto add = [&](const std::string& loc) {
        if (std::find(out.begin(), out.end(), loc) == out.end()) out.push_back(loc);
    };
    for (const auto& language : preferredLanguages()) {
        for (const auto& candidate : fallbacks(language)) {
            // Compares without regard to case and with '_' read as '-', but hands back the
            // folder's own spelling, because callers build paths from it.
            auto it = std::find_if(available.begin(), available.end(), [&](const std::string& a) {
                std::string x = a;
                std::replace(x.begin(), x.end(), '_', '-');
                return lower(x) == lower(candidate);
            });
            if (it != available.end()) {
                add(*it);
                // Each language contributes its most specific match and no more: with folders
                // "zh-Hans" and "zh", "zh-Hans-CN" adds just "zh-Hans".
                break;
            }
        }
    }
    // Keeps the result non-empty, even when the development localization has no folder.
    if (out.empty()) add(developmentLocalization_);
    return out;
}

std::optional<URL> Bundle::url(std::string_view name, std::string_view extension,
                               std::optional<std::string_view> subdirectory,
                               std::optional<std::string_view> localization) const {
    std::string file(name);
    if (!extension.empty()) {
        file += '.';
        file += extension;
    }
    if (file.empty()) return std::nullopt;
    // Resources are looked up inside the bundle only.
    for (const auto& part : fs::path(file))
        if (part == "..") return std::nullopt;
    if (subdirectory)
        for (const auto& part : fs::path(std::string(*subdirectory)))
            if (part == "..") return std::nullopt;
    fs::path root = resourcePath();
    // Gives a URL only for a path that exists; a failing check counts as not found rather than
    // throwing.
    auto probe = [&](const fs::path& folder) -> std::optional<URL> {
        fs::path p = folder;
        if (subdirectory && !subdirectory->empty()) p /= std::string(*subdirectory);
        p /= file;
        std::error_code ec;
        if (fs::exists(p, ec)) return URL::fileURL(p);
        return std::nullopt;
    };
    if (localization) return probe(root / (std::string(*localization) + ".lproj"));
    // A file directly in the resources folder hides localized files of the same name.
    if (auto u = probe(root)) return u;
    for (const auto& loc : preferredLocalizations())
        if (auto u = probe(root / (loc + ".lproj"))) return u;
    // Covers languages that matched other folders lacking this file. If the development
    // localization was already tried, this merely repeats a failed probe.
    if (auto u = probe(root / (developmentLocalization_ + ".lproj"))) return u;
    return probe(root / "Base.lproj");
}

std::optional<fs::path> Bundle::path(std::string_view name, std::string_view extension) const {
    auto u = url(name, extension);
    if (!u) return std::nullopt;
    return fs::path(u->path());
}

const Bundle::Table& Bundle::table(const std::string& localization, const std::string& name) const {
    std::lock_guard g(tablesLock_);
    // The resource path is part of the key, so moving the resources folder leads to fresh tables.
    // The newlines keep the three parts apart.
    std::string cacheKey = resourcePath().string() + "\n" + localization + "\n" + name;
    auto& slot = tables_[cacheKey];
    if (!slot) {
        slot = std::make_unique<Table>();
        // A missing file leaves an empty table in the cache, so it is not looked for again, and a
        // file added later under the same key stays unseen by this bundle.
        if (auto raw = readFile(resourcePath() / (localization + ".lproj") / (name + ".strings")))
            *slot = parseStringsFile(toUTF8(*raw));
    }
    // The reference outlives the lock: the Table sits behind a unique_ptr, and a filled slot is
    // neither replaced nor changed afterwards.
    return *slot;
}

std::string Bundle::localizedString(std::string_view key, std::optional<std::string_view> value,
                                    std::optional<std::string_view> tableName) const {
    std::string name = tableName && !tableName->empty() ? std::string(*tableName) : "Localizable";
    std::string k(key);
    auto locs = preferredLocalizations();
    // The development localization and then Base fill gaps key by key, so a partly translated
    // language still shows text for its missing keys.
    if (std::find(locs.begin(), locs.end(), developmentLocalization_) == locs.end())
        locs.push_back(developmentLocalization_);
    locs.push_back("Base");
    for (const auto& loc : locs) {
        const auto& t = table(loc, name);
        // A key that is present with an empty translation counts as found and ends the search.
        if (auto it = t.find(k); it != t.end()) return it->second;
    }
    if (value && !value->empty()) return std::string(*value);
    return k;
}

std::vector<std::string> Bundle::preferredLanguages() {
    {
        std::lock_guard g(languagesLock());
        // Copies the list while the lock is held. An override with an empty list is returned as it
        // is, without the "en" default.
        if (languagesOverride()) return *languagesOverride();
    }
    std::vector<std::string> out;
    auto add = [&](std::optional<std::string> tag) {
        if (tag && std::find(out.begin(), out.end(), *tag) == out.end()) out.push_back(*tag);
    };
    // LANGUAGE is only honoured alongside a real locale, as gettext does.
    std::optional<std::string> primary;
    // The first variable that is set and not empty decides, even if it names no language: LC_ALL=C
    // hides LANG=de_DE and leads to "en".
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* v = std::getenv(var); v && *v) {
            primary = posixLocaleToTag(v);
            break;
        }
    }
    if (primary) {
        if (const char* list = std::getenv("LANGUAGE"); list && *list) {
            std::string_view l = list;
            while (!l.empty()) {
                auto colon = l.find(':');
                // Empty items between colons become nullopt, which add() ignores.
                add(posixLocaleToTag(l.substr(0, colon)));
                if (colon == std::string_view::npos) break;
                l.remove_prefix(colon + 1);
            }
        }
        // The locale itself ranks behind the LANGUAGE list, and add() drops it if the list already
        // names it.
        add(primary);
    }
    if (out.empty()) out.push_back("en");
    return out;
}

void Bundle::setPreferredLanguagesOverride(std::optional<std::vector<std::string>> languages) {
    // Passing nullopt removes the override, so later calls read the environment again.
    std::lock_guard g(languagesLock());
    languagesOverride() = std::move(languages);
}

}  // namespace foundation
