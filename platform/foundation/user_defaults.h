#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/data.h"
#include "platform/foundation/date.h"

namespace foundation {

// One value of the defaults store: a property-list value. A Bool stays a Bool, an integer stays an
// integer and a Double a Double across a save and reload.
class DefaultsValue {
public:
    using Array = std::vector<DefaultsValue>;
    using Dictionary = std::map<std::string, DefaultsValue>;
    using Storage = std::variant<bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary>;

    DefaultsValue() : v_(false) {}
    DefaultsValue(bool b) : v_(b) {}
    DefaultsValue(int i) : v_(static_cast<std::int64_t>(i)) {}
    DefaultsValue(long i) : v_(static_cast<std::int64_t>(i)) {}
    DefaultsValue(long long i) : v_(static_cast<std::int64_t>(i)) {}
    DefaultsValue(double d) : v_(d) {}
    DefaultsValue(const char* s) : v_(std::string(s)) {}
    DefaultsValue(std::string s) : v_(std::move(s)) {}
    DefaultsValue(std::string_view s) : v_(std::string(s)) {}
    DefaultsValue(Data d) : v_(std::move(d)) {}
    DefaultsValue(Date d) : v_(d) {}
    DefaultsValue(Array a) : v_(std::move(a)) {}
    DefaultsValue(Dictionary d) : v_(std::move(d)) {}

    const Storage& storage() const { return v_; }
    template <class T>
    const T* get() const {
        return std::get_if<T>(&v_);
    }
    bool isBool() const { return get<bool>(); }
    bool isInteger() const { return get<std::int64_t>(); }
    bool isDouble() const { return get<double>(); }
    bool isString() const { return get<std::string>(); }

    bool operator==(const DefaultsValue&) const = default;

private:
    Storage v_;
};

// The persistent key-value settings store: the standard domain of the app and named suites. Each
// domain is one JSON file, FileLocations::configDirectory()/defaults/<domain>.json, read on first
// use and replaced atomically (a temporary file in the same folder, flushed, then renamed) on every
// change, so a crash mid-write leaves the previous file whole. A file that cannot be read is kept
// beside it as "<domain>.json.corrupt" and the domain starts empty. After every change the default
// notification centre gets "NSUserDefaultsDidChangeNotification" with this object as sender.
// Thread-safe; objects for the same domain share one store.
class UserDefaults {
public:
    static constexpr const char* standardDomain = "com.pellmark.Orvane";
    static constexpr const char* didChangeNotification = "NSUserDefaultsDidChangeNotification";

    static UserDefaults& standard();
    // A named suite; nullptr when it cannot be opened: an empty name, the standard domain's own
    // name, "NSGlobalDomain", or a name the open fault hook refuses.
    static std::shared_ptr<UserDefaults> suite(std::string_view suiteName);

    const std::string& domainName() const { return domain_; }

    // Reads look in this domain first, then in the registered defaults.
    std::optional<DefaultsValue> object(std::string_view key) const;
    // Strings as they are; numbers as their decimal text ("12", "0.5"; a Bool as "1" / "0").
    std::optional<std::string> string(std::string_view key) const;
    // 0 when missing. Bool gives 1/0, Double is truncated, a string is read like the platform's
    // integerValue: leading blanks, an optional sign and the digits that follow ("12abc" gives 12,
    // "abc" 0), saturated at the 64-bit limits.
    std::int64_t integer(std::string_view key) const;
    // 0.0 when missing; numbers converted; a string read from its leading number.
    double doubleValue(std::string_view key) const;
    // false when missing; numbers are true when not zero; a string is true when it starts (after
    // blanks, a sign and zeros) with "Y", "y", "T", "t" or a digit 1-9.
    bool boolValue(std::string_view key) const;
    std::optional<Data> data(std::string_view key) const;
    std::optional<Date> date(std::string_view key) const;
    std::optional<DefaultsValue::Array> array(std::string_view key) const;
    std::optional<DefaultsValue::Dictionary> dictionary(std::string_view key) const;
    // Only when the value is an array of strings.
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;

    void set(std::string_view key, DefaultsValue value);
    // An absent value removes the key.
    template <class T>
    void set(std::string_view key, const std::optional<T>& value) {
        if (value)
            set(key, DefaultsValue(*value));
        else
            removeObject(key);
    }
    void removeObject(std::string_view key);

    // This domain's values over the registered defaults.
    DefaultsValue::Dictionary dictionaryRepresentation() const;
    // Fallback values for every domain of the process; never written to disk.
    static void registerDefaults(const DefaultsValue::Dictionary& defaults);
    // Changes are written as they happen; this reports whether the last write of the domain worked.
    bool synchronize();

    // ---- seams for tests ----
    // Returning true makes suite(name) fail to open.
    static void setOpenFaultHook(std::function<bool(std::string_view suiteName)> hook);
    // Called before a domain's file is written; returning a byte count n makes the write stop after
    // n bytes of the temporary file, as if the process died before the rename (the new value stays
    // in memory only, and synchronize() returns false).
    static void setWriteFaultHook(std::function<std::optional<std::size_t>(std::string_view domain)> hook);
    // Forgets every loaded domain and the registered defaults, so the next use reads the files again.
    static void resetForTesting();
    // The file that holds a domain.
    static std::filesystem::path fileForDomain(std::string_view domain);

    explicit UserDefaults(std::string domain);

private:
    std::string domain_;
};

}  // namespace foundation
