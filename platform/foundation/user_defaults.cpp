#include "platform/foundation/user_defaults.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <sstream>

#include "platform/foundation/double_description.h"
#include "platform/foundation/file_locations.h"
#include "platform/foundation/json_value.h"
#include "platform/foundation/notification_center.h"

namespace fs = std::filesystem;

namespace foundation {

namespace {

// ---- file form --------------------------------------------------------------------------------
// Plain JSON for what JSON holds as it is (true/false, integers, fractional numbers, strings,
// arrays, objects); one-member objects with a "$" tag for the rest, so every type survives a
// reload: {"$data": base64}, {"$date": seconds since 2001}, {"$double": n} for an integral or
// non-finite Double, {"$dict": {...}} for a dictionary that would look like a tag.

bool looksLikeTag(const DefaultsValue::Dictionary& d) { return d.size() == 1 && d.begin()->first.rfind('$', 0) == 0; }

JSONValue toJSON(const DefaultsValue& value) {
    return std::visit(
        [](const auto& v) -> JSONValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return JSONValue(v);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return JSONValue(static_cast<long long>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                if (!std::isfinite(v)) return JSONValue::object({{"$double", swiftDescription(v)}});
                if (std::trunc(v) == v) return JSONValue::object({{"$double", v}});
                return JSONValue(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return JSONValue(v);
            } else if constexpr (std::is_same_v<T, Data>) {
                return JSONValue::object({{"$data", v.base64EncodedString()}});
            } else if constexpr (std::is_same_v<T, Date>) {
                return JSONValue::object({{"$date", v.timeIntervalSinceReferenceDate()}});
            } else if constexpr (std::is_same_v<T, DefaultsValue::Array>) {
                JSONArray a;
                for (const auto& item : v) a.push_back(toJSON(item));
                return JSONValue(std::move(a));
            } else {
                JSONObject o;
                for (const auto& [k, item] : v) o.set(k, toJSON(item));
                if (looksLikeTag(v)) return JSONValue::object({{"$dict", JSONValue(std::move(o))}});
                return JSONValue(std::move(o));
            }
        },
        value.storage());
}

std::optional<DefaultsValue> fromJSON(const JSONValue& v);

DefaultsValue::Dictionary dictionaryFromJSON(const JSONObject& o) {
    DefaultsValue::Dictionary d;
    for (const auto& [k, item] : o)
        if (auto value = fromJSON(item)) d.insert_or_assign(k, std::move(*value));
    return d;
}

std::optional<DefaultsValue> fromJSON(const JSONValue& v) {
    switch (v.type()) {
        case JSONValue::Type::null:
            return std::nullopt;
        case JSONValue::Type::boolean:
            return DefaultsValue(*v.boolValue());
        case JSONValue::Type::integer:
            return DefaultsValue(static_cast<long long>(*v.int64Value()));
        case JSONValue::Type::unsignedInteger:
        case JSONValue::Type::floating:
            return DefaultsValue(*v.doubleValue());
        case JSONValue::Type::string:
            return DefaultsValue(*v.stringValue());
        case JSONValue::Type::array: {
            DefaultsValue::Array a;
            for (const auto& item : *v.arrayValue())
                if (auto value = fromJSON(item)) a.push_back(std::move(*value));
            return DefaultsValue(std::move(a));
        }
        case JSONValue::Type::object: {
            const JSONObject& o = *v.objectValue();
            if (o.size() == 1) {
                const auto& [tag, inner] = *o.begin();
                if (tag == "$data" && inner.isString()) {
                    if (auto d = Data::fromBase64(*inner.stringValue())) return DefaultsValue(std::move(*d));
                    return std::nullopt;
                }
                if (tag == "$date" && inner.isNumber())
                    return DefaultsValue(Date::fromTimeIntervalSinceReferenceDate(*inner.doubleValue()));
                if (tag == "$double" && inner.isNumber()) return DefaultsValue(*inner.doubleValue());
                if (tag == "$double" && inner.isString()) {
                    const std::string& s = *inner.stringValue();
                    if (s == "inf") return DefaultsValue(std::numeric_limits<double>::infinity());
                    if (s == "-inf") return DefaultsValue(-std::numeric_limits<double>::infinity());
                    return DefaultsValue(std::numeric_limits<double>::quiet_NaN());
                }
                if (tag == "$dict" && inner.isObject()) return DefaultsValue(dictionaryFromJSON(*inner.objectValue()));
            }
            return DefaultsValue(dictionaryFromJSON(o));
        }
    }
    return std::nullopt;
}

// ---- domains ----------------------------------------------------------------------------------

struct Domain {
    std::string name;
    fs::path file;
    std::mutex mutex;
    bool loaded = false;
    bool lastWriteOK = true;
    DefaultsValue::Dictionary values;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Domain>> domains;  // by file path
    DefaultsValue::Dictionary registered;
    std::function<bool(std::string_view)> openFault;
    std::function<std::optional<std::size_t>(std::string_view)> writeFault;
};

Registry& registry() {
    static Registry* r = new Registry();  // used from destructors of other statics
    return *r;
}

std::shared_ptr<Domain> domainFor(const std::string& name) {
    fs::path file = UserDefaults::fileForDomain(name);
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto& slot = r.domains[file.string()];
    if (!slot) {
        slot = std::make_shared<Domain>();
        slot->name = name;
        slot->file = file;
    }
    return slot;
}

void logProblem(const std::string& text) { std::cerr << "UserDefaults: " << text << std::endl; }

void removeStaleTemporaries(const Domain& d) {
    std::error_code ec;
    std::string prefix = d.file.filename().string() + ".tmp-";
    for (const auto& entry : fs::directory_iterator(d.file.parent_path(), ec)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) fs::remove(entry.path(), ec);
    }
}

// Called with the domain's lock held.
void ensureLoaded(Domain& d) {
    if (d.loaded) return;
    d.loaded = true;
    d.values.clear();
    removeStaleTemporaries(d);
    std::error_code ec;
    if (!fs::exists(d.file, ec)) return;
    std::ifstream in(d.file, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string problem;
    try {
        JSONValue doc = JSONValue::parse(buffer.str());
        if (!doc.isObject()) throw JSONParseError("the top level is not an object", 0);
        d.values = dictionaryFromJSON(*doc.objectValue());
        return;
    } catch (const JSONParseError& e) {
        problem = e.what();
    }
    fs::path aside = d.file;
    aside += ".corrupt";
    fs::rename(d.file, aside, ec);
    logProblem("could not read " + d.file.string() + " (" + problem + "); kept it as " + aside.string() +
               " and started the domain \"" + d.name + "\" empty");
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Called with the domain's lock held.
bool persist(Domain& d) {
    JSONObject o;
    for (const auto& [k, v] : d.values) o.set(k, toJSON(v));
    JSONWritingOptions options;
    options.prettyPrinted = true;
    options.withoutEscapingSlashes = true;
    std::string text = JSONValue(std::move(o)).serialize(options) + "\n";

    std::optional<std::size_t> dieAfter;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.writeFault) dieAfter = r.writeFault(d.name);
    }

    std::error_code ec;
    fs::create_directories(d.file.parent_path(), ec);
    static std::atomic<unsigned> counter{0};
    fs::path temp = d.file;
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        logProblem("could not create " + temp.string() + ": " + std::strerror(errno));
        return false;
    }
    if (dieAfter) {
        // The simulated crash: part of the new text is on disk, the rename never happens.
        writeAll(fd, text.data(), std::min(*dieAfter, text.size()));
        ::close(fd);
        return false;
    }
    bool ok = writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        logProblem("could not write " + temp.string() + ": " + std::strerror(errno));
        fs::remove(temp, ec);
        return false;
    }
    if (::rename(temp.c_str(), d.file.c_str()) != 0) {
        logProblem("could not replace " + d.file.string() + ": " + std::strerror(errno));
        fs::remove(temp, ec);
        return false;
    }
    int dir = ::open(d.file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::optional<DefaultsValue> lookup(const std::string& domain, std::string_view key) {
    auto d = domainFor(domain);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        ensureLoaded(*d);
        auto it = d->values.find(std::string(key));
        if (it != d->values.end()) return it->second;
    }
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.registered.find(std::string(key));
    if (it != r.registered.end()) return it->second;
    return std::nullopt;
}

std::string_view skipBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    return s;
}

std::int64_t integerFromText(std::string_view s) {
    s = skipBlanks(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Accumulate as a negative number so INT64_MIN fits.
    std::int64_t value = 0;
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (char c : s) {
        if (c < '0' || c > '9') break;
        int digit = c - '0';
        if (value < (min + digit) / 10) {
            value = min;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == min) return std::numeric_limits<std::int64_t>::max();
    return -value;
}

double doubleFromText(std::string_view s) {
    s = skipBlanks(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double d = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    if (r.ec == std::errc::result_out_of_range) return 0;
    return r.ec == std::errc() ? d : 0.0;
}

bool boolFromText(std::string_view s) {
    s = skipBlanks(s);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    while (!s.empty() && s.front() == '0') s.remove_prefix(1);
    if (s.empty()) return false;
    char c = s.front();
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

// ---- UserDefaults -----------------------------------------------------------------------------

UserDefaults::UserDefaults(std::string domain) : domain_(std::move(domain)) {}

UserDefaults& UserDefaults::standard() {
    static UserDefaults* instance = new UserDefaults(standardDomain);
    return *instance;
}

std::shared_ptr<UserDefaults> UserDefaults::suite(std::string_view suiteName) {
    if (suiteName.empty() || suiteName == standardDomain || suiteName == "NSGlobalDomain") return nullptr;
    if (suiteName.find('/') != std::string_view::npos || suiteName == "." || suiteName == "..") return nullptr;
    std::function<bool(std::string_view)> hook;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        hook = r.openFault;
    }
    if (hook && hook(suiteName)) return nullptr;
    return std::make_shared<UserDefaults>(std::string(suiteName));
}

fs::path UserDefaults::fileForDomain(std::string_view domain) {
    return FileLocations::configDirectory() / "defaults" / (std::string(domain) + ".json");
}

std::optional<DefaultsValue> UserDefaults::object(std::string_view key) const { return lookup(domain_, key); }

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    auto v = object(key);
    if (!v) return std::nullopt;
    if (auto* s = v->get<std::string>()) return *s;
    if (auto* i = v->get<std::int64_t>()) return std::to_string(*i);
    if (auto* d = v->get<double>()) return jsonNumberText(*d);
    if (auto* b = v->get<bool>()) return std::string(*b ? "1" : "0");
    return std::nullopt;
}

std::int64_t UserDefaults::integer(std::string_view key) const {
    auto v = object(key);
    if (!v) return 0;
    if (auto* i = v->get<std::int64_t>()) return *i;
    if (auto* b = v->get<bool>()) return *b ? 1 : 0;
    if (auto* d = v->get<double>()) {
        if (std::isnan(*d)) return 0;
        if (*d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
        if (*d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(*d);
    }
    if (auto* s = v->get<std::string>()) return integerFromText(*s);
    return 0;
}

double UserDefaults::doubleValue(std::string_view key) const {
    auto v = object(key);
    if (!v) return 0.0;
    if (auto* d = v->get<double>()) return *d;
    if (auto* i = v->get<std::int64_t>()) return static_cast<double>(*i);
    if (auto* b = v->get<bool>()) return *b ? 1.0 : 0.0;
    if (auto* s = v->get<std::string>()) return doubleFromText(*s);
    return 0.0;
}

bool UserDefaults::boolValue(std::string_view key) const {
    auto v = object(key);
    if (!v) return false;
    if (auto* b = v->get<bool>()) return *b;
    if (auto* i = v->get<std::int64_t>()) return *i != 0;
    if (auto* d = v->get<double>()) return *d != 0.0;
    if (auto* s = v->get<std::string>()) return boolFromText(*s);
    return false;
}

std::optional<Data> UserDefaults::data(std::string_view key) const {
    auto v = object(key);
    if (v)
        if (auto* d = v->get<Data>()) return *d;
    return std::nullopt;
}

std::optional<Date> UserDefaults::date(std::string_view key) const {
    auto v = object(key);
    if (v)
        if (auto* d = v->get<Date>()) return *d;
    return std::nullopt;
}

std::optional<DefaultsValue::Array> UserDefaults::array(std::string_view key) const {
    auto v = object(key);
    if (v)
        if (auto* a = v->get<DefaultsValue::Array>()) return *a;
    return std::nullopt;
}

std::optional<DefaultsValue::Dictionary> UserDefaults::dictionary(std::string_view key) const {
    auto v = object(key);
    if (v)
        if (auto* d = v->get<DefaultsValue::Dictionary>()) return *d;
    return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(std::string_view key) const {
    auto a = array(key);
    if (!a) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& item : *a) {
        auto* s = item.get<std::string>();
        if (!s) return std::nullopt;
        out.push_back(*s);
    }
    return out;
}

void UserDefaults::set(std::string_view key, DefaultsValue value) {
    auto d = domainFor(domain_);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        ensureLoaded(*d);
        d->values.insert_or_assign(std::string(key), std::move(value));
        d->lastWriteOK = persist(*d);
    }
    NotificationCenter::defaultCenter().post(didChangeNotification, this);
}

void UserDefaults::removeObject(std::string_view key) {
    auto d = domainFor(domain_);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        ensureLoaded(*d);
        if (d->values.erase(std::string(key)) == 0) return;
        d->lastWriteOK = persist(*d);
    }
    NotificationCenter::defaultCenter().post(didChangeNotification, this);
}

DefaultsValue::Dictionary UserDefaults::dictionaryRepresentation() const {
    DefaultsValue::Dictionary out;
    {
        auto& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        out = r.registered;
    }
    auto d = domainFor(domain_);
    std::lock_guard<std::mutex> lock(d->mutex);
    ensureLoaded(*d);
    for (const auto& [k, v] : d->values) out.insert_or_assign(k, v);
    return out;
}

void UserDefaults::registerDefaults(const DefaultsValue::Dictionary& defaults) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& [k, v] : defaults) r.registered.insert_or_assign(k, v);
}

bool UserDefaults::synchronize() {
    auto d = domainFor(domain_);
    std::lock_guard<std::mutex> lock(d->mutex);
    ensureLoaded(*d);
    if (!d->lastWriteOK) d->lastWriteOK = persist(*d);
    return d->lastWriteOK;
}

void UserDefaults::setOpenFaultHook(std::function<bool(std::string_view)> hook) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.openFault = std::move(hook);
}

void UserDefaults::setWriteFaultHook(std::function<std::optional<std::size_t>(std::string_view)> hook) {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.writeFault = std::move(hook);
}

void UserDefaults::resetForTesting() {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.domains.clear();
    r.registered.clear();
}

}  // namespace foundation
