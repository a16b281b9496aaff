#include "platform/oslog/redaction.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace oslog {
namespace {

// ---------------------------------------------------------------------------------------------
// The rules. Registered secret values are replaced first (they are known exactly); then each rule
// below, in this order of kinds: credentials in URLs, named values, free-standing bearer tokens.
// ---------------------------------------------------------------------------------------------

enum class RuleKind {
    urlUserinfo,  // scheme://user:pass@host  ->  scheme://<redacted>@host
    namedValue,   // a value whose name says it is secret (see the forms below)
    bearerToken,  // "Bearer <token of 8 or more characters>" anywhere in the text
};

enum class NameMatch {
    exact,     // the whole name, any letter case
    lastWord,  // also as the last word of a longer name: auth_token, X-Plex-Token, refreshToken
};

// Where a named value may stand.
enum Form : unsigned {
    assignment = 1,   // name=value (queries, form bodies, key=value log fields)
    quotedValue = 2,  // name="value", "name":"value", name: "value" (JSON, value descriptions)
    header = 4,       // Name: value (HTTP header lines)
};

struct RedactionRule {
    RuleKind kind;
    std::string_view name;
    NameMatch match;
    unsigned forms;
    bool keepsScheme;  // "Authorization: Bearer x" keeps "Bearer", so the line still says what was sent
};

constexpr RedactionRule kRules[] = {
    {RuleKind::urlUserinfo, "", NameMatch::exact, 0, false},
    {RuleKind::namedValue, "password", NameMatch::lastWord, assignment | quotedValue, false},
    {RuleKind::namedValue, "passwd", NameMatch::lastWord, assignment | quotedValue, false},
    {RuleKind::namedValue, "pwd", NameMatch::exact, assignment | quotedValue, false},
    {RuleKind::namedValue, "token", NameMatch::lastWord, assignment | quotedValue, false},
    {RuleKind::namedValue, "api_key", NameMatch::lastWord, assignment | quotedValue, false},
    {RuleKind::namedValue, "apikey", NameMatch::exact, assignment | quotedValue, false},
    {RuleKind::namedValue, "secret", NameMatch::lastWord, assignment | quotedValue, false},
    {RuleKind::namedValue, "x-plex-token", NameMatch::exact, header, false},
    {RuleKind::namedValue, "x-emby-token", NameMatch::exact, header, false},
    {RuleKind::namedValue, "x-mediabrowser-token", NameMatch::exact, header, false},
    {RuleKind::namedValue, "authorization", NameMatch::exact, assignment | quotedValue | header, true},
    {RuleKind::bearerToken, "bearer", NameMatch::exact, 0, false},
};

constexpr std::size_t kMinimumBearerTokenLength = 8;

// ---------------------------------------------------------------------------------------------

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool isLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool isAlnum(char c) { return isUpper(c) || isLowerOrDigit(c); }
bool isNameChar(char c) { return isAlnum(c) || c == '_' || c == '-' || c == '.'; }
bool isSpace(char c) { return c == ' ' || c == '\t'; }

// Membership tables for the characters the scanners stop at (string find_first_of costs a memchr per
// character, which dominated the time of a log line).
struct CharSet {
    bool in[256] = {};
    constexpr explicit CharSet(std::string_view chars) {
        for (char c : chars) in[static_cast<unsigned char>(c)] = true;
    }
    constexpr bool operator()(char c) const { return in[static_cast<unsigned char>(c)]; }
};
constexpr CharSet kSeparators("=:");
constexpr CharSet kBearerStart("bB");
constexpr CharSet kUnquotedValueEnd(" \t\r\n&;,#\"'<>()[]{}");
constexpr CharSet kHeaderValueEnd(" \t\r\n\"',;");
constexpr CharSet kAuthorityEnd("/?#\"'<> \t\r\n");
constexpr CharSet kTokenPunctuation("-._~+/");

std::size_t findFirst(const std::string& s, const CharSet& set, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i)
        if (set(s[i])) return i;
    return std::string::npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool nameMatches(std::string_view name, const RedactionRule& rule) {
    if (equalsIgnoringCase(name, rule.name)) return true;
    if (rule.match != NameMatch::lastWord || name.size() <= rule.name.size()) return false;
    std::size_t at = name.size() - rule.name.size();
    if (!equalsIgnoringCase(name.substr(at), rule.name)) return false;
    char before = name[at - 1];
    if (before == '_' || before == '-' || before == '.') return true;
    return isUpper(name[at]) && isLowerOrDigit(before);  // camelCase word boundary
}

const RedactionRule* findNamedRule(std::string_view name, Form form) {
    for (const auto& rule : kRules)
        if (rule.kind == RuleKind::namedValue && (rule.forms & form) && nameMatches(name, rule)) return &rule;
    return nullptr;
}

bool hasRule(RuleKind kind) {
    return std::any_of(std::begin(kRules), std::end(kRules), [&](const RedactionRule& r) { return r.kind == kind; });
}

bool isUnquotedValueEnd(char c) { return kUnquotedValueEnd(c); }
bool isHeaderValueEnd(char c) { return kHeaderValueEnd(c); }

// Length of "Scheme " at the start of value (letters then one space then more text), or 0.
std::size_t schemeLength(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size() && (isUpper(value[i]) || (value[i] >= 'a' && value[i] <= 'z'))) ++i;
    if (i == 0 || i + 1 >= value.size() || value[i] != ' ' || isSpace(value[i + 1])) return 0;
    return i + 1;
}

// ---- registered secrets ----

struct SecretSet {
    std::vector<std::string> values;  // longest first
    std::bitset<256> firstBytes;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, int> counts;
    std::shared_ptr<const SecretSet> snapshot = std::make_shared<SecretSet>();
    std::atomic<bool> empty{true};
};

Registry& registry() {
    static Registry* r = new Registry;  // outlives static destructors that still log
    return *r;
}

std::string percentEncoded(std::string_view value, bool upperHex) {
    const char* digits = upperHex ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (unsigned char c : value) {
        if (isAlnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

void rebuildLocked(Registry& r) {
    auto set = std::make_shared<SecretSet>();
    for (const auto& [value, count] : r.counts) {
        (void)count;
        set->values.push_back(value);
        for (bool upper : {true, false}) {
            auto encoded = percentEncoded(value, upper);
            if (encoded != value) set->values.push_back(std::move(encoded));
        }
    }
    std::sort(set->values.begin(), set->values.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    set->values.erase(std::unique(set->values.begin(), set->values.end()), set->values.end());
    for (const auto& v : set->values) set->firstBytes.set(static_cast<unsigned char>(v[0]));
    r.empty.store(set->values.empty(), std::memory_order_release);
    r.snapshot = std::move(set);
}

std::string replaceSecrets(std::string_view text) {
    auto& r = registry();
    if (r.empty.load(std::memory_order_acquire)) return std::string(text);
    std::shared_ptr<const SecretSet> set;
    {
        std::lock_guard lock(r.mutex);
        set = r.snapshot;
    }
    // One left-to-right pass, longest value first at each position, so one secret never matches
    // inside the replacement text of another.
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!set->firstBytes.test(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        const std::string* match = nullptr;
        for (const auto& value : set->values) {
            if (text.compare(i, value.size(), value) == 0) {
                match = &value;
                break;
            }
        }
        if (!match) {
            ++i;
            continue;
        }
        out.append(text.substr(copied, i - copied));
        out += kRedacted;
        i += match->size();
        copied = i;
    }
    out.append(text.substr(copied));
    return out;
}

// ---- pattern rules ----

std::string redactUrlUserinfo(std::string s) {
    std::size_t from = 0;
    while ((from = s.find("://", from)) != std::string::npos) {
        std::size_t schemeStart = from;
        while (schemeStart > 0 && (isAlnum(s[schemeStart - 1]) || s[schemeStart - 1] == '+' ||
                                   s[schemeStart - 1] == '.' || s[schemeStart - 1] == '-'))
            --schemeStart;
        std::size_t authorityStart = from + 3;
        if (schemeStart == from) {
            from = authorityStart;
            continue;
        }
        std::size_t end = authorityStart;
        while (end < s.size() && !kAuthorityEnd(s[end])) ++end;
        std::string_view authority(s.data() + authorityStart, end - authorityStart);
        std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos && at > 0 && authority.substr(0, at) != kRedacted) {
            s.replace(authorityStart, at, kRedacted);
            end = authorityStart + kRedacted.size() + (authority.size() - at);
        }
        from = end;
    }
    return s;
}

// A value that a caller already masked ("••••", "****") says nothing secret and stays as written,
// so lines whose wording includes such a mask keep it.
bool isAlreadyMasked(std::string_view value) {
    constexpr std::string_view bullet = "\xE2\x80\xA2";
    while (!value.empty()) {
        if (value.front() == '*') {
            value.remove_prefix(1);
        } else if (value.substr(0, bullet.size()) == bullet) {
            value.remove_prefix(bullet.size());
        } else {
            return false;
        }
    }
    return true;
}

std::string redactNamedValues(std::string s) {
    std::string out;
    std::size_t copied = 0;
    std::size_t i = 0;
    while ((i = findFirst(s, kSeparators, i)) != std::string::npos) {
        char sep = s[i];
        // The name before the separator, perhaps quoted, perhaps followed by blanks.
        std::size_t j = i;
        while (j > 0 && isSpace(s[j - 1])) --j;
        char nameQuote = 0;
        if (j > 0 && (s[j - 1] == '"' || s[j - 1] == '\'')) nameQuote = s[--j];
        std::size_t nameEnd = j;
        while (j > 0 && isNameChar(s[j - 1])) --j;
        std::size_t nameStart = j;
        if (nameStart == nameEnd || (nameQuote && (nameStart == 0 || s[nameStart - 1] != nameQuote))) {
            ++i;
            continue;
        }
        std::string_view name(s.data() + nameStart, nameEnd - nameStart);

        std::size_t k = i + 1;
        while (k < s.size() && isSpace(s[k])) ++k;
        std::size_t valueStart = k;
        std::size_t valueEnd = k;
        const RedactionRule* rule = nullptr;
        bool quoted = k < s.size() && (s[k] == '"' || s[k] == '\'');
        if (quoted) {
            rule = findNamedRule(name, quotedValue);
        } else {
            rule = findNamedRule(name, sep == '=' ? assignment : header);
        }
        if (!rule) {
            ++i;
            continue;
        }
        if (quoted) {
            char quote = s[k];
            valueStart = k + 1;
            valueEnd = valueStart;
            while (valueEnd < s.size() && s[valueEnd] != quote && s[valueEnd] != '\n') {
                if (s[valueEnd] == '\\' && valueEnd + 1 < s.size()) ++valueEnd;
                ++valueEnd;
            }
            valueEnd = std::min(valueEnd, s.size());
            if (rule->keepsScheme)
                valueStart += schemeLength(std::string_view(s).substr(valueStart, valueEnd - valueStart));
        } else {
            if (rule->keepsScheme) {
                // The scheme word and its single space stay; the credential after it is cut.
                std::size_t lineEnd = s.find('\n', valueStart);
                if (lineEnd == std::string::npos) lineEnd = s.size();
                valueStart += schemeLength(std::string_view(s).substr(valueStart, lineEnd - valueStart));
            }
            valueEnd = valueStart;
            if (sep == '=') {
                while (valueEnd < s.size() && !isUnquotedValueEnd(s[valueEnd])) ++valueEnd;
            } else {
                while (valueEnd < s.size() && !isHeaderValueEnd(s[valueEnd])) ++valueEnd;
            }
        }
        std::string_view value(s.data() + valueStart, valueEnd - valueStart);
        if (value.empty() || value == kRedacted || isAlreadyMasked(value)) {
            ++i;
            continue;
        }
        out.append(s, copied, valueStart - copied);
        out += kRedacted;
        copied = valueEnd;
        i = valueEnd;
    }
    if (copied == 0) return s;
    out.append(s, copied, std::string::npos);
    return out;
}

bool isTokenChar(char c) { return isAlnum(c) || kTokenPunctuation(c); }

std::string redactBearerTokens(std::string s) {
    constexpr std::string_view word = "bearer ";
    for (std::size_t i = 0; (i = findFirst(s, kBearerStart, i)) != std::string::npos && i + word.size() <= s.size();
         ++i) {
        if (i > 0 && isAlnum(s[i - 1])) continue;
        if (!equalsIgnoringCase(std::string_view(s).substr(i, word.size()), word)) continue;
        std::size_t start = i + word.size();
        std::size_t end = start;
        while (end < s.size() && isTokenChar(s[end])) ++end;
        std::size_t body = end - start;
        while (end < s.size() && s[end] == '=') ++end;        // token68 padding, only at the end
        if (end < s.size() && isTokenChar(s[end])) continue;  // "name=value", not a token
        if (body >= kMinimumBearerTokenLength) {
            s.replace(start, end - start, kRedacted);
            i = start + kRedacted.size() - 1;
        }
    }
    return s;
}

}  // namespace

void registerSecret(std::string secret) {
    if (secret.size() < kMinimumSecretLength) return;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.counts[std::move(secret)]++ == 0) rebuildLocked(r);
}

void unregisterSecret(std::string_view secret) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.counts.find(std::string(secret));
    if (it == r.counts.end()) return;
    if (--it->second == 0) {
        r.counts.erase(it);
        rebuildLocked(r);
    }
}

ScopedSecret::ScopedSecret(std::string secret) : secret_(std::move(secret)) { registerSecret(secret_); }
ScopedSecret::~ScopedSecret() { unregisterSecret(secret_); }

std::string redact(std::string_view text) {
    static const bool userinfo = hasRule(RuleKind::urlUserinfo);
    static const bool named = hasRule(RuleKind::namedValue);
    static const bool bearer = hasRule(RuleKind::bearerToken);
    std::string s = replaceSecrets(text);
    if (userinfo && s.find("://") != std::string::npos) s = redactUrlUserinfo(std::move(s));
    if (named && findFirst(s, kSeparators, 0) != std::string::npos) s = redactNamedValues(std::move(s));
    if (bearer) s = redactBearerTokens(std::move(s));
    return s;
}

}  // namespace oslog
